#include "save_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

namespace yox {

namespace {

constexpr std::size_t kNameMax = 255;  // bytes of one file name on the usual file systems
const char *const kTempInfix = ".yox-";
constexpr std::size_t kRandomChars = 6;  // the random part of a temporary file's name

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
    const std::size_t room =
        kNameMax - 1 - std::char_traits<char>::length(kTempInfix) - kRandomChars;
    if (base.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
        base.resize(cut);  // not inside a UTF-8 sequence
    }
    return target.substr(0, start) + "." + base + kTempInfix + std::string(kRandomChars, 'X');
}

SaveTarget::~SaveTarget() {
    closeQuietly(targetFd_);
    closeQuietly(directFd_);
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
        directFd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
        return directFd_ < 0 ? errno : 0;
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
    // The temporary file has mode 0600 while it replaces an existing file (whose bits it
    // takes at the end), else the usual mode of a new file (0666 less the umask, or the
    // directory's default access list).
    return temp_.create(tempPattern(target_), exists_ ? 0600 : 0666);
}

int SaveTarget::commit() {
    if (inPlace_) return ::close(std::exchange(directFd_, -1)) != 0 ? errno : 0;
    if (targetFd_ >= 0) return copyIntoTarget();
    if (exists_) {
        // Owner and group before the bits: a change of owner clears set-user-ID bits.
        const int fd = temp_.fd();
        struct stat st;
        if (::fstat(fd, &st) == 0 && (st.st_uid != uid_ || st.st_gid != gid_)) {
            // Only a privileged process may give a file away; the group alone may still be
            // one the process belongs to. Either way the save goes on.
            if (::fchown(fd, uid_, gid_) != 0 && st.st_gid != gid_) ::fchown(fd, -1, gid_);
        }
        if (::fchmod(fd, mode_) != 0) return errno;
    }
    return temp_.commit(target_);
}

// A target with other hard links keeps them: the finished, synced temporary file is copied
// into it. Space is reserved first, so that the copy does not run out of it part way.
int SaveTarget::copyIntoTarget() {
    const int fd = temp_.fd();
    if (::fsync(fd) != 0) return errno;
    struct stat st;
    if (::fstat(fd, &st) != 0) return errno;
    const off_t size = st.st_size;
    if (size > 0 && ::fallocate(targetFd_, FALLOC_FL_KEEP_SIZE, 0, size) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
    bool touched = false;
    auto failed = [&](int err) {
        if (touched) kept_ = temp_.keep();  // the only whole copy now
        return err;
    };
    char buf[1 << 16];
    for (off_t offset = 0; offset < size;) {
        ssize_t n = ::pread(fd, buf, sizeof buf, offset);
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
    temp_.discard();
    return 0;
}

}  // namespace yox
