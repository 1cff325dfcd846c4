// The tool's commands. Each takes the arguments after its name and returns the exit
// status: 0 done without problems, 1 done but problems were reported, 2 failed (wrong
// command line, a file that cannot be read or written, a model that does not compile).
#ifndef YOX_TOOL_COMMANDS_H
#define YOX_TOOL_COMMANDS_H

#include <string>
#include <vector>

namespace yoxtool {

constexpr int kExitOk = 0;
constexpr int kExitProblems = 1;
constexpr int kExitFailed = 2;

using Args = std::vector<std::string>;

int infoCommand(const Args &args);
int copyCommand(const Args &args);
int compileCommand(const Args &args);
int validateCommand(const Args &args);
#ifdef YOX_WITH_GDAL
int exportCommand(const Args &args);
int importCommand(const Args &args);
extern const char *const kExportUsage;
extern const char *const kImportUsage;
#endif

extern const char *const kInfoUsage;
extern const char *const kCopyUsage;
extern const char *const kCompileUsage;
extern const char *const kValidateUsage;

// The parsed command line of a command: positional arguments and the options that take
// a value or none. `error` is set when the line is wrong.
struct CommandLine {
    std::vector<std::string> operands;
    std::vector<std::string> models;     // --model FILE (repeatable)
    std::vector<std::string> modelDirs;  // --modeldir DIRS (repeatable)
    bool help = false;
    bool builtin = false;
    std::string format;      // --format DRIVER (export)
    std::string srs;         // --srs EPSG:N (export)
    bool overwrite = false;  // --overwrite (export)
    std::string error;
};

// Parses `args`; `options` lists the options the command accepts ("--model",
// "--modeldir", "--builtin"); --help is always accepted.
CommandLine parseCommandLine(const Args &args, const std::vector<std::string> &options);

// Prints the problem and the command's usage to standard error; returns kExitFailed.
int usageError(const std::string &problem, const char *usage);

// yox_compileIli's arguments: the model files, then "--modeldir" DIRS for each directory
// list given.
std::vector<std::string> compilerArguments(const CommandLine &line);

}  // namespace yoxtool

#endif
