// Where a save writes: the file-system side of saving a file.
//
// The new content goes to a temporary file ".NAME.yox-XXXXXX" beside the target NAME
// (XXXXXX: six random letters and digits) and replaces the target only when all of it was
// written and synced. The target keeps what the file system gives it:
//  - a target the caller may not write is refused, as writing it in place would be;
//  - its permission bits, and its owner and group where the process may set them;
//  - a symbolic link stays a link (the file it points to gets the new content);
//  - a file with other hard links keeps them: the finished temporary file is copied
//    into it in place (after space for it was reserved) and then removed;
//  - a device or pipe (say /dev/stdout) is written in place: it cannot be replaced.
#pragma once

#include "temp_file.h"

#include <string>

namespace yox {

// The name of the temporary file of a save of `target` (the pattern, with "XXXXXX" for
// the random part): ".NAME.yox-XXXXXX" in the target's directory, NAME shortened to its
// first 243 bytes (whole UTF-8 characters) so that the name fits in 255 bytes.
std::string tempPattern(const std::string &target);

class SaveTarget {
public:
    SaveTarget() = default;
    SaveTarget(const SaveTarget &) = delete;
    SaveTarget &operator=(const SaveTarget &) = delete;
    // Removes the temporary file unless commit() succeeded.
    ~SaveTarget();

    // Prepares writing `path`. Returns 0, or the errno value why it cannot be written.
    int open(const std::string &path);
    // The descriptor the new content is written to (valid after a successful open).
    int fd() const noexcept { return inPlace_ ? directFd_ : temp_.fd(); }
    // Puts the written content in place of the target. Returns 0 or an errno value; on
    // failure the target is as it was, except when copying into a target with other hard
    // links fails part way: then the temporary file, holding the whole new content, is
    // kept (see keptTemp()).
    int commit();
    // The temporary file kept by a commit that failed part way, else empty.
    const std::string &keptTemp() const noexcept { return kept_; }

private:
    int copyIntoTarget();

    std::string target_;  // the file that gets the content (symbolic links resolved)
    TempFile temp_;       // the new content, unless it is written in place
    std::string kept_;
    int directFd_ = -1;  // the target, open for writing in place (a device or pipe)
    int targetFd_ = -1;  // the target, open for writing (a file with other hard links)
    bool exists_ = false;
    bool inPlace_ = false;  // a device or pipe: written directly
    unsigned mode_ = 0;
    unsigned uid_ = 0, gid_ = 0;
};

}  // namespace yox
