// Reading: yox_open next to a bare Xerces SAX2 progressive parse of the same file, peak
// memory, time per MB over file sizes, and one very long polyline.
#include "bench_support.h"

#include "yox.h"

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <algorithm>
#include <map>
#include <vector>
#include <memory>
#include <string>

using namespace xercesc;

namespace {

// Puts a bare Xerces parse and yox_open side by side on the same files. The two file benchmarks
// pass their timings through keep into this map under "bare/" and "open/" keys followed by the
// size in MB, and main reads them back for the closing table. main measures memory first, then
// runs the registered benchmarks, then its own alternating rounds. No code here calls
// XMLPlatformUtils::Initialize, which Xerces needs before use, so the parses run between yox_init
// and yox_end.
std::map<std::string, double> g_seconds;  // best time per benchmark name

// Keeps the minimum: timings of 0.31, 0.28 and 0.30 s leave 0.28. The end() test comes first
// because the iterator may not be dereferenced when the name is new.
void keep(const std::string &name, benchmark::State &state, double seconds) {
    auto it = g_seconds.find(name);
    if (it == g_seconds.end() || seconds < it->second) g_seconds[name] = seconds;
    (void)state;
}

// A handler that only counts.
class CountingHandler : public DefaultHandler {
public:
    void startElement(const XMLCh *, const XMLCh *, const XMLCh *, const Attributes &) override {
        ++elements;
    }
    // The parser may deliver one text in several chunks, so lengths are added up; n counts UTF-16
    // units, not bytes.
    void characters(const XMLCh *, const XMLSize_t n) override { chars += n; }
    long long elements = 0, chars = 0;
};

void bareParse(const std::string &path) {
    CountingHandler handler;
    std::unique_ptr<SAX2XMLReader> parser(XMLReaderFactory::createXMLReader());
    parser->setFeature(XMLUni::fgSAX2CoreValidation, false);
    // This scanner checks well-formedness only and does no DTD or schema work, which keeps the
    // baseline low. The property takes a non-const pointer, hence the cast.
    parser->setProperty(XMLUni::fgXercesScannerName, const_cast<XMLCh *>(XMLUni::fgWFXMLScanner));
    parser->setContentHandler(&handler);
    // DefaultHandler throws on a fatal error, so a malformed file leaves bareParse by exception
    // instead of giving a short, fast timing.
    parser->setErrorHandler(&handler);
    XMLCh *name = XMLString::transcode(path.c_str());
    LocalFileInputSource source(name);
    // The input source keeps its own copy of the path, so the transcoded string can go before
    // parsing starts.
    XMLString::release(&name);
    XMLPScanToken token;
    // parseFirst handles the prolog; each parseNext then advances a little and returns false at
    // the end of the document. The loop body is empty because the handler does the work.
    if (parser->parseFirst(source, token))
        while (parser->parseNext(token)) {
        }
    parser->parseReset(token);
    // Using the count keeps the optimizer from dropping the handler's work.
    benchmark::DoNotOptimize(handler.elements);
}

void BM_BareXercesParse(benchmark::State &state) {
    // The file is obtained before the loop, so generating it is never timed. Creating the parser,
    // in contrast, is part of each timing.
    std::string path = yoxbench::generatedFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        bareParse(path);
        keep("bare/" + std::to_string(state.range(0)), state,
             std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.SetBytesProcessed(state.iterations() * yoxbench::fileSize(path));
}

void BM_YoxOpen(benchmark::State &state) {
    std::string path = yoxbench::generatedFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        yox_file f = yox_open(path.c_str(), 0, nullptr);
        keep("open/" + std::to_string(state.range(0)), state,
             std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        // Only opening is measured; freeing the file's records happens while the clock is stopped.
        state.PauseTiming();
        yox_close(f);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * yoxbench::fileSize(path));
}

// One object whose polyline has `points` vertices.
std::string longPolyline(int points) {
    std::string path = "/tmp/yox-bench/polyline-" + std::to_string(points) + ".xtf";
    std::ofstream out(path);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<TRANSFER "
           "xmlns=\"http://www.interlis.ch/INTERLIS2.2\">"
           "<HEADERSECTION VERSION=\"2.2\" SENDER=\"bench\"/><DATASECTION><M.T BID=\"x1\">"
           "<M.T.Pipe TID=\"x1\"><Geometry><POLYLINE>";
    // Vertex 3 becomes C1 2600003.125 and C2 1200003.250. Up to the 200000 points used here the
    // numbers keep seven digits before the point, so each vertex takes the same number of bytes.
    for (int i = 0; i < points; ++i)
        out << "<COORD><C1>" << 2600000 + i << ".125</C1><C2>" << 1200000 + i
            << ".250</C2></COORD>";
    out << "</POLYLINE></Geometry></M.T.Pipe></M.T></DATASECTION></TRANSFER>\n";
    return path;
}

void BM_OpenOnePolyline(benchmark::State &state) {
    std::string path = longPolyline(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        yox_file f = yox_open(path.c_str(), 0, nullptr);
        state.PauseTiming();
        yox_close(f);
        state.ResumeTiming();
    }
    // Counts vertices, so the two sizes compare directly as vertices per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_BareXercesParse)
    ->Arg(10)
    ->Arg(100)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_YoxOpen)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenOnePolyline)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

void peakMemory(int megabytes) {
    std::string path = yoxbench::generatedFile(megabytes);
    // The baseline is taken after the file exists and before the peak is reset. With 50 MB before,
    // a peak of 350 MB and a 100 MB file, the line reports 300 MB, or 3.00 x.
    long long before = yoxbench::residentBytes();
    yoxbench::resetPeak();
    yox_file f = yox_open(path.c_str(), 0, nullptr);
    long long peak = yoxbench::peakResidentBytes();
    // Read while the file is still open; after yox_close it would no longer show what the open
    // file holds.
    long long held = yoxbench::residentBytes();
    yox_close(f);
    double size = static_cast<double>(yoxbench::fileSize(path));
    std::printf(
        "memory %d MB file: peak %.0f MB (%.2f x file size), held while open %.0f MB (%.2f x)\n",
        megabytes, (peak - before) / 1e6, (peak - before) / size, (held - before) / 1e6,
        (held - before) / size);
}

}  // namespace

