// yox copy IN OUT --model MODEL.ili: reads IN and writes its content to OUT in the order
// of the compiled model.
//
// IN is streamed into a writer of OUT one object at a time, so that a file of any size is
// copied in the memory of its largest object. Each object is first copied, through the
// interface, into a record of its own (what the interface cannot copy is reported), and
// that copy is written. The writer writes OUT through a temporary file that replaces OUT
// only when complete, so OUT is never left half written. Nothing is written when IN was
// not read in full, the model did not compile or a copy could not be made: the writer
// is then abandoned and OUT is left untouched.
//
// The model is compiled before IN is read, since the writer needs it; the problems of the
// three steps are held apart and shown in the order of the steps: reading IN, compiling,
// writing OUT. When IN is not read in full, the other steps' problems are not shown: they
// are the problems of a copy that is not made.
#include "commands.h"
#include "files.h"

#include <cstdio>
#include <utility>

namespace yoxtool {

const char *const kCopyUsage =
    "usage: yox copy IN.xtf OUT.xtf --model MODEL.ili [--model MODEL.ili...] [--modeldir DIRS]\n"
    "Reads IN, compiles the model with the model compiler qarv and writes the content of\n"
    "IN to OUT in the order of the model, one object per line.\n"
    "  --model FILE     an INTERLIS model file (repeat for several)\n"
    "  --modeldir DIRS  directories for imported models, separated by ':' or ';'\n"
    "Problems go to standard error as FILE:LINE:COL: message (Kind) or FILE: message; a\n"
    "message reported more than once is shown once, followed by [repeated N times].\n"
    "Exit status: 0 copied without problems, 1 copied but problems were reported, 2 not\n"
    "copied, OUT left as it was: IN was not read in full (missing or unreadable, not an\n"
    "INTERLIS 2.2 or 2.3 transfer file, not XML, reading stopped at an error), the model\n"
    "did not compile, OUT could not be written, or memory ran out.\n";

namespace {

struct Counts {
    long baskets = 0;
    long objects = 0;
};

std::string describe(yox_object o) {
    return text(yox_getobjecttag(o)) + " " + text(yox_getobjectoid(o));
}

// A reference value read from a file has no tag, but yox_addattrobj creates a value only
// with one, and a tag cannot be unset. A value with a referenced identifier is written as
// a reference whatever its tag, so a placeholder tag gives the same file.
const char *const kReferenceTag = "REF";

// Builds the copy of one file's content in another. The library gives the absent result
// (no new record, no change) when memory runs out, so every record and text made is
// checked: `complete` tells whether the copy holds everything.
class Copier {
public:
    Copier(Problems &problems, const std::string &outPath)
        : problems_(problems), outPath_(outPath) {}

    bool complete = true;

    // A copy of `object`, made in a scratch record; NULL when it could not be made.
    Object copyOf(yox_object object) {
        if (!scratch_ || ++made_ % kScratchObjects == 0) {
            // The scratch basket keeps what was made in it: a new one every so often
            // gives the earlier copies back.
            scratchBasket_.reset();
            scratch_.reset(made(
                yox_open(outPath_.c_str(), YOX_OPEN_ALLOW_MISSING | YOX_OPEN_SKIP_READ, nullptr)));
            if (scratch_) scratchBasket_.reset(made(yox_newbasket(scratch_.get())));
        }
        if (!scratchBasket_) return Object();
        Object copy(made(yox_newobject(scratchBasket_.get(), yox_getobjecttag(object),
                                       yox_getobjectoid(object))));
        if (copy) copyObject(object, copy.get(), object);
        if (!complete) return Object();
        return copy;
    }

private:
    // Objects made in one scratch record before it is replaced.
    static constexpr long kScratchObjects = 1024;

    Problems &problems_;
    std::string outPath_;
    File scratch_;
    Basket scratchBasket_;
    long made_ = 0;

    template <class Handle>
    Handle made(Handle h) {
        if (!h) complete = false;
        return h;
    }

