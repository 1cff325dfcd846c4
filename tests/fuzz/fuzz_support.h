// What the libFuzzer targets share: the library started once per process and now and then
// afresh, a listener that counts errors, the scratch file, failing loudly.
#pragma once

#include "yox.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

inline int g_errors = 0;  // errors issued since the last reset
inline std::string g_firstError;

inline void countErrors(yox_object e) {
    if (g_errors++ == 0) {
        const char *m = yox_getattrvalue(e, "message");
        g_firstError = m ? m : "";
    }
}

struct Library {
    explicit Library(const char *target) {
        yox_init();
        yox_seterrlistener(&countErrors);
        const char *tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/yox-" + target + "-" +
               std::to_string(::getpid()) + ".xtf";
    }
    ~Library() {
        std::remove(path.c_str());
        yox_end();
    }
    // The error list and the tag registry keep growing until yox_end: start the library
    // afresh now and then, between inputs (no handle is open then).
    void renew() {
        if (++inputs % 4096 != 0) return;
        yox_end();
        yox_init();
        yox_seterrlistener(&countErrors);
    }
    std::string path;
    long long inputs = 0;
};

inline std::string contents(const std::string &path) {
    std::string s;
    if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

[[noreturn]] inline void fail(const char *target, const std::string &what,
                              const std::string &detail) {
    std::fprintf(stderr, "%s: %s\n%s\n", target, what.c_str(), detail.c_str());
    std::abort();
}

}  // namespace fuzz