int main(int argc, char **argv) {
    yox_init();
    yox_seterrlistener(nullptr);
    ::mkdir("/tmp/yox-bench", 0755);
    // Measured first, in a fresh process, so that nothing else was allocated before.
    peakMemory(100);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    {
        // Interleaved rounds, so that both sides see the same state of the machine.
        std::string path = yoxbench::generatedFile(100);
        // The bests start far above a real timing, so the first round replaces them.
        double size = yoxbench::fileSize(path) / 1e6, bestBare = 1e9, bestOpen = 1e9;
        std::vector<double> ratios;
        for (int round = 0; round < 5; ++round) {
            auto t0 = std::chrono::steady_clock::now();
            bareParse(path);
            auto t1 = std::chrono::steady_clock::now();
            yox_file f = yox_open(path.c_str(), 0, nullptr);
            auto t2 = std::chrono::steady_clock::now();
            yox_close(f);
            double bare = std::chrono::duration<double>(t1 - t0).count();
            double open = std::chrono::duration<double>(t2 - t1).count();
            bestBare = std::min(bestBare, bare);
            bestOpen = std::min(bestOpen, open);
            // Each ratio pairs two runs made back to back, so a slow spell of the machine tends to
            // hit both sides.
            ratios.push_back(open / bare);
        }
        std::sort(ratios.begin(), ratios.end());
        std::printf(
            "interleaved, 100 MB: bare parse best %.1f MB/s, yox_open best %.1f MB/s, "
            "ratio of bests %.2f, median ratio %.2f\n",
            size / bestBare, size / bestOpen, bestOpen / bestBare, ratios[ratios.size() / 2]);
    }
    for (int mb : {10, 100, 500}) {
        auto b = g_seconds.find("bare/" + std::to_string(mb));
        auto o = g_seconds.find("open/" + std::to_string(mb));
        // A benchmark filter on the command line can leave a size unmeasured; its row is then left
        // out.
        if (b == g_seconds.end() || o == g_seconds.end()) continue;
        double size = yoxbench::fileSize(yoxbench::generatedFile(mb)) / 1e6;
        // Seconds per 100 MB are scaled from the real size: 0.8 s for 200 MB gives 0.400.
        std::printf("%4d MB: bare parse %.1f MB/s, yox_open %.1f MB/s (%.3f s/100MB), ratio %.2f\n",
                    mb, size / b->second, size / o->second, o->second / size * 100,
                    o->second / b->second);
    }
    yox_end();
    return 0;
}
