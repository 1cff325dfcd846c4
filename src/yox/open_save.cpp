// Opening and saving transfer files.
//
// Memory that runs out while a file is read or saved fails the call with a report made
// from memory set aside for it; so does an error report that could not be made meanwhile,
// since the caller would otherwise miss a problem. A half-read file is dropped before the
// report; a failed save leaves the old file as it was.
#include "boundary.h"
#include "errors.h"
#include "file.h"
#include "memory.h"
#include "writer.h"

#include <string>

using namespace yox;

namespace {

// The file record for `filename`, read unless the flags say otherwise; empty when the
// path does not exist (reported unless allowed).
yox_ptr<yox::yox_file> openFile(const char *filename, int flags, const char *model) {
    yox_ptr<yox::yox_file> file(new yox::yox_file());
    file->setFilename(filename);
    if (yox_fileexists(filename)) {
        if (!(flags & YOX_OPEN_SKIP_READ)) file->read(model);
    } else if (!(flags & YOX_OPEN_ALLOW_MISSING)) {
        issueError(std::string("File '") + filename + "' doesn't exist");
        return yox_ptr<yox::yox_file>();
    }
    return file;
}

}  // namespace

extern "C" {

::yox_file yox_open(const char *filename, int flags, const char *model) {
    return guarded<::yox_file>(nullptr, [&]() -> ::yox_file {
        if (!filename) return nullptr;
        yox_ptr<yox::yox_file> file;
        if (withinMemory([&] { file = openFile(filename, flags, model); }))
            return ownedHandle(file);
        file = nullptr;  // a half-read file goes before the report
        reportOutOfMemory("reading", filename);
        return nullptr;
    });
}

int yox_getreadresult(::yox_file h) {
    return guarded(YOX_ERR_READ, [&] { return rec(h) ? rec(h)->readResult() : YOX_ERR_READ; });
}

int yox_save(::yox_file h) {
    return guarded(YOX_ERR_WRITE, [&] {
        if (!rec(h)) return YOX_ERR_WRITE;
        int rc = YOX_ERR_WRITE;
        if (withinMemory([&] { rc = saveFile(*rec(h)); })) return rc;
        reportOutOfMemory("saving", rec(h)->getFilename().c_str());
        return rc != YOX_OK ? rc : YOX_ERR_WRITE;
    });
}

int yox_saveas(::yox_file h, const char *path) {
    return guarded(YOX_ERR_WRITE, [&] {
        yox::yox_file *f = rec(h);
        if (!f || !path) return YOX_ERR_WRITE;
        // The file is written under the other name; its own path comes back whatever
        // happens.
        struct OwnPath {
            yox::yox_file &file;
            std::string path;
            ~OwnPath() { file.setFilename(path.c_str()); }
        } own{*f, f->getFilename()};
        f->setFilename(path);
        int rc = YOX_ERR_WRITE;
        if (withinMemory([&] { rc = saveFile(*f); })) return rc;
        reportOutOfMemory("saving", path);
        return rc != YOX_OK ? rc : YOX_ERR_WRITE;
    });
}

}  // extern "C"
