// yox copy IN OUT --model MODEL.ili: reads IN and writes its content to OUT in the order
// of the compiled model.
//
// IN is streamed into a writer of OUT one object at a time, so that a file of any size is
// copied in the memory of its largest object: each object read is written as it is and
// given back. The writer takes the header IN's stream read (its format, XTF 2.2 or 2.3,
// sender, comment and MODELS list) and each basket with its kind, topics and states, so
// that OUT is the same transfer in the same format. It writes OUT through a temporary file
// that replaces OUT only when complete, so OUT is never left half written. Nothing is
// written when IN was not read in full or the model did not compile: the writer is then
// abandoned and OUT is left untouched. (yox_saveas would hold the whole of IN in memory.)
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
            File head(yox_streamhead(in));
            if (head) out.reset(yox_writeropenhead(outPath.c_str(), model.get(), head.get()));
        });
        writable = out != nullptr;
    }

    bool basket(yox_basket basket) {
        ++counts.baskets;
        if (writable) writing([&] { yox_writerbasketof(out.get(), basket); });
        return true;
    }

    bool object(yox_object object) {
        ++counts.objects;
        if (!writable) return true;
        writing([&] { yox_writerobject(out.get(), object); });
        return true;
    }

    // Commits OUT when the whole of IN was copied; otherwise OUT stays as it was.
    int finish(bool whole) {
        int result = YOX_ERR_WRITE;
        if (whole && model && out) writing([&] { result = yox_writerclose(out.release()); });
        out.reset();
        return result;
    }

    Problems &problems;
    const std::string &outPath;
    Basket model;
    Counts counts;
    Writer out;
    bool writable;  // OUT is being written
    long writerProblems = 0;
};

// Reports the problems of a copy and gives its exit status.
int copyOutcome(CopyRun &run, bool whole, int result, const CommandLine &line) {
    Problems &problems = run.problems;
    const std::string &inPath = line.operands[0];
    const std::string &outPath = run.outPath;
    if (!whole) {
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
