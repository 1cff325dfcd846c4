// yox validate FILE... --model MODEL.ili: checks transfer files against their model.
//
// The files are read whole (the checks follow references between objects and files), the
// model is compiled, and yox_validatefiles checks all files together, so that references
// between them resolve. Each problem is one line on standard output,
//   FILE:LINE:COL: basket BID, object TID (CLASS): problem
// or, with --format json, one JSON object per line; a summary line ends the output.
#include "commands.h"
#include "files.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace yoxtool {

// Printed to standard output for help and handed to usageError for every rejected command line.
// The option names, line formats and JSON keys are repeated by hand here, so a change in textLine,
// jsonLine or validateCommand needs the same change in this text.
const char *const kValidateUsage =
    "usage: yox validate FILE... --model MODEL.ili [--model MODEL.ili...] [--modeldir DIRS]\n"
    "                    [--format text|json]\n"
    "Reads the transfer files, compiles the model with the model compiler qarv and checks\n"
    "the files against it as one transfer: references between the files resolve.\n"
    "  --model FILE     an INTERLIS model file (repeat for several)\n"
    "  --modeldir DIRS  directories for imported models, separated by ':' or ';'\n"
    "  --format F       text (the default): one line per problem on standard output,\n"
    "                     FILE:LINE:COL: basket BID, object TID (CLASS): problem\n"
    "                   then a summary line; json: one JSON object per line, each problem\n"
    "                   {\"type\":\"problem\",\"severity\":\"error\",\"file\",\"line\",\"col\",\n"
    "                   \"basket\",\"object\",\"class\",\"message\"}, each constraint not\n"
    "                   checked {\"type\":\"warning\",\"severity\":\"warning\",\"class\",\n"
    "                   \"message\"}, then {\"type\":\"summary\",\"files\",\"problems\",\n"
    "                   \"warnings\",\"valid\"}\n"
    "A constraint the check does not evaluate (MANDATORY, SET, plausibility, UNIQUE with\n"
    "WHERE) is named once as a warning line, warning: CLASS, constraint N (...): not\n"
    "checked: ...; warnings do not change the exit status.\n"
    "Problems met while reading the files go to standard error and count as problems.\n"
    "Exit status: 0 valid, 1 problems found, 2 could not check (a file not read in full,\n"
    "the model did not compile, memory ran out).\n";

