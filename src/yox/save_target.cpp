#include "save_target.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <utility>

namespace yox {

namespace {

constexpr std::size_t kNameMax = 255;      // bytes of one file name on the usual file systems
const char *const kTempInfix = ".yox-";
constexpr std::size_t kRandomChars = 6;


// Fills `out` with random letters and digits.
void fillRandom(char *out, std::size_t n) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[16];
    if (::getrandom(bytes, n, GRND_NONBLOCK) != static_cast<ssize_t>(n)) {
        // Without the kernel's generator: the time, the process and a counter.
        static std::atomic<unsigned long long> counter{0};
        unsigned long long x =
            static_cast<unsigned long long>(
                std::chrono::steady_clock::now().time_since_epoch().count()) ^
            (static_cast<unsigned long long>(::getpid()) << 40) ^ (++counter * 0x9E3779B97F4A7C15ULL);
        for (std::size_t i = 0; i < n; ++i) {
            x ^= x >> 29;
            x *= 0xBF58476D1CE4E5B9ULL;
            bytes[i] = static_cast<unsigned char>(x >> 56);
        }
    }
    for (std::size_t i = 0; i < n; ++i) out[i] = kChars[bytes[i] % (sizeof kChars - 1)];
}

// Writes all of [p, p + n) at `offset`. Returns 0 or an errno value.
int writeAllAt(int fd, const char *p, std::size_t n, off_t offset) {
    while (n > 0) {
        ssize_t w = ::pwrite(fd, p, n, offset);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
        offset += w;
    }
    return 0;
}

void closeQuietly(int &fd) noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

std::string tempPattern(const std::string &target) {
    const std::size_t slash = target.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::string base = target.substr(start);
    const std::size_t room = kNameMax - 1 - std::char_traits<char>::length(kTempInfix) - kRandomChars;
    if (base.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
        base.resize(cut);  // not inside a UTF-8 sequence
    }
    return target.substr(0, start) + "." + base + kTempInfix + std::string(kRandomChars, 'X');
}

SaveTarget::~SaveTarget() {
    closeQuietly(targetFd_);
    removeTemp();
}

int SaveTarget::open(const std::string &path) {
    target_ = path;
    struct stat st;
    exists_ = ::lstat(target_.c_str(), &st) == 0;
    if (exists_ && S_ISLNK(st.st_mode)) {
        if (char *real = ::realpath(target_.c_str(), nullptr)) {
            target_ = real;
            std::free(real);
            exists_ = ::stat(target_.c_str(), &st) == 0;
        }
    }
    inPlace_ = exists_ && !S_ISREG(st.st_mode);
    if (inPlace_) {
        fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
        return fd_ < 0 ? errno : 0;
    }
    if (exists_) {
        mode_ = st.st_mode & 07777;
        uid_ = st.st_uid;
        gid_ = st.st_gid;
        // A target the caller may not write is refused, as writing it in place would be.
        if (st.st_nlink > 1) {
            targetFd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (targetFd_ < 0) return errno;
        } else if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
            return errno;
        }
    }
    return createTemp();
}

// Creates the temporary file exclusively: mode 0600 while it replaces an existing file
// (whose bits it takes at the end), else the usual mode of a new file (0666 less the
// umask, or the directory's default access list).
int SaveTarget::createTemp() {
    std::string name = tempPattern(target_);
    const std::size_t random = name.size() - kRandomChars;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fillRandom(&name[random], kRandomChars);
        int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, exists_ ? 0600 : 0666);
        if (fd >= 0) {
            fd_ = fd;
            temp_.swap(name);  // cannot fail: the file is removed whatever comes
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

int SaveTarget::commit() {
    if (inPlace_) return ::close(std::exchange(fd_, -1)) != 0 ? errno : 0;
    if (targetFd_ >= 0) return copyIntoTarget();
    if (exists_) {
        // Owner and group before the bits: a change of owner clears set-user-ID bits.
        struct stat st;
        if (::fstat(fd_, &st) == 0 && (st.st_uid != uid_ || st.st_gid != gid_)) {
            // Only a privileged process may give a file away; the group alone may still be
            // one the process belongs to. Either way the save goes on.
            if (::fchown(fd_, uid_, gid_) != 0 && st.st_gid != gid_) ::fchown(fd_, -1, gid_);
        }
        if (::fchmod(fd_, mode_) != 0) return errno;
    }
    if (::fsync(fd_) != 0) return errno;
    if (::close(std::exchange(fd_, -1)) != 0) return errno;
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return errno;
    temp_.clear();
    return 0;
}

// A target with other hard links keeps them: the finished, synced temporary file is copied
// into it. Space is reserved first, so that the copy does not run out of it part way.
int SaveTarget::copyIntoTarget() {
    if (::fsync(fd_) != 0) return errno;
    struct stat st;
    if (::fstat(fd_, &st) != 0) return errno;
    const off_t size = st.st_size;
    if (size > 0 && ::fallocate(targetFd_, FALLOC_FL_KEEP_SIZE, 0, size) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
    bool touched = false;
    auto failed = [&](int err) {
        if (touched) kept_ = std::exchange(temp_, std::string());  // the only whole copy now
        return err;
    };
    char buf[1 << 16];
    for (off_t offset = 0; offset < size;) {
        ssize_t n = ::pread(fd_, buf, sizeof buf, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return failed(n < 0 ? errno : EIO);
        touched = true;
        if (int err = writeAllAt(targetFd_, buf, static_cast<std::size_t>(n), offset))
            return failed(err);
        offset += n;
    }
    touched = true;
    if (::ftruncate(targetFd_, size) != 0) return failed(errno);
    if (::fsync(targetFd_) != 0) return failed(errno);
    if (::close(std::exchange(targetFd_, -1)) != 0) return failed(errno);
    removeTemp();
    return 0;
}

void SaveTarget::removeTemp() noexcept {
    closeQuietly(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

}  // namespace yox
