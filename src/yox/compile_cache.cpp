#include "compile_cache.h"

#include "sha256.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

extern char **environ;

namespace yox {

namespace {

const char *const kEntryMagic = "yox compiled model 1\n";
const char *const kReadListMagic = "qarv read list 1\n";
const char *const kReadListEnd = "end\n";
const char *const kReadListVariable = "QARV_READ_LIST";
// What an entry may hold: far beyond any compiled model, little enough to read whole.
const std::size_t kMaxEntryBytes = std::size_t(256) << 20;
// The compiler reads no model file larger than this, so a larger one has changed.
const std::size_t kMaxModelFileBytes = std::size_t(64) << 20;
// The environment variables that change what the JVM makes of the compiler's input (its
// options, the encoding of file names, lower case): a compilation under other values is
// another compilation.
const char *const kKeyVariables[] = {
    "JAVA_TOOL_OPTIONS", "JDK_JAVA_OPTIONS", "_JAVA_OPTIONS", "LC_ALL", "LC_CTYPE", "LANG"};

// A descriptor closed when the scope ends (also when memory runs out).
struct Closer {
    int fd;
    ~Closer() {
        if (fd >= 0) ::close(fd);
    }
};

bool isSet(const char *name) {
    const char *value = std::getenv(name);
    return value && *value && std::strcmp(value, "0") != 0;
}

// Creates the directory and its missing parents with mode 0700; true when `path` is then a
// directory that belongs to this user and that nobody else may write to.
bool makeDirectory(const std::string &path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    ::mkdir(path.c_str(), 0700);
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The cache directory, "" when there is none: YOX_CACHE_DIR (absolute), else
// $XDG_CACHE_HOME/yox (absolute), else $HOME/.cache/yox.
std::string cacheDirectory() {
    if (isSet("YOX_NO_CACHE")) return "";
    std::string dir;
    const char *own = std::getenv("YOX_CACHE_DIR");
    const char *xdg = std::getenv("XDG_CACHE_HOME");
    const char *home = std::getenv("HOME");
    if (own && *own) {
        if (own[0] != '/') return "";
        dir = own;
    } else if (xdg && xdg[0] == '/') {
        dir = std::string(xdg) + "/yox";
    } else if (home && home[0] == '/') {
        dir = std::string(home) + "/.cache/yox";
    } else {
        return "";
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return makeDirectory(dir) ? dir : "";
}

std::string workingDirectory() {
    std::vector<char> buf(4096);
    for (;;) {
        if (::getcwd(buf.data(), buf.size())) return buf.data();
        if (errno != ERANGE || buf.size() > (1u << 20)) return "";
        buf.resize(buf.size() * 2);
    }
}

// Adds one field to a key: its length first, so that no two lists of fields give the same
// bytes.
void addField(Sha256 &h, const std::string &field) {
    std::string length = std::to_string(field.size()) + ":";
    h.update(length);
    h.update(field);
}

std::string fileIdentity(const std::string &path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return "";
    char buf[160];
    std::snprintf(buf, sizeof buf, "%llu %llu %lld %lld.%09ld %lld.%09ld",
                  static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
                  static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                  static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
    return buf;
}

// Reads what the descriptor holds, at most `limit` bytes; false on an error or when there is
// more.
bool readAll(int fd, std::size_t limit, std::string &out) {
    out.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (out.size() + static_cast<std::size_t>(n) > limit) return false;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

bool readFile(const std::string &path, std::size_t limit, std::string &out) {
    Closer fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    return fd.fd >= 0 && readAll(fd.fd, limit, out);
}

bool writeAll(int fd, const char *data, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool startsWith(const std::string &s, const char *prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

bool endsWith(const std::string &s, const char *suffix) {
    std::size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// The SHA-256 of a regular file's content, "" when it cannot be read or is no regular file
// (a pipe or a device cannot be read the same way twice).
std::string fileHash(const std::string &path) {
    Closer closer{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    int fd = closer.fd;
    if (fd < 0) return "";
    struct stat st;
    std::string result;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<unsigned long long>(st.st_size) <= kMaxModelFileBytes) {
        Sha256 h;
        char buf[65536];
        std::size_t total = 0;
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || (total += static_cast<std::size_t>(n)) > kMaxModelFileBytes) break;
            if (n == 0) {
                result = h.hexDigest();
                break;
            }
            h.update(buf, static_cast<std::size_t>(n));
        }
    }
    return result;
}

bool hasIliEnding(const char *name) {
    std::size_t n = std::strlen(name);
    if (n < 4) return false;
    const char *e = name + n - 4;
    return e[0] == '.' && (e[1] | 0x20) == 'i' && (e[2] | 0x20) == 'l' && (e[3] | 0x20) == 'i';
}

// The digest of a directory's listing as the compiler takes it (the names of its regular
// files ending in ".ili", each with a NUL, in byte order), "-" when it cannot be listed.
std::string listingHash(const std::string &path) {
    std::unique_ptr<DIR, int (*)(DIR *)> d(::opendir(path.c_str()), ::closedir);
    if (!d) return "-";
    std::vector<std::string> names;
    while (dirent *e = ::readdir(d.get())) {
        if (!hasIliEnding(e->d_name)) continue;
        struct stat st;
        if (::fstatat(::dirfd(d.get()), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
            names.emplace_back(e->d_name);
    }
    d.reset();
    std::sort(names.begin(), names.end());
    Sha256 h;
    for (const std::string &n : names) h.update(n.c_str(), n.size() + 1);
    return h.hexDigest();
}

// A path of the read list with its escapes undone; false when an escape is unknown.
bool unescape(const std::string &text, std::string &path) {
    path.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            path += c;
            continue;
        }
        if (++i == text.size()) return false;
        switch (text[i]) {
        case '\\': path += '\\'; break;
        case 'n': path += '\n'; break;
        case 'r': path += '\r'; break;
        default: return false;
        }
    }
    return true;
}

bool isHexDigest(const std::string &s) {
    return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// True when every file and directory of a read list hashes as it did.
bool readListHolds(const std::string &list) {
    if (!startsWith(list, kReadListMagic) || !endsWith(list, kReadListEnd)) return false;
    std::size_t pos = std::strlen(kReadListMagic), stop = list.size() - std::strlen(kReadListEnd);
    std::string path;
    while (pos < stop) {
        std::size_t end = list.find('\n', pos);
        if (end == std::string::npos || end >= stop) return false;
        std::string line = list.substr(pos, end - pos);
        pos = end + 1;
        std::size_t space = line.find(' ', 2);
        if (line.size() < 4 || line[1] != ' ' || space == std::string::npos) return false;
        std::string hash = line.substr(2, space - 2);
        if (!unescape(line.substr(space + 1), path) || path.empty() || path[0] != '/') return false;
        if (line[0] == 'F') {
            if (!isHexDigest(hash) || fileHash(path) != hash) return false;
        } else if (line[0] == 'D') {
            if ((hash != "-" && !isHexDigest(hash)) || listingHash(path) != hash) return false;
        } else {
            return false;
        }
    }
    return pos == stop;
}

// Reads one "NAME N [M]\n" line of an entry at `pos`; false when it is not there.
bool field(const std::string &entry, std::size_t &pos, const char *name, std::size_t &n,
           std::size_t *m = nullptr) {
    std::size_t end = entry.find('\n', pos);
    std::size_t nameLength = std::strlen(name);
    if (end == std::string::npos || end <= pos + nameLength ||
        entry.compare(pos, nameLength, name) != 0 || entry[pos + nameLength] != ' ')
        return false;
    std::string numbers = entry.substr(pos + nameLength + 1, end - pos - nameLength - 1);
    if (numbers.empty() || numbers.find_first_not_of("0123456789 ") != std::string::npos)
        return false;
    char *rest = nullptr;
    unsigned long long a = std::strtoull(numbers.c_str(), &rest, 10);
    if (m) {
        if (*rest != ' ') return false;
        *m = static_cast<std::size_t>(std::strtoull(rest + 1, &rest, 10));
    }
    if (*rest != '\0' || a > entry.size()) return false;
    n = static_cast<std::size_t>(a);
    pos = end + 1;
    return pos + n <= entry.size();
}

}  // namespace

std::vector<std::string> jvmOptions(const std::string &jar) {
    std::size_t slash = jar.rfind('/');
    std::string archive =
        (slash == std::string::npos ? std::string() : jar.substr(0, slash + 1)) + "qarv.jsa";
    struct stat st;
    if (::stat(archive.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return {"-XX:SharedArchiveFile=" + archive, "-XX:TieredStopAtLevel=1"};
}

CompileCache::CompileCache(const std::string &jar, int argc, const char *const *argv) {
    std::string dir = cacheDirectory();
    if (dir.empty()) return;
    std::string cwd = workingDirectory();
    std::string jarIdentity = fileIdentity(jar);
    if (cwd.empty() || jarIdentity.empty()) return;
    Sha256 h;
    addField(h, kEntryMagic);
    addField(h, jar);
    addField(h, jarIdentity);
    addField(h, cwd);
    for (const char *name : kKeyVariables) {
        const char *value = std::getenv(name);
        addField(h, value ? std::string(name) + "=" + value : std::string(name));
    }
    for (int i = 0; i < argc; ++i)
        if (argv[i]) addField(h, argv[i]);
    key_ = h.hexDigest();
    dir_ = dir;
}

std::string CompileCache::entryPath() const { return dir_ + "/" + key_; }

bool CompileCache::validate(const std::string &entry) {
    // The digest at the end covers the rest: a truncated or damaged entry is not used.
    const std::size_t trailer = 7 + 64 + 1;
    if (entry.size() < trailer || !startsWith(entry, kEntryMagic) ||
        entry.compare(entry.size() - trailer, 7, "sha256 ") != 0 || entry.back() != '\n' ||
        sha256Hex(entry.data(), entry.size() - trailer) !=
            entry.substr(entry.size() - trailer + 7, 64))
        return false;
    std::size_t pos = std::strlen(kEntryMagic), n = 0, dropped = 0;
    if (!field(entry, pos, "read", n)) return false;
    std::string list = entry.substr(pos, n);
    pos += n;
    if (!field(entry, pos, "messages", n, &dropped)) return false;
    messages_ = entry.substr(pos, n);
    droppedLines_ = dropped;
    pos += n;
    if (!field(entry, pos, "model", n) || pos + n != entry.size() - trailer) return false;
    xtf_ = entry.substr(pos, n);
    return readListHolds(list);
}

bool CompileCache::load(int fd) {
    if (!enabled()) return false;
    std::string entry;
    if (!readFile(entryPath(), kMaxEntryBytes, entry) || !validate(entry)) return false;
    if (writeAll(fd, xtf_.data(), xtf_.size())) return true;
    // The compiler writes to the same file: it starts empty again.
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
        // Nothing better to do: the compilation reads what the compiler writes after it.
    }
    return false;
}

char *const *CompileCache::environment() {
    if (!enabled()) return environ;
    if (readList_.name().empty()) {
        if (readList_.create(dir_ + "/.read-XXXXXX", 0600) != 0) return environ;
        readList_.closeDescriptor();  // the compiler writes it
    }
    const std::string own = std::string(kReadListVariable) + "=";
    env_.clear();
    for (char **e = environ; e && *e; ++e)
        if (!startsWith(*e, own.c_str())) env_.emplace_back(*e);
    env_.push_back(own + readList_.name());
    envp_.clear();
    for (std::string &e : env_) envp_.push_back(&e[0]);
    envp_.push_back(nullptr);
    return envp_.data();
}

void CompileCache::store(const std::string &outputFile, const std::string &messages,
                         std::size_t droppedLines) {
    if (!enabled() || readList_.name().empty()) return;
    try {
        std::string list, xtf;
        bool complete = readFile(readList_.name(), kMaxEntryBytes, list) &&
                        startsWith(list, kReadListMagic) && endsWith(list, kReadListEnd);
        readList_.discard();
        if (!complete || !readFile(outputFile, kMaxEntryBytes, xtf)) return;
        std::string entry = kEntryMagic;
        entry += "read " + std::to_string(list.size()) + "\n" + list;
        entry += "messages " + std::to_string(messages.size()) + " " +
                 std::to_string(droppedLines) + "\n" + messages;
        entry += "model " + std::to_string(xtf.size()) + "\n";
        entry += xtf;
        if (entry.size() > kMaxEntryBytes - 80) return;
        entry += "sha256 " + sha256Hex(entry.data(), entry.size()) + "\n";

        // A temporary file that did not take the entry's place goes with `tmp`.
        TempFile tmp;
        if (tmp.create(dir_ + "/.entry-XXXXXX", 0600) == 0 &&
            writeAll(tmp.fd(), entry.data(), entry.size()))
            tmp.commit(entryPath());
    } catch (const std::bad_alloc &) {
        // Keeping the result is worth no failure of the compilation.
    }
}

}  // namespace yox