namespace {

// One problem the check reported.
struct Found {
    // These are copies of the error object's attributes, so the list stays usable after
    // yox_clearerrors has run.
    std::string file, bid, oid, cls, problem;
    // A line of 0 means that no position is known; both output forms then leave out line and
    // column.
    int line = 0, col = 0;
    bool semantic = false;
    bool warning = false;  // a constraint the check does not evaluate: no problem
};

// The listener takes only the error object, so the list it fills has to be reached through a
// global. It is non-null only while validateCommand runs the check.
std::vector<Found> *g_found = nullptr;

std::string value(yox_object o, const char *name) { return text(yox_getattrvalue(o, name)); }

// Listener installed around yox_validatefiles. It turns each reported error object into one Found
// and prints nothing, so output starts only after the check has returned.
void collect(yox_object error) {
    if (!g_found) return;
    Found f;
    const std::string tag = text(yox_getobjecttag(error));
    f.semantic = tag == "yoxerr04.errors.SemanticError";
    // Severity is looked at only for semantic errors; an error with any other tag counts as a
    // problem.
    f.warning = f.semantic && value(error, "severity") == "warning";
    f.file = value(error, "file");
    f.bid = value(error, "bid");
    f.oid = value(error, "oid");
    f.cls = value(error, "class");
    f.problem = value(error, "problem");
    // An error without a "problem" attribute text falls back to its general message, so that the
    // line does not end in nothing.
    if (f.problem.empty()) f.problem = value(error, "message");
    // atoi gives 0 for empty or non-numeric text, which is the "no position" value the formatters
    // test for.
    f.line = std::atoi(value(error, "line").c_str());
    f.col = std::atoi(value(error, "col").c_str());
    g_found->push_back(std::move(f));
}

std::string textLine(const Found &f) {
    if (f.warning) return "warning: " + (f.cls.empty() ? "" : f.cls + ", ") + f.problem;
    std::string s = f.file;
    if (f.line > 0) s += ":" + std::to_string(f.line) + ":" + std::to_string(f.col);
    s += ": ";
    if (f.semantic) {
        s += "basket " + f.bid;
        if (!f.oid.empty()) s += ", object " + f.oid;
        if (!f.cls.empty()) s += (f.oid.empty() ? ", object (" : " (") + f.cls + ")";
        s += ": ";
    }
    return s + f.problem;
}

// Keys appear in the order they are assigned, because ordered_json keeps insertion order. Unknown
// values are left out rather than written empty or as 0, so a reader of the output must expect
// line, col, basket, object and class to be absent.
nlohmann::ordered_json jsonLine(const Found &f) {
    nlohmann::ordered_json j;
    if (f.warning) {
        j["type"] = "warning";
        j["severity"] = "warning";
        if (!f.cls.empty()) j["class"] = f.cls;
        j["message"] = f.problem;
        return j;
    }
    j["type"] = "problem";
    j["severity"] = "error";
    j["file"] = f.file;
    if (f.line > 0) {
        j["line"] = f.line;
        j["col"] = f.col;
    }
    if (f.semantic) j["basket"] = f.bid;
    if (!f.oid.empty()) j["object"] = f.oid;
    if (!f.cls.empty()) j["class"] = f.cls;
    j["message"] = f.problem;
    return j;
}

// What may not be valid UTF-8 (a path) is shown with replacement characters.
std::string dump(const nlohmann::ordered_json &j) {
    // Indent -1 keeps each object on one line, as the one-object-per-line output requires. The
    // library's default error handler would throw on invalid UTF-8.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

// Parses the options, reads all files, compiles the model, runs one check over everything, then
// prints the findings and a summary. Any step that fails outright returns kExitFailed without a
// summary.
int validateCommand(const Args &args) {
    std::vector<std::string> formatArgs;
    Args rest;
    std::string format = "text";
    for (std::size_t i = 0; i < args.size(); ++i) {
        // --format is taken out here, in both its spellings, and the remaining arguments go to
        // parseCommandLine, which is told only of --model and --modeldir. If the option is
        // repeated, the last value wins.
        if (args[i] == "--format" && i + 1 < args.size()) {
            format = args[++i];
        } else if (args[i].compare(0, 9, "--format=") == 0) {
            format = args[i].substr(9);
        } else if (args[i] == "--format") {
            return usageError("--format needs a value", kValidateUsage);
        } else {
            rest.push_back(args[i]);
        }
    }
    CommandLine line = parseCommandLine(rest, {"--model", "--modeldir"});
    if (line.help) {
        std::fputs(kValidateUsage, stdout);
        return kExitOk;
    }
    if (!line.error.empty()) return usageError(line.error, kValidateUsage);
    if (format != "text" && format != "json")
        return usageError("--format is text or json, not " + format, kValidateUsage);
    if (line.operands.empty()) return usageError("validate needs a file", kValidateUsage);
    if (line.models.empty()) return usageError("validate needs --model", kValidateUsage);

    Problems problems;
    std::vector<File> files;
    for (const std::string &path : line.operands) {
        File f = readTransferFile(path, problems);
        // Reporting comes before the test, so the reasons are written even when the file could not
        // be read and the command stops.
        problems.report();
        if (!f) return kExitFailed;
        files.push_back(std::move(f));
    }
    // Clears the subject, or problems from compiling the model would be shown under the name of
    // the last transfer file.
    problems.about("");
    Basket model = compileModels(compilerArguments(line), problems);
    if (!model) return kExitFailed;
    // Taken after compiling, so it covers whatever was counted while reading and compiling.
    // Problems of the check itself go to collect and are added through result.
    const long readProblems = problems.count();

    std::vector<yox_file> handles;
    for (const File &f : files) {
        yox_setmodel(f.get(), model.get());
        // The handles are borrowed: files keeps ownership and must stay alive and unchanged until
        // the check is over.
        handles.push_back(f.get());
    }
    std::vector<Found> found;
    g_found = &found;
    // The list is set before collect is installed and cleared only after the previous listener is
    // back, so collect has a list for as long as it is installed.
    yox_listener previous = yox_seterrlistener(collect);
    const int result = yox_validatefiles(handles.data(), static_cast<int>(handles.size()));
    yox_seterrlistener(previous);
    g_found = nullptr;
    yox_clearerrors();

    long warnings = 0;
    for (const Found &f : found) {
        if (f.warning) ++warnings;
        if (format == "json") std::printf("%s\n", dump(jsonLine(f)).c_str());
        else std::printf("%s\n", textLine(f).c_str());
    }
    // A negative result means the check itself failed. The findings gathered until then are
    // already printed; flushing them first keeps them ahead of this message when both streams go
    // to the same place.
    if (result < 0) {
        std::fflush(stdout);
        std::fputs("yox: the files could not be checked\n", stderr);
        return kExitFailed;
    }
    // Warnings stay out of the total: a result of 2 with 1 earlier problem gives 3 and
    // kExitProblems, whatever the number of warnings.
    const long total = static_cast<long>(result) + readProblems;
    const std::size_t n = files.size();
    if (format == "json") {
        nlohmann::ordered_json s;
        s["type"] = "summary";
        s["files"] = n;
        s["problems"] = total;
        s["warnings"] = warnings;
        s["valid"] = total == 0;
        std::printf("%s\n", dump(s).c_str());
    } else {
        // With one file, no problems and one warning, the summary reads "1 file checked: valid, 1
        // constraint not checked".
        const std::string notes = warnings == 0 ? ""
                                                : ", " + std::to_string(warnings) + " constraint" +
                                                      (warnings == 1 ? "" : "s") + " not checked";
        if (total == 0)
            std::printf("%zu file%s checked: valid%s\n", n, n == 1 ? "" : "s", notes.c_str());
        else
            std::printf("%zu file%s checked: %ld problem%s%s\n", n, n == 1 ? "" : "s", total,
                        total == 1 ? "" : "s", notes.c_str());
    }
    return total == 0 ? kExitOk : kExitProblems;
}

}  // namespace yoxtool
