/*
 * Makes a file under a random, unused name and tracks it by two fields: an empty name means there
 * is nothing to unlink, and a descriptor of -1 nothing to close. A successful create sets both,
 * and commit, keep and discard each end that ownership in their own way. Commit has to come before
 * closeDescriptor, because it syncs through the open descriptor.
 */
#include "temp_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <utility>

namespace yox {

namespace {

constexpr std::size_t kRandomChars = 6;  // the "XXXXXX" that ends a pattern

// Fills `out` with random letters and digits.
void fillRandom(char *out, std::size_t n) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[16];
    if (::getrandom(bytes, n, GRND_NONBLOCK) != static_cast<ssize_t>(n)) {
        // Without the kernel's generator: the time, the process and a counter.
        static std::atomic<unsigned long long> counter{0};
        unsigned long long x = static_cast<unsigned long long>(
                                   std::chrono::steady_clock::now().time_since_epoch().count()) ^
                               (static_cast<unsigned long long>(::getpid()) << 40) ^
                               (++counter * 0x9E3779B97F4A7C15ULL);
        for (std::size_t i = 0; i < n; ++i) {
            x ^= x >> 29;
            x *= 0xBF58476D1CE4E5B9ULL;
            bytes[i] = static_cast<unsigned char>(x >> 56);
        }
    }
    // The modulus is 62, without the array's closing zero: byte 61 gives '9' and byte 62 wraps to
    // 'A'.
    for (std::size_t i = 0; i < n; ++i) out[i] = kChars[bytes[i] % (sizeof kChars - 1)];
}

}  // namespace

int aboveStandardDescriptors(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    int err = errno;
    ::close(fd);
    // close may overwrite errno, and the caller needs the value fcntl left.
    errno = err;
    return moved;
}

int TempFile::create(const std::string &pattern, unsigned mode) {
    discard();
    if (pattern.size() < kRandomChars) return EINVAL;
    std::string name = pattern;  // made before the file: nothing can fail once it exists
    const std::size_t random = name.size() - kRandomChars;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fillRandom(&name[random], kRandomChars);
        int fd =
            ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd < 0) {
            // Only a taken name is worth another draw; other errors end the search at once.
            if (errno == EEXIST) continue;
            return errno;
        }
        fd = aboveStandardDescriptors(fd);
        if (fd < 0) {
            int err = errno;
            ::unlink(name.c_str());
            return err;
        }
        fd_ = fd;
        // Swapping allocates nothing, so the new file cannot be left without an owner.
        name_.swap(name);
        return 0;
    }
    return EEXIST;
}

void TempFile::closeDescriptor() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int TempFile::commit(const std::string &target) {
    if (::fsync(fd_) != 0) return errno;
    // The field is -1 before close reports, so a later discard cannot close a reused descriptor
    // number.
    if (::close(std::exchange(fd_, -1)) != 0) return errno;
    if (::rename(name_.c_str(), target.c_str()) != 0) return errno;
    // With the name emptied, the destructor unlinks nothing.
    name_.clear();
    return 0;
}

std::string TempFile::keep() noexcept {
    closeDescriptor();
    std::string kept;
    kept.swap(name_);
    return kept;
}

void TempFile::discard() noexcept {
    closeDescriptor();
    if (!name_.empty()) ::unlink(name_.c_str());
    name_.clear();
}

}  // namespace yox
