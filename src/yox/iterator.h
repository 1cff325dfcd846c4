// yox_iterator: walks the baskets of a file or the objects of a basket, reading the
// list's length at every step, so elements appended while it walks are delivered too.
#pragma once

#include "basket.h"
#include "ptr.h"

namespace yox {

class yox_file;

class yox_iterator {
public:
    explicit yox_iterator(yox_file *file);
    explicit yox_iterator(yox_basket *basket);
    yox_iterator(const yox_iterator &) = delete;
    yox_iterator &operator=(const yox_iterator &) = delete;
    ~yox_iterator();

    RefCount refcount{0};

    // nullptr at the end (and for an iterator of the other kind).
    yox_ptr<yox_basket> nextBasket();
    yox_ptr<yox_object> nextObject();

private:
    int kind_;  // 0: baskets of a file, 1: objects of a basket
    yox_ptr<yox_file> file_;
    int basketPos_ = 0;
    yox_ptr<yox_basket> basket_;
    int objectPos_ = 0;
};

}  // namespace yox
