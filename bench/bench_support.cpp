/*
 * Supplies the benchmarks with generated input files, which are cached on disk by size, and with
 * memory figures read from Linux procfs. To measure the peak of one phase, call resetPeak before
 * it and peakResidentBytes after it.
 */
#include "bench_support.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace yoxbench {

static std::string benchDir() {
    const char *d = std::getenv("YOX_BENCH_DIR");
    std::string dir = d ? d : "/tmp/yox-bench";
    ::mkdir(dir.c_str(), 0755);
    return dir;
}

std::string generatedFile(int megabytes) {
    std::string path = benchDir() + "/gen-" + std::to_string(megabytes) + "M.xtf";
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        std::string cmd = "python3 '" YOX_BENCH_SOURCE "/gen_xtf.py' '" + path + "' --size " +
                          std::to_string(megabytes) + "M --seed 1 >/dev/null";
        if (std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "cannot generate %s\n", path.c_str());
    }
    return path;
}

long long fileSize(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

// Scans for the line that starts with the field name. The kernel gives these values in kB, so
// "VmRSS:  2048 kB" becomes 2048 * 1024 = 2097152 bytes; a field that isn't found gives 0.
static long long statusField(const char *field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + key.size()) * 1024;
    return 0;
}

long long residentBytes() { return statusField("VmRSS"); }
long long peakResidentBytes() { return statusField("VmHWM"); }

void resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

}  // namespace yoxbench
