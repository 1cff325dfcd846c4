// Saving: yox_save of a generated file of about 100 MB next to pushing the same document
// through a bare XMLFormatter piece by piece (one formatter call per name, value and
// markup piece, with escape flags per piece).
#include "bench_support.h"

#include "yox.h"

#include <xercesc/framework/LocalFileFormatTarget.hpp>
#include <xercesc/framework/XMLFormatter.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace xercesc;

namespace {

yox_file g_file = nullptr;
std::string g_source, g_out;
double g_saveSeconds = 0, g_piecewiseSeconds = 0;

// The document as the writer lays it out, written piece by piece through the formatter.
class Piecewise {
public:
    explicit Piecewise(const std::string &path)
        : target_(path.c_str()), fmt_("UTF-8", "1.0", &target_, XMLFormatter::NoEscapes,
                                      XMLFormatter::UnRep_CharRef) {}

    void markup(const char *s) { piece(s, XMLFormatter::NoEscapes); }
    void name(const char *s) { piece(s, XMLFormatter::NoEscapes); }
    void text(const char *s) { piece(s, XMLFormatter::CharEscapes); }
    void attr(const char *s) { piece(s, XMLFormatter::AttrEscapes); }

    void object(yox_object o) {
        markup("<");
        name(yox_getobjecttag(o));
        if (const char *oid = yox_getobjectoid(o)) {
            markup(" TID=\"x");
            attr(oid);
            markup("\"");
        }
        markup(">");
        attributes(o);
        markup("</");
        name(yox_getobjecttag(o));
        markup(">");
    }

private:
    void piece(const char *s, XMLFormatter::EscapeFlags flags) {
        if (!s) return;
        std::size_t n = std::strlen(s);
        if (buf_.size() < n + 1) buf_.resize(n + 1);
        for (std::size_t i = 0; i <= n; ++i) buf_[i] = static_cast<unsigned char>(s[i]);  // ASCII-safe
        fmt_.formatBuf(buf_.data(), n, flags);
    }
    void start(const char *n) {
        markup("<");
        name(n);
        markup(">");
    }
    void end(const char *n) {
        markup("</");
        name(n);
        markup(">");
    }
    void attributes(yox_object o) {
        for (int i = 0; i < yox_getattrcount(o); ++i) {
            std::string a = yox_getattrname(o, i);
            int n = yox_getattrvaluecount(o, a.c_str());
            if (n == 0) continue;
            if (const char *t = yox_getattrprim(o, a.c_str(), 0)) {
                start(a.c_str());
                text(t);
                end(a.c_str());
                continue;
            }
            yox_object v = yox_getattrobj(o, a.c_str(), 0);
            std::string tag = yox_getobjecttag(v) ? yox_getobjecttag(v) : "";
            if (yox_getobjectrefoid(v)) {
                markup("<");
                name(a.c_str());
                markup(" REF=\"x");
                attr(yox_getobjectrefoid(v));
                markup("\">");
                end(a.c_str());
            } else if (tag == "COORD" || tag == "POLYLINE" || tag == "MULTISURFACE") {
                start(a.c_str());
                value(v);
                end(a.c_str());
            } else {
                start(a.c_str());
                for (int k = 0; k < n; ++k) {
                    yox_object s = yox_getattrobj(o, a.c_str(), k);
                    start(yox_getobjecttag(s));
                    attributes(s);
                    end(yox_getobjecttag(s));
                    yox_releaseobject(s);
                }
                end(a.c_str());
            }
            yox_releaseobject(v);
        }
    }
    // Calls f with each object value of an attribute.
    template <class F>
    void each(yox_object o, const char *attr, F f) {
        for (int i = 0; i < yox_getattrvaluecount(o, attr); ++i) {
            yox_object v = yox_getattrobj(o, attr, i);
            f(v);
            yox_releaseobject(v);
        }
    }
    void coordPart(yox_object c, const char *part) {
        if (yox_getattrvaluecount(c, part) == 0) return;
        start(part);
        text(yox_getattrprim(c, part, 0));
        end(part);
    }
    void value(yox_object v) {
        std::string tag = yox_getobjecttag(v);
        if (tag == "COORD" || tag == "ARC") {
            start(tag.c_str());
            for (const char *p : {"C1", "C2", "C3", "A1", "A2", "R"}) coordPart(v, p);
            end(tag.c_str());
        } else if (tag == "POLYLINE") {
            start("POLYLINE");
            each(v, "sequence", [&](yox_object s) { each(s, "segment", [&](yox_object g) { value(g); }); });
            end("POLYLINE");
        } else if (tag == "MULTISURFACE") {
            start("SURFACE");
            each(v, "surface", [&](yox_object s) {
                each(s, "boundary", [&](yox_object b) {
                    start("BOUNDARY");
                    each(b, "polyline", [&](yox_object p) { value(p); });
                    end("BOUNDARY");
                });
            });
            end("SURFACE");
        }
    }

