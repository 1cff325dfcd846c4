// Opening and saving transfer files.
#include "file.h"
#include "guard.h"
#include "writer.h"

#include <string>

using yox::guarded;
using yox::handle;
using yox::rec;
using yox::yox_ptr;

extern "C" {

::yox_file yox_open(const char *filename, int flags, const char *model) {
    return guarded<::yox_file>(nullptr, [&]() -> ::yox_file {
        if (!filename) return nullptr;
        yox_ptr<yox::yox_file> file(new yox::yox_file());
        file->setFilename(filename);
        if (yox_fileexists(filename)) {
            if (!(flags & YOX_OPEN_SKIP_READ)) file->read(model);
        } else if (!(flags & YOX_OPEN_ALLOW_MISSING)) {
            yox_issueerr((std::string("File '") + filename + "' doesn't exist").c_str());
            return nullptr;
        }
        return handle(file.detach());
    });
}

int yox_getreadresult(::yox_file h) {
    return guarded(YOX_ERR_READ, [&] { return rec(h) ? rec(h)->readResult() : YOX_ERR_READ; });
}

int yox_save(::yox_file h) {
    return guarded(YOX_ERR_WRITE, [&] {
        if (!rec(h)) return YOX_ERR_WRITE;
        return yox::saveFile(*rec(h));
    });
}

}  // extern "C"