    // Sets a text through `set` and checks through `get` that it was kept (an empty text
    // may read back as absent).
    template <class Record>
    void setText(const char *value, void (*set)(Record, const char *), Record to,
                 const char *(*get)(Record)) {
        set(to, value);
        if (value && *value && !get(to)) complete = false;
    }

    // Appends a new value for `from` to the attribute `name` of `to`, with the same tag.
    Object copyOfValue(yox_object to, const std::string &name, yox_object from, yox_object top) {
        const char *tag = yox_getobjecttag(from);
        if (tag) return Object(made(yox_addattrobj(to, name.c_str(), tag)));
        if (!yox_getobjectrefoid(from)) {
            problems_.note(describe(top),
                           "attribute " + name + ": a value without a tag cannot be copied");
            return Object();
        }
        return Object(made(yox_addattrobj(to, name.c_str(), kReferenceTag)));
    }

    // Copies what identifies an object or a value besides its tag, then its attributes.
    void copyObject(yox_object from, yox_object to, yox_object top) {
        setText(yox_getobjectoid(from), yox_setobjectoid, to, yox_getobjectoid);
        setText(yox_getobjectrefoid(from), yox_setobjectrefoid, to, yox_getobjectrefoid);
        setText(yox_getobjectrefbid(from), yox_setobjectrefbid, to, yox_getobjectrefbid);
        yox_setobjectreforderpos(to, yox_getobjectreforderpos(from));
        yox_setobjectoperation(to, yox_getobjectoperation(from));
        yox_setobjectconsistency(to, yox_getobjectconsistency(from));
        copyValues(from, to, top);
    }

    // Copies every attribute with its values: texts as texts, object values (structures,
    // references, geometry) recursively. `top` is the object being copied, for messages.
    void copyValues(yox_object from, yox_object to, yox_object top) {
        const int attributes = yox_getattrcount(from);
        for (int i = 0; i < attributes && complete; ++i) {
            const std::string name = text(yox_getattrname(from, i));
            const int values = yox_getattrvaluecount(from, name.c_str());
            bool copied = false;  // a value of this attribute is already in `to`
            for (int v = 0; v < values && complete; ++v) {
                if (const char *prim = yox_getattrprim(from, name.c_str(), v)) {
                    // The interface sets a text as an attribute's only value: it can take
                    // the first value of an attribute, not one after others.
                    if (copied) {
                        problems_.note(describe(top), "attribute " + name +
                                                          ": a text after other values "
                                                          "cannot be copied");
                        continue;
                    }
                    yox_setattrvalue(to, name.c_str(), prim);
                    if (yox_getattrvaluecount(to, name.c_str()) == 0) complete = false;
                } else {
                    Object value(yox_getattrobj(from, name.c_str(), v));
                    Object copy = copyOfValue(to, name, value.get(), top);
                    if (!copy) continue;
                    copyObject(value.get(), copy.get(), top);
                }
                copied = true;
            }
        }
    }
};

std::string joined(const std::vector<std::string> &parts) {
    std::string all;
    for (const std::string &p : parts) all += (all.empty() ? "" : " ") + p;
    return all;
}

}  // namespace

namespace {

// The groups of problems: reading IN, compiling the model, writing OUT.
enum { kReading = 0, kCompiling = 1, kWriting = 2 };

// One copy while IN streams in: the model, the writer of OUT and what they met.
struct CopyRun {
    CopyRun(Problems &problems, const std::string &outPath, Basket model)
        : problems(problems),
          outPath(outPath),
          model(std::move(model)),
          copier(problems, outPath),
          writable(this->model != nullptr) {}

    // Runs a call of the writer (or a copy for it) with its problems held as those of
    // writing OUT; the writer's own are counted.
    template <class F>
    void writing(F call) {
        problems.about(outPath);
        problems.group(kWriting);
        const long before = problems.count();
        call();
        writerProblems += problems.count() - before;
    }

