// Saving: yox_save of a generated file of about 100 MB next to pushing the same document
// through a bare XMLFormatter piece by piece (one formatter call per name, value and
// markup piece, with escape flags per piece).
#include "bench_support.h"

#include "boundary.h"
#include "file.h"
#include "tags.h"
#include "xtf_names.h"
#include "yox.h"

#include <xercesc/framework/LocalFileFormatTarget.hpp>
#include <xercesc/framework/XMLFormatter.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace xercesc;

namespace {

// Times yox_save against a hand-written walk that pushes the same records through an XMLFormatter.
// main opens a copy of the generated file, attaches a compiled model and leaves the handle in
// g_file, which both benchmarks share. Each benchmark stores its best wall-clock and processor
// times in the globals below, and main turns them into rates and ratios after the run. The handle
// must stay open until the benchmarks have finished.
yox_file g_file = nullptr;
std::string g_source, g_out;
// Zero means not measured yet; the benchmarks test for it before comparing with a new time.
double g_saveSeconds = 0, g_piecewiseSeconds = 0, g_saveCpu = 0, g_piecewiseCpu = 0;

// The document as the writer lays it out, written piece by piece through the formatter:
// the tree is walked as the writer walks it (UTF-16 texts of the records, no conversions),
// and every name, value and markup piece is one formatter call with its escape flags.
class Piecewise {
public:
    explicit Piecewise(const std::string &path)
        : target_(path.c_str()),
          fmt_("UTF-8", "1.0", &target_, XMLFormatter::NoEscapes, XMLFormatter::UnRep_CharRef),
          t_(yox::xtf::tags()) {}

    void markup(const XMLCh *s) {
        fmt_.formatBuf(s, XMLString::stringLen(s), XMLFormatter::NoEscapes);
    }
    void name(int tag) { markup(yox::yox_tags::getName(tag)); }
    // Element text needs markup characters such as & and < escaped; names and tags go through
    // markup, which escapes nothing.
    void text(const XMLCh *s) {
        fmt_.formatBuf(s, XMLString::stringLen(s), XMLFormatter::CharEscapes);
    }
    // Attribute values also need the double quote escaped, since it would end the value early.
    void attr(const XMLCh *s) {
        fmt_.formatBuf(s, XMLString::stringLen(s), XMLFormatter::AttrEscapes);
    }
    // The records hold UTF-8.
    void text(const char *s) { text(yox::yox_wide_text(s).get()); }
    // The converted text is a temporary that lives until the end of the full expression, so the
    // pointer from get() stays valid during the call.
    void attr(const char *s) { attr(yox::yox_wide_text(s).get()); }

    void object(const yox::yox_object &o) {
        markup(u"<");
        name(o.getTag());
        // The x is added on output: an oid of 12 is written as TID="x12". An object without an oid
        // gets a plain start tag.
        if (o.getOid()) {
            markup(u" TID=\"x");
            attr(o.getOid());
            markup(u"\"");
        }
        markup(u">");
        attributes(o);
        markup(u"</");
        name(o.getTag());
        markup(u">");
    }

private:
    void start(int tag) {
        markup(u"<");
        name(tag);
        markup(u">");
    }
    void end(int tag) {
        markup(u"</");
        name(tag);
        markup(u">");
    }
    // The first value decides how the whole attribute is written: text, reference, geometry or a
    // list of structures. Structures come back here for their own attributes, so nesting depth
    // equals recursion depth.
    void attributes(const yox::yox_object &o) {
        for (int i = 0; i < o.getAttrCount(); ++i) {
            int a = o.getAttrId(i);
            const yox::ValueList *values = o.values(a);
            // An attribute without values writes nothing, not even an empty element.
            if (!values || values->empty()) continue;
            if (const char *t = (*values)[0].prim()) {
                start(a);
                text(t);
                end(a);
                continue;
            }
            const yox::yox_object &v = *(*values)[0].obj();
            // A reference carries its target in the start tag and has no content: attribute owner
            // with target 7 gives <owner REF="x7"></owner>.
            if (v.getRefOid()) {
                markup(u"<");
                name(a);
                markup(u" REF=\"x");
                attr(v.getRefOid());
                markup(u"\">");
                end(a);
            } else if (v.getTag() == t_.COORD || v.getTag() == t_.POLYLINE ||
                       v.getTag() == t_.MULTISURFACE) {
                start(a);
                value(v);
                end(a);
            } else {
                start(a);
                // Each structure gets an element named after its own tag inside the single
                // attribute element. obj() is dereferenced unchecked, so a list whose first value
                // is an object must hold only objects.
                for (const yox::yox_attrvalue s : *values) {
                    start(s.obj()->getTag());
                    attributes(*s.obj());
                    end(s.obj()->getTag());
                }
                end(a);
            }
        }
    }
    // Calls f for the object values of one attribute and does nothing when the attribute is
    // absent. Text values are not allowed here, because obj() is dereferenced directly.
    template <class F>
    void each(const yox::yox_object &o, int attr, F f) {
        if (const yox::ValueList *values = o.values(attr))
            for (const yox::yox_attrvalue v : *values) f(*v.obj());
    }
    void part(const yox::yox_object &c, int p) {
        // A missing part is skipped, which lets value offer the same six names for both COORD and
        // ARC.
        if (const char *t = c.peekAttrPrim(p, 0)) {
            start(p);
            text(t);
            end(p);
        }
    }
    // Writes geometry recursively, with COORD and ARC as the leaves. Tags not handled here produce
    // no output.
    void value(const yox::yox_object &v) {
        int tag = v.getTag();
        if (tag == t_.COORD || tag == t_.ARC) {
            start(tag);
            // The list fixes the output order whatever order the record has: a point with only C1
            // and C2 writes those two, an arc adds the A1, A2 and R it holds.
            for (int p : {t_.C1, t_.C2, t_.C3, t_.A1, t_.A2, t_.R}) part(v, p);
            end(tag);
        } else if (tag == t_.POLYLINE) {
            start(t_.POLYLINE);
            // The sequence and segment levels exist only in the records; their segments are
            // written straight inside POLYLINE.
            each(v, t_.sequence, [&](const yox::yox_object &s) {
                each(s, t_.segment, [&](const yox::yox_object &g) { value(g); });
            });
            end(t_.POLYLINE);
        } else if (tag == t_.MULTISURFACE) {
            // The record is tagged MULTISURFACE but the element is SURFACE. The surface level adds
            // no tag of its own, while each boundary becomes a BOUNDARY around its polylines.
            start(t_.SURFACE);
            each(v, t_.surface, [&](const yox::yox_object &s) {
                each(s, t_.boundary, [&](const yox::yox_object &b) {
                    start(t_.BOUNDARY);
                    each(b, t_.polyline, [&](const yox::yox_object &p) { value(p); });
                    end(t_.BOUNDARY);
                });
            });
            end(t_.SURFACE);
        }
    }

