// Turning a known name into its tag id: as UTF-8 bytes (what callers of the interface
// give), as UTF-16 (what the parser hands over), and as UTF-8 converted to UTF-16 first,
// the way UTF-8 names were looked up before the registry found them by their bytes.
#include "tags.h"
#include "text.h"
#include "yox.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Names of the kind an object holds, registered beforehand among many others.
const std::vector<std::string> &knownNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (int i = 0; i < 64; ++i) n.push_back("Attribute" + std::to_string(i) + "_Name");
        n.push_back("Gemeindegrenzen.Gemeinde.Grenzpunkt\xC3\xA4");
        return n;
    }();
    return names;
}

void registerNames() {
    for (int i = 0; i < 2000; ++i) yox::yox_tags::getId(("Other.Name" + std::to_string(i)).c_str());
    for (const std::string &n : knownNames()) yox::yox_tags::getId(n.c_str());
}

void BM_GetIdUtf8(benchmark::State &state) {
    registerNames();
    const std::vector<std::string> &names = knownNames();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(yox::yox_tags::getId(names[i].c_str()));
        if (++i == names.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_GetIdUtf8Converted(benchmark::State &state) {
    registerNames();
    const std::vector<std::string> &names = knownNames();
    std::size_t i = 0;
    for (auto _ : state) {
        yox::yox_wide_text w(names[i].c_str());
        benchmark::DoNotOptimize(yox::yox_tags::getId(w.get()));
        if (++i == names.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_GetIdUtf16(benchmark::State &state) {
    registerNames();
    std::vector<const XMLCh *> names;
    for (const std::string &n : knownNames())
        names.push_back(yox::yox_tags::getName(yox::yox_tags::getId(n.c_str())));
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(yox::yox_tags::getId(names[i]));
        if (++i == names.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_GetIdUtf8);
BENCHMARK(BM_GetIdUtf8Converted);
BENCHMARK(BM_GetIdUtf16);

}  // namespace

int main(int argc, char **argv) {
    yox_init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    yox_end();
    return 0;
}
