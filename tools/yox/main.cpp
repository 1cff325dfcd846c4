// yox: command-line tool for INTERLIS 2.2 and 2.3 transfer files, built on the yox_* interface.
#include "commands.h"

#include <yox.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

namespace {

const char *const kUsage =
    "usage: yox COMMAND [ARGS]\n"
    "Reads and writes INTERLIS 2.2 and 2.3 transfer files (XTF).\n"
    "\n"
    "commands:\n"
    "  info FILE.xtf                            header, baskets, object counts, problems\n"
    "  copy IN.xtf OUT.xtf --model MODEL.ili    rewrite IN as OUT in the model's order\n"
    "  compile MODEL.ili...                     classes and their elements in transfer order\n"
    "  validate FILE... --model MODEL.ili       check files against their model\n"
#ifdef YOX_WITH_GDAL
    "  export IN.xtf --model MODEL.ili OUT      to GeoPackage, PostGIS, ... (GDAL)\n"
    "  import IN --model MODEL.ili OUT.xtf      back from what export wrote\n"
#else
    "  (export and import to GDAL formats: not in this build, GDAL was not found)\n"
#endif
    "\n"
    "Results go to standard output, problems to standard error, one line each:\n"
    "  FILE:LINE:COL: message (Kind)   or   FILE: message\n"
    "A message reported more than once is shown once, at its first place, followed by\n"
    "[repeated N times], N being how often it was reported.\n"
    "Exit status: 0 done without problems, 1 done but problems were reported, 2 not done\n"
    "(nothing on standard output, no file written).\n"
    "\n"
    "'yox COMMAND --help' describes a command. 'yox --version' prints the version.\n";

// The directory of the running executable, "" when unknown.
std::string executableDir(const char *argv0) {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string path =
        n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string(argv0 ? argv0 : "");
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The library finds the model compiler qarv.jar along PATH. It sits next to this
// executable, both in the build tree and in an installation, so that directory goes first.
void putOwnDirectoryOnPath(const char *argv0) {
    const std::string dir = executableDir(argv0);
    if (dir.empty()) return;
    const char *path = std::getenv("PATH");
    std::string value = path && *path ? dir + ":" + path : dir;
    ::setenv("PATH", value.c_str(), 1);
}

}  // namespace

int main(int argc, char **argv) {
    using namespace yoxtool;
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return kExitFailed;
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (command == "--version") {
        std::printf("yox %s\n", YOX_TOOL_VERSION);
        return kExitOk;
    }

    int (*run)(const Args &) = nullptr;
    if (command == "info") run = infoCommand;
    else if (command == "copy") run = copyCommand;
    else if (command == "compile") run = compileCommand;
    else if (command == "validate") run = validateCommand;
#ifdef YOX_WITH_GDAL
    else if (command == "export") run = exportCommand;
    else if (command == "import") run = importCommand;
#endif
    if (!run) {
        std::fprintf(stderr, "yox: unknown command %s\n%s", command.c_str(), kUsage);
        return kExitFailed;
    }

    putOwnDirectoryOnPath(argv[0]);
    yox_init();
    int status = kExitFailed;
    try {
        const Args args(argv + 2, argv + argc);
        status = run(args);  // every handle is released when it returns
    } catch (const std::bad_alloc &) {
        std::fputs("yox: out of memory\n", stderr);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "yox: %s\n", e.what());
    }
    yox_end();
    return status;
}