    LocalFileFormatTarget target_;
    XMLFormatter fmt_;
    std::vector<XMLCh> buf_;
};

void BM_PiecewiseFormatter(benchmark::State &state) {
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        {
            Piecewise w(g_out + ".piecewise");
            w.markup("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<TRANSFER>\n  <DATASECTION>\n");
            yox_iterator it = yox_iteratorbasket(g_file);
            while (yox_basket b = yox_nextbasket(it)) {
                w.markup("    <");
                w.name(yox_getbaskettag(b));
                w.markup(">\n");
                yox_iterator io = yox_iteratorobject(b);
                while (yox_object o = yox_nextobject(io)) {
                    w.markup("      ");
                    w.object(o);
                    w.markup("\n");
                    yox_releaseobject(o);
                }
                yox_releaseiterator(io);
                w.markup("    </");
                w.name(yox_getbaskettag(b));
                w.markup(">\n");
                yox_releasebasket(b);
            }
            yox_releaseiterator(it);
            w.markup("  </DATASECTION>\n</TRANSFER>\n");
        }
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (g_piecewiseSeconds == 0 || s < g_piecewiseSeconds) g_piecewiseSeconds = s;
    }
    state.SetBytesProcessed(state.iterations() * yoxbench::fileSize(g_source));
}

void BM_YoxSave(benchmark::State &state) {
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (yox_save(g_file) != 0) state.SkipWithError("save failed");
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (g_saveSeconds == 0 || s < g_saveSeconds) g_saveSeconds = s;
    }
    state.SetBytesProcessed(state.iterations() * yoxbench::fileSize(g_source));
}

BENCHMARK(BM_PiecewiseFormatter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_YoxSave)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char **argv) {
    yox_init();
    yox_seterrlistener(nullptr);
    g_source = yoxbench::generatedFile(100);
    g_out = "/tmp/yox-bench/saved-100M.xtf";
    std::string copy = "cp '" + g_source + "' '" + g_out + "'";
    if (std::system(copy.c_str()) != 0) return 1;
    g_file = yox_open(g_out.c_str(), 0, nullptr);
    // The model comes from the compiler when its jar is at hand.
    std::string path = std::string(YOX_BUILD_DIR) + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    setenv("PATH", path.c_str(), 1);
    const char *model[] = {YOX_BENCH_SOURCE "/gen_xtf_model.ili"};
    yox_basket m = yox_compileIli(1, model);
    if (!m) {
        std::fprintf(stderr, "the model could not be compiled (is qarv.jar built?)\n");
        return 1;
    }
    yox_setmodel(g_file, m);
    yox_releasebasket(m);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    double mb = yoxbench::fileSize(g_source) / 1e6;
    std::printf("save: %.1f MB/s, piecewise formatter: %.1f MB/s, save is %.2f times as fast\n",
                mb / g_saveSeconds, mb / g_piecewiseSeconds, g_piecewiseSeconds / g_saveSeconds);
    yox_close(g_file);
    yox_end();
    return 0;
}
