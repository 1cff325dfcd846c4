// The process-wide tag registry: every name the object model deals in (class, topic,
// attribute and element names) becomes a small integer id, handed out 1, 2, 3, ... in
// order of first registration. 0 means "no tag". Names compare by id.
//
// Safe to use from several threads: finding a known name takes no lock, registering a
// new one takes a mutex. Open and clear are called only by yox_init and yox_end.
#pragma once

#include <xercesc/util/XercesDefs.hpp>

namespace yox {

struct yox_tags {
    // Opens the registry (yox_init); until then every name gives 0.
    static void open() noexcept;
    // Finds or registers a name and returns its id; 0 for nullptr (or before yox_init).
    static int getId(const char *utf8Name);
    static int getId(const XMLCh *name);
    // The registry's text for an id; nullptr for 0 or an id it never gave.
    static const XMLCh *getName(int id);
    // The same as UTF-8, made at registration and kept for the life of the registry.
    static const char *getNameUtf8(int id);
    // Destroys the registry (yox_end); after the next open it counts from 1 again.
    static void clear() noexcept;
    // Changes at every clear, so that kept ids can tell that they are void.
    static unsigned generation() noexcept;
};

}  // namespace yox
