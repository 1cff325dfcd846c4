// Owning wrappers for the library's handles (each gives its reference back once) and the
// text helpers of the export and the import.
#pragma once

#include <yox.h>

#include <memory>
#include <string>

namespace yoxgdal {

struct CloseFile {
    void operator()(yox_file f) const { yox_close(f); }
};
struct ReleaseBasket {
    void operator()(yox_basket b) const { yox_releasebasket(b); }
};
struct ReleaseObject {
    void operator()(yox_object o) const { yox_releaseobject(o); }
};
struct ReleaseIterator {
    void operator()(yox_iterator i) const { yox_releaseiterator(i); }
};
struct CloseStream {
    void operator()(yox_stream s) const { yox_streamclose(s); }
};
struct AbortWriter {
    void operator()(yox_writer w) const { yox_writerabort(w); }
};

using File = std::unique_ptr<yox_file_, CloseFile>;
using Basket = std::unique_ptr<yox_basket_, ReleaseBasket>;
using Object = std::unique_ptr<yox_object_, ReleaseObject>;
using Iterator = std::unique_ptr<yox_iterator_, ReleaseIterator>;
using Stream = std::unique_ptr<yox_stream_, CloseStream>;
using Writer = std::unique_ptr<yox_writer_, AbortWriter>;

inline std::string text(const char *s) { return s ? s : ""; }
inline std::string attr(yox_object o, const char *name) { return text(yox_getattrvalue(o, name)); }

}  // namespace yoxgdal
