/*
 * Turns a command's arguments into a CommandLine and, from that, the argument list for the model
 * compiler. Parsing stops at the first wrong option and leaves its message in error, so callers
 * check help and error before using the rest. A command with model operands copies them into
 * models before calling compilerArguments.
 */
#include "commands.h"

#include <algorithm>
#include <cstdio>

namespace yoxtool {

namespace {

bool accepts(const std::vector<std::string> &options, const std::string &name) {
    return std::find(options.begin(), options.end(), name) != options.end();
}

}  // namespace

CommandLine parseCommandLine(const Args &args, const std::vector<std::string> &options) {
    CommandLine line;
    bool operandsOnly = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // A lone "-" and an empty argument count as operands, as does everything after "--".
        if (operandsOnly || a.empty() || a[0] != '-' || a == "-") {
            line.operands.push_back(a);
            continue;
        }
        if (a == "--") {
            operandsOnly = true;
            continue;
        }
        if (a == "--help" || a == "-h") {
            line.help = true;
            continue;
        }
        // --name VALUE or --name=VALUE
        std::string name = a, value;
        bool inlineValue = false;
        // Splits at the first '=', so a value may itself contain one; "--model=" gives an empty
        // value and takes no further argument.
        if (std::size_t eq = a.find('='); eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            inlineValue = true;
        }
        if (!accepts(options, name)) {
            line.error = "unknown option " + a;
            return line;
        }
        if (name == "--builtin" || name == "--overwrite") {
            if (inlineValue) {
                line.error = "option " + name + " takes no value";
                return line;
            }
            (name == "--builtin" ? line.builtin : line.overwrite) = true;
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= args.size()) {
                line.error = "option " + name + " needs a value";
                return line;
            }
            // The next argument is taken even if it starts with '-': "--model --builtin" yields
            // the model "--builtin".
            value = args[++i];
        }
        // A repeated --format or --srs keeps the last value. An accepted name without its own
        // branch ends up in modelDirs.
        if (name == "--format") line.format = value;
        else if (name == "--srs") line.srs = value;
        else (name == "--model" ? line.models : line.modelDirs).push_back(value);
    }
    return line;
}

int usageError(const std::string &problem, const char *usage) {
    std::fprintf(stderr, "yox: %s\n%s", problem.c_str(), usage);
    return kExitFailed;
}

std::vector<std::string> compilerArguments(const CommandLine &line) {
    std::vector<std::string> argv(line.models.begin(), line.models.end());
    for (const std::string &dirs : line.modelDirs) {
        argv.push_back("--modeldir");
        argv.push_back(dirs);
    }
    return argv;
}

}  // namespace yoxtool
