/*
 * Hands out the baskets of a file or the objects of a basket one at a time. The constructor fixes
 * which of the two an iterator walks, and the other kind's step function then gives nothing. The
 * iterator keeps a position, not a pointer into the list, and advances it only past an element
 * that exists, so a call made after the end can succeed once the list has grown.
 */
#include "iterator.h"

#include "boundary.h"
#include "file.h"

namespace yox {

yox_iterator::yox_iterator(yox_file *file) : kind_(0), file_(file) {}
yox_iterator::yox_iterator(yox_basket *basket) : kind_(1), basket_(basket) {}
yox_iterator::~yox_iterator() = default;

yox_ptr<yox_basket> yox_iterator::nextBasket() {
    if (kind_ != 0 || !file_) return {};
    auto pos = static_cast<std::size_t>(basketPos_);
    // A file that was read may have more baskets to come, so they are asked for once the present
    // ones are used up. The next line counts afresh, since the read may bring none.
    if (pos == file_->basketCount() && file_->wasRead()) file_->readMoreBaskets();
    if (pos >= file_->basketCount()) return {};
    ++basketPos_;
    return yox_ptr<yox_basket>(file_->peekBasket(pos));
}

yox_ptr<yox_object> yox_iterator::nextObject() {
    if (kind_ != 1 || !basket_) return {};
    if (objectPos_ >= basket_->getObjectCount()) return {};
    return basket_->getObject(objectPos_++);
}

}  // namespace yox

using namespace yox;

extern "C" {

::yox_iterator yox_iteratorbasket(::yox_file h) {
    return guarded<::yox_iterator>(nullptr, [&]() -> ::yox_iterator {
        return rec(h) ? ownedHandle(new yox::yox_iterator(rec(h))) : nullptr;
    });
}

::yox_iterator yox_iteratorobject(::yox_basket h) {
    return guarded<::yox_iterator>(nullptr, [&]() -> ::yox_iterator {
        return rec(h) ? ownedHandle(new yox::yox_iterator(rec(h))) : nullptr;
    });
}

::yox_object yox_nextobject(::yox_iterator h) {
    return guarded<::yox_object>(nullptr, [&]() -> ::yox_object {
        return rec(h) ? ownedHandle(rec(h)->nextObject()) : nullptr;
    });
}

::yox_basket yox_nextbasket(::yox_iterator h) {
    return guarded<::yox_basket>(nullptr, [&]() -> ::yox_basket {
        return rec(h) ? ownedHandle(rec(h)->nextBasket()) : nullptr;
    });
}

int yox_releaseiterator(::yox_iterator h) {
    return guarded(0, [&] {
        release(rec(h));
        return 0;
    });
}

}  // extern "C"
