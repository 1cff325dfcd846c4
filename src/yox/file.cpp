/*
 * Gives C callers the baskets, the model and the header texts of a transfer file held in memory.
 * The functions turn the handle into its record with rec and work inside guarded or through
 * recordText. Baskets are handed out through ownedHandle, and header texts are set through the
 * record's import functions.
 */
#include "file.h"

#include "boundary.h"
#include "iterator.h"

using namespace yox;

extern "C" {

void yox_close(::yox_file h) {
    guarded([&] { release(rec(h)); });
}

::yox_basket yox_getmodel(::yox_file h) {
    return guarded<::yox_basket>(nullptr, [&]() -> ::yox_basket {
        return rec(h) ? ownedHandle(rec(h)->getModel()) : nullptr;
    });
}

void yox_setmodel(::yox_file h, ::yox_basket model) {
    guarded([&] {
        if (rec(h)) rec(h)->setModel(rec(model));
    });
}

::yox_basket yox_getbasket(::yox_file h, const char *oid) {
    return guarded<::yox_basket>(nullptr, [&]() -> ::yox_basket {
        yox::yox_file *f = rec(h);
        if (!f) return nullptr;
        Imported key(oid);
        // Searches in file order, so of several baskets with the same OID the first is returned.
        // The key is converted once, before the loop.
        for (std::size_t i = 0; i < f->basketCount(); ++i)
            if (textEquals(f->peekBasket(i)->getOid(), key.get()))
                return ownedHandle(f->peekBasket(i));
        return nullptr;
    });
}

::yox_basket yox_newbasket(::yox_file h) {
    return guarded<::yox_basket>(nullptr, [&]() -> ::yox_basket {
        if (!rec(h)) return nullptr;
        // b keeps a reference while the file takes its own, so the basket stays alive until the
        // caller's handle is made.
        yox_ptr<yox::yox_basket> b(new yox::yox_basket());
        rec(h)->addBasket(b.get());
        return ownedHandle(b);
    });
}

const char *yox_getheadversion(::yox_file h) { return recordText(h, &yox::yox_file::getVersion); }

const char *yox_getheadsender(::yox_file h) { return recordText(h, &yox::yox_file::getSender); }

void yox_setheadsender(::yox_file h, const char *s) {
    guarded([&] {
        if (rec(h)) rec(h)->importSender(s);
    });
}

const char *yox_getheadcomment(::yox_file h) { return recordText(h, &yox::yox_file::getComment); }

void yox_setheadcomment(::yox_file h, const char *s) {
    guarded([&] {
        if (rec(h)) rec(h)->importComment(s);
    });
}

}  // extern "C"
