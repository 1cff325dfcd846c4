// A temporary file: a new file under a unique name that either takes the place of another
// file (commit) or is removed when its scope ends. A save writes the new content into one
// beside the target; the model compilation gives one to the compiler as its output.
#pragma once

#include <string>

namespace yox {

class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    // Removes the file unless it was committed or kept.
    ~TempFile() { discard(); }

    // Creates the file from `pattern`, whose last six characters "XXXXXX" become random
    // letters and digits. It is created exclusively (an existing file is never opened),
    // with the permission bits `mode` less the umask, open for reading and writing on a
    // descriptor above the standard ones (so that nothing meant for standard output or
    // error can land in it) that is closed on exec. Returns 0 or an errno value.
    int create(const std::string &pattern, unsigned mode);

    // The file's name while there is one, else empty.
    const std::string &name() const noexcept { return name_; }
    // The descriptor, -1 once it is closed.
    int fd() const noexcept { return fd_; }
    // Closes the descriptor; the file stays until the scope ends.
    void closeDescriptor() noexcept;

    // Syncs the file to disk, closes it and renames it to `target`. Returns 0 or an errno
    // value; after a failure the file is still removed when the scope ends.
    int commit(const std::string &target);
    // Closes the file and gives it up: it stays where it is. Returns its name.
    std::string keep() noexcept;
    // Closes and removes the file now.
    void discard() noexcept;

private:
    std::string name_;
    int fd_ = -1;
};

// Moves a descriptor above the standard ones (a caller may have closed them), keeping it
// closed on exec. Returns the descriptor to use, or -1 (errno tells why).
int aboveStandardDescriptors(int fd);

}  // namespace yox