    void start(yox_stream in) {
        if (!writable) return;
        writing([&] {
            out.reset(yox_writeropen(outPath.c_str(), model.get(), yox_streamheadsender(in),
                                     yox_streamheadcomment(in)));
        });
        writable = out != nullptr;
    }

    bool basket(yox_basket basket) {
        ++counts.baskets;
        if (writable)
            writing([&] {
                yox_writerbasket(out.get(), yox_getbaskettag(basket), yox_getbasketoid(basket),
                                 yox_getbasketconsistency(basket));
            });
        return true;
    }

    bool object(yox_object object) {
        ++counts.objects;
        if (!writable) return true;
        problems.about(outPath);
        problems.group(kWriting);
        Object copy = copier.copyOf(object);
        if (copy) writing([&] { yox_writerobject(out.get(), copy.get()); });
        return copier.complete;
    }

    // Commits OUT when the whole of IN was copied; otherwise OUT stays as it was.
    int finish(bool whole) {
        int result = YOX_ERR_WRITE;
        if (whole && model && copier.complete && out)
            writing([&] { result = yox_writerclose(out.release()); });
        out.reset();
        return result;
    }

    Problems &problems;
    const std::string &outPath;
    Basket model;
    Counts counts;
    Copier copier;
    Writer out;
    bool writable;  // OUT is being written
    long writerProblems = 0;
};

// Reports the problems of a copy and gives its exit status.
int copyOutcome(CopyRun &run, bool whole, int result, const CommandLine &line) {
    Problems &problems = run.problems;
    const std::string &inPath = line.operands[0];
    const std::string &outPath = run.outPath;
    if (!whole && run.copier.complete) {
        // The problems of the other steps are those of a copy that is not made.
        problems.discard(kCompiling);
        problems.discard(kWriting);
        problems.report();
        std::fprintf(stderr, "yox: %s was not read in full; %s was not written\n", inPath.c_str(),
                     outPath.c_str());
        return kExitFailed;
    }
    if (!run.model) {
        problems.discard(kWriting);
        problems.report();
        std::fprintf(stderr, "yox: the model %s did not compile; %s was not written\n",
                     joined(line.models).c_str(), outPath.c_str());
        return kExitFailed;
    }
    if (!run.copier.complete) {
        problems.report();
        std::fprintf(stderr, "yox: out of memory while copying %s; %s was not written\n",
                     inPath.c_str(), outPath.c_str());
        return kExitFailed;
    }
    if (result != YOX_OK && run.writerProblems == 0)
        problems.note("not written: the file cannot be written");
    problems.report();
    if (result != YOX_OK) return kExitFailed;

    const Counts &counts = run.counts;
    std::printf("%s: %ld basket%s, %ld object%s written\n", outPath.c_str(), counts.baskets,
                counts.baskets == 1 ? "" : "s", counts.objects, counts.objects == 1 ? "" : "s");
    return problems.count() > 0 ? kExitProblems : kExitOk;
}

}  // namespace

int copyCommand(const Args &args) {
    CommandLine line = parseCommandLine(args, {"--model", "--modeldir"});
    if (line.help) {
        std::fputs(kCopyUsage, stdout);
        return kExitOk;
    }
    if (!line.error.empty()) return usageError(line.error, kCopyUsage);
    if (line.operands.size() != 2) return usageError("copy needs IN and OUT", kCopyUsage);
    if (line.models.empty()) return usageError("copy needs --model MODEL.ili", kCopyUsage);
    const std::string &inPath = line.operands[0];
    const std::string &outPath = line.operands[1];

    Problems problems;
    problems.group(kCompiling);
    CopyRun run(problems, outPath, compileModels(compilerArguments(line), problems, false));
    Progress progress(inPath, outPath);
    const bool whole = streamTransferFile(
        inPath, problems, [&](yox_stream in) { run.start(in); },
        [&](yox_basket basket) { return run.basket(basket); },
        [&](yox_object object) { return run.object(object); });
    const int result = run.finish(whole);
    progress.finish();
    return copyOutcome(run, whole, result, line);
}

}  // namespace yoxtool
