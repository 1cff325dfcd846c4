// Library start and end, and the small file-system services.
#include "frame.h"

#include "boundary.h"
#include "errors.h"
#include "memory.h"
#include "pool.h"
#include "tags.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>

using namespace xercesc;

namespace {

std::atomic<bool> g_started{false};
std::mutex g_tmpdirMutex;  // guards g_tmpdir and the name generator
std::string *g_tmpdir = nullptr;
thread_local char g_searchBuffer[260];
// The progress callback and its pointer change together, under the mutex; the callback
// alone is also kept atomically, so that readers ask cheaply whether there is one.
std::mutex g_progressMutex;
std::atomic<yox_progress> g_progress{nullptr};
void *g_progressUser = nullptr;

bool isDirectory(const char *path) {
    struct stat st;
    return path && *path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const char *path) {
    struct stat st;
    return ::lstat(path, &st) == 0;
}

// A name for a temporary file that does not exist yet: DIR/yoxNUMBER, DIR being TMPDIR,
// else the directory yox_settmpdir set, else /tmp. "" when the name would take 260 bytes
// or more, or when 1000 tries found no free name.
std::string tempName() {
    std::string dir;
    const char *env = std::getenv("TMPDIR");
    std::lock_guard<std::mutex> lock(g_tmpdirMutex);
    if (isDirectory(env)) dir = env;
    else if (g_tmpdir && isDirectory(g_tmpdir->c_str())) dir = *g_tmpdir;
    else dir = "/tmp";
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    static std::mt19937_64 rng{std::random_device{}() ^
                               (static_cast<unsigned long long>(::getpid()) << 32)};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string name = dir + "/yox" + std::to_string(rng() % 1000000000000ULL);
        if (name.size() >= 260) return "";
        if (!exists(name.c_str())) return name;
    }
    return "";
}

// Where yox_searchenv finds `name` (not empty): the name itself, made absolute, when it
// exists; else the first DIR/name that exists, DIR running through the ':'-separated
// list in the environment variable `var` and names longer than maxLength passed over.
// "" when there is none.
std::string searchPath(const char *name, const char *var, std::size_t maxLength) {
    if (exists(name)) {
        if (name[0] == '/') return name;
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd)) return "";
        return std::string(cwd) + (cwd[std::strlen(cwd) - 1] == '/' ? "" : "/") + name;
    }
    const char *value = var ? std::getenv(var) : nullptr;
    if (!value) return "";
    std::string list = value;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string dir = list.substr(start, end - start);
        start = end + 1;
        if (dir.empty()) continue;
        std::string candidate = dir + (dir.back() == '/' ? "" : "/") + name;
        if (candidate.size() <= maxLength && exists(candidate.c_str())) return candidate;
    }
    return "";
}

}  // namespace

namespace yox {

bool started() noexcept { return g_started.load(std::memory_order_acquire); }

void reportProgress(long long done, long long total, bool writing) noexcept {
    yox_progress progress;
    void *user;
    {
        std::lock_guard<std::mutex> lock(g_progressMutex);
        progress = g_progress.load(std::memory_order_relaxed);
        user = g_progressUser;
    }
    if (progress) progress(done, total, writing ? 1 : 0, user);
}

bool progressInstalled() noexcept { return g_progress.load(std::memory_order_relaxed) != nullptr; }

}  // namespace yox

extern "C" {

void yox_init(void) {
    if (g_started) return;
    // Memory for the report that memory ran out, taken while there is some.
    yox::takeReserve();
    try {
        XMLPlatformUtils::Initialize();
        yox::yox_tags::open();
        g_started = true;
    } catch (const XMLException &e) {
        yox::issueXmlException(e);
    } catch (...) {
    }
}

void yox_end(void) {
    if (!g_started) return;
    yox::guarded([] {
        yox::yox_tags::clear();
        yox::dropErrorList();
        yox::dropHeldResults();
        yox::pool::trim();
        g_started = false;
        XMLPlatformUtils::Terminate();
    });
}

void yox_settmpdir(const char *dir) {
    yox::guarded([&] {
        std::string *fresh = dir ? new std::string(dir) : nullptr;
        std::lock_guard<std::mutex> lock(g_tmpdirMutex);
        delete g_tmpdir;
        g_tmpdir = fresh;
    });
}

char *yox_gettmpnam(void) {
    return yox::guarded<char *>(nullptr, []() -> char * {
        std::string name = tempName();
        if (name.empty()) return nullptr;
        char *r = static_cast<char *>(std::malloc(name.size() + 1));
        if (r) std::memcpy(r, name.c_str(), name.size() + 1);
        return r;
    });
}

const char *yox_searchenv(const char *name, const char *var) {
    return yox::guarded<const char *>(nullptr, [&]() -> const char * {
        std::memset(g_searchBuffer, 0, sizeof g_searchBuffer);
        if (!name || !*name) return nullptr;
        std::string path = searchPath(name, var, sizeof g_searchBuffer - 1);
        if (path.empty() || path.size() >= sizeof g_searchBuffer) return nullptr;
        std::memcpy(g_searchBuffer, path.c_str(), path.size() + 1);
        return g_searchBuffer;
    });
}

int yox_fileexists(const char *path) {
    struct stat st;
    return path && ::stat(path, &st) == 0 ? 1 : 0;
}

void yox_setprogress(yox_progress progress, void *user) {
    std::lock_guard<std::mutex> lock(g_progressMutex);
    g_progress.store(progress, std::memory_order_relaxed);
    g_progressUser = user;
}

}  // extern "C"
