#include "files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace yoxtool {

namespace {

// Why `path` cannot be read as a file, or "" when it can.
std::string unreadableReason(const std::string &path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (::access(path.c_str(), R_OK) != 0) return std::strerror(errno);
    return "";
}

}  // namespace

File readTransferFile(const std::string &path, Problems &problems) {
    problems.about(path);
    const int before = problems.count();
    File file;
    {
        Progress progress("reading", path);
        file.reset(yox_open(path.c_str(), 0, nullptr));
    }
    const std::string reason = unreadableReason(path);
    if (!reason.empty()) {
        // The library reports a missing file itself; say why only when it did not.
        if (problems.count() == before) yox_issueerr(("cannot read the file: " + reason).c_str());
        return File();
    }
    return file;
}

bool saveTransferFile(yox_file file, const std::string &path, Problems &problems) {
    problems.about(path);
    const int before = problems.count();
    int result;
    {
        Progress progress("writing", path);
        result = yox_save(file);
    }
    if (result == YOX_OK) return true;
    if (problems.count() == before) {
        yox_issueerr(result == YOX_ERR_NOMODEL ? "not written: the file has no model"
                                               : "not written: the file cannot be written");
    }
    return false;
}

Basket compileModels(const std::vector<std::string> &args, Problems &problems) {
    problems.about("");
    std::vector<const char *> argv;
    for (const std::string &a : args) argv.push_back(a.c_str());
    return Basket(yox_compileIli(static_cast<int>(argv.size()), argv.data()));
}

}  // namespace yoxtool
