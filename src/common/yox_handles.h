// Owning wrappers for the library's handles, shared by the tool and the GDAL bridge: each
// one gives its reference back exactly once (yox_close, yox_releasebasket,
// yox_releaseobject, yox_releaseiterator, yox_streamclose, yox_writerabort), so no return
// path can leak a record.
#ifndef YOX_COMMON_HANDLES_H
#define YOX_COMMON_HANDLES_H

#include <yox.h>

#include <memory>
#include <string>

namespace yoxhandles {

struct CloseFile {
    void operator()(yox_file f) const { yox_close(f); }
};
struct ReleaseBasket {
    void operator()(yox_basket b) const { yox_releasebasket(b); }
};
struct ReleaseObject {
    void operator()(yox_object o) const { yox_releaseobject(o); }
};
struct CloseStream {
    void operator()(yox_stream s) const { yox_streamclose(s); }
};
struct AbortWriter {
    void operator()(yox_writer w) const { yox_writerabort(w); }
};
struct ReleaseIterator {
    void operator()(yox_iterator i) const { yox_releaseiterator(i); }
};

using File = std::unique_ptr<yox_file_, CloseFile>;
using Basket = std::unique_ptr<yox_basket_, ReleaseBasket>;
using Object = std::unique_ptr<yox_object_, ReleaseObject>;
using Iterator = std::unique_ptr<yox_iterator_, ReleaseIterator>;
using Stream = std::unique_ptr<yox_stream_, CloseStream>;
// A writer that is not closed (release() it for yox_writerclose) leaves its target as it was.
using Writer = std::unique_ptr<yox_writer_, AbortWriter>;

// A text result of the library as a string ("" when absent). Texts that live in a
// per-function buffer (yox_getattrname, yox_getattrprim, ...) must be copied this way
// before the same function is called again.
inline std::string text(const char *s) { return s ? s : ""; }

// The first text value of an attribute, "" when absent.
inline std::string attr(yox_object o, const char *name) { return text(yox_getattrvalue(o, name)); }

}  // namespace yoxhandles

#endif