    // Must be declared before fmt_, which is built with a pointer to it; members are also
    // destroyed in reverse, so the formatter goes first.
    LocalFileFormatTarget target_;
    XMLFormatter fmt_;
    const yox::xtf::Tags &t_;
};

void BM_PiecewiseFormatter(benchmark::State &state) {
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        std::clock_t c0 = std::clock();
        {
            // The enclosing block destroys the writer before the clocks are read, so flushing and
            // closing the output are part of the time.
            Piecewise w(g_out + ".piecewise");
            w.markup(u"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<TRANSFER>\n  <DATASECTION>\n");
            yox::yox_file *file = yox::rec(g_file);
            for (std::size_t i = 0; i < file->basketCount(); ++i) {
                const yox::yox_basket &b = *file->peekBasket(i);
                w.markup(u"    <");
                w.name(b.getTag());
                w.markup(u">\n");
                for (std::size_t k = 0; k < static_cast<std::size_t>(b.getObjectCount()); ++k) {
                    w.markup(u"      ");
                    w.object(*b.peekObject(k));
                    w.markup(u"\n");
                }
                w.markup(u"    </");
                w.name(b.getTag());
                w.markup(u">\n");
            }
            w.markup(u"  </DATASECTION>\n</TRANSFER>\n");
        }
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (g_piecewiseSeconds == 0 || s < g_piecewiseSeconds) g_piecewiseSeconds = s;
        // std::clock counts processor time of the process, so waiting for the disk shows up in s
        // but not here.
        double cpu = double(std::clock() - c0) / CLOCKS_PER_SEC;
        if (g_piecewiseCpu == 0 || cpu < g_piecewiseCpu) g_piecewiseCpu = cpu;
    }
    // Both benchmarks divide by the size of the source file, not of their own output, so their
    // rates share one base.
    state.SetBytesProcessed(state.iterations() * yoxbench::fileSize(g_source));
}

void BM_YoxSave(benchmark::State &state) {
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        std::clock_t c0 = std::clock();
        if (yox_save(g_file) != 0) state.SkipWithError("save failed");
        double cpu = double(std::clock() - c0) / CLOCKS_PER_SEC;
        if (g_saveCpu == 0 || cpu < g_saveCpu) g_saveCpu = cpu;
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
    // Saving works on a copy, so the generated file stays as it was for its size and for later
    // runs.
    g_out = "/tmp/yox-bench/saved-100M.xtf";
    std::string copy = "cp '" + g_source + "' '" + g_out + "'";
    if (std::system(copy.c_str()) != 0) return 1;
    g_file = yox_open(g_out.c_str(), 0, nullptr);
    // The model comes from the compiler when its jar is at hand.
    std::string path =
        std::string(YOX_BUILD_DIR) + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    // Must be set before yox_compileIli runs. The build directory goes in front, so its programs
    // are found before others of the same name.
    setenv("PATH", path.c_str(), 1);
    const char *model[] = {YOX_BENCH_SOURCE "/gen_xtf_model.ili"};
    yox_basket m = yox_compileIli(1, model);
    if (!m) {
        std::fprintf(stderr, "the model could not be compiled (is qarv.jar built?)\n");
        return 1;
    }
    // The model is attached once, before timing starts, so compiling it does not count towards the
    // save.
    yox_setmodel(g_file, m);
    yox_releasebasket(m);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    double mb = yoxbench::fileSize(g_source) / 1e6;
    // Times are inverted for the ratio: a save of 0.5 s against 1.5 s piecewise prints 3.00 times
    // as fast.
    std::printf("save: %.1f MB/s, piecewise formatter: %.1f MB/s, save is %.2f times as fast\n",
                mb / g_saveSeconds, mb / g_piecewiseSeconds, g_piecewiseSeconds / g_saveSeconds);
    std::printf(
        "in processor time (the save's fsync left out): save %.1f MB/s, piecewise %.1f MB/s, "
        "%.2f times\n",
        mb / g_saveCpu, mb / g_piecewiseCpu, g_piecewiseCpu / g_saveCpu);
    yox_close(g_file);
    yox_end();
    return 0;
}
