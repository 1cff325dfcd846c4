// Appending N values to one attribute costs the same per value for every N.
#include "bench_support.h"

#include "object.h"
#include "tags.h"
#include "yox.h"

#include <benchmark/benchmark.h>

namespace {

// Times appends to a single attribute, once directly on yox_object and once through the C
// interface, with a new object per iteration. Items are counted as appends, so rates for different
// N compare directly.
void BM_AddXmlEleObj(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    // Both ids are looked up before the timed loop, which keeps the lookups out of the figures.
    int attr = yox::yox_tags::getId("segment");
    int tag = yox::yox_tags::getId("COORD");
    for (auto _ : state) {
        yox::yox_ptr<yox::yox_object> line(new yox::yox_object());
        for (int i = 0; i < n; ++i) {
            yox::yox_ptr<yox::yox_object> c(new yox::yox_object());
            c->setTag(tag);
            line->addXmlEleObj(attr, c.get());
        }
        benchmark::DoNotOptimize(line.get());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_YoxAddAttrObj(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    yox_file f = yox_open("/nonexistent/append.xtf", YOX_OPEN_ALLOW_MISSING, nullptr);
    yox_basket b = yox_newbasket(f);
    for (auto _ : state) {
        yox_object o = yox_newobject(b, "M.T.C", nullptr);
        // The handle from each append is released at once, or n of them would pile up per
        // iteration.
        for (int i = 0; i < n; ++i) yox_releaseobject(yox_addattrobj(o, "segment", "COORD"));
        // Inside the timed loop, so its cost counts towards the per-append figure.
        yox_setattrundefined(o, "segment");
        yox_releaseobject(o);
    }
    state.SetItemsProcessed(state.iterations() * n);
    yox_releasebasket(b);
    yox_close(f);
}

// N runs through 1000, 10000 and 100000.
BENCHMARK(BM_AddXmlEleObj)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_YoxAddAttrObj)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    yox_init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    yox_end();
    return 0;
}
