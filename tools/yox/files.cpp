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
    const long before = problems.count();
    File file;
    {
        Progress progress("reading", path);
        file.reset(yox_open(path.c_str(), 0, nullptr));
    }
    const std::string reason = unreadableReason(path);
    const bool whole = reason.empty() && file && yox_getreadresult(file.get()) == YOX_OK;
    // The library reports a missing file, a refused one and what stopped reading itself;
    // say why only when it did not.
    if (!whole && problems.count() == before) {
        if (!reason.empty()) {
            problems.note("cannot read the file: " + reason);
        } else {
            problems.note(file ? "the file was not read in full" : "cannot read the file");
        }
    }
    problems.report();
    return whole ? std::move(file) : File();
}

bool streamTransferFile(const std::string &path, Problems &problems,
                        const std::function<void(yox_stream)> &header,
                        const std::function<bool(yox_basket)> &basket,
                        const std::function<bool(yox_object)> &object) {
    long reported = 0;  // problems of the reading itself
    // Runs a call of the stream with the problems it reports held as the reading's.
    auto reading = [&](auto call) {
        problems.about(path);
        problems.group(0);
        const long before = problems.count();
        auto result = call();
        reported += problems.count() - before;
        return result;
    };
    Stream stream(reading([&] { return yox_streamopen(path.c_str()); }));
    bool stopped = false;
    bool headerGiven = false;
    while (!stopped) {
        Basket b(reading([&] { return yox_streamnextbasket(stream.get()); }));
        if (!b) break;
        if (!headerGiven) {
            headerGiven = true;
            header(stream.get());
        }
        if (!basket(b.get())) {
            stopped = true;
            break;
        }
        while (Object o{reading([&] { return yox_streamnext(stream.get()); })}) {
            if (!object(o.get())) {
                stopped = true;
                break;
            }
        }
    }
    if (!headerGiven && !stopped) header(stream.get());
    problems.about(path);
    problems.group(0);
    const std::string reason = unreadableReason(path);
    const bool whole =
        !stopped && reason.empty() && stream && yox_streamreadresult(stream.get()) == YOX_OK;
    // The library reports a missing file, a refused one and what stopped reading itself;
    // say why only when it did not.
    if (!whole && !stopped && reported == 0) {
        if (!reason.empty()) {
            problems.note("cannot read the file: " + reason);
        } else {
            problems.note(stream ? "the file was not read in full" : "cannot read the file");
        }
    }
    return whole;
}

bool saveTransferFile(yox_file file, const std::string &path, Problems &problems) {
    problems.about(path);
    const long before = problems.count();
    int result;
    {
        Progress progress("writing", path);
        result = yox_save(file);
    }
    if (result != YOX_OK && problems.count() == before) {
        problems.note(result == YOX_ERR_NOMODEL ? "not written: the file has no model"
                                                : "not written: the file cannot be written");
    }
    problems.report();
    return result == YOX_OK;
}

Basket compileModels(const std::vector<std::string> &args, Problems &problems, bool report) {
    problems.about("");
    std::vector<const char *> argv;
    for (const std::string &a : args) argv.push_back(a.c_str());
    Basket model(yox_compileIli(static_cast<int>(argv.size()), argv.data()));
    if (report) problems.report();
    return model;
}

}  // namespace yoxtool
