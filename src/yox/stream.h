// Streaming: a transfer file read one object at a time and one written one object at a
// time, so that memory holds the object at hand, not the file.
#pragma once

#include "basket.h"
#include "file.h"
#include "object.h"
#include "ptr.h"
#include "reader.h"
#include "writer.h"

#include <deque>
#include <memory>

namespace yox {

// A file being read: the reader hands each basket and object to the stream, which keeps
// it until the caller takes it (at most one basket start ahead of the caller) and then
// forgets it. The header texts and the read result live in a file record without baskets.
class yox_stream : public ReadSink {
public:
    explicit yox_stream(const char *filename);
    ~yox_stream() override;

    // The next basket (without objects), skipping what the caller did not take of the
    // current one; empty at the end.
    yox_ptr<yox_basket> nextBasket();
    // The next object of the current basket; empty at its end.
    yox_ptr<yox_object> nextObject();
    const yox_ptr<yox_basket> &currentBasket() const noexcept { return current_; }
    yox_file &file() noexcept { return *file_; }

    void basketStarted(yox_basket *basket) override;
    void objectRead(yox_object *object) override;

private:
    struct Event {
        yox_ptr<yox_basket> basket;  // a basket start, or else
        yox_ptr<yox_object> object;  // an object of the current basket
    };
    // Reads on until an event is queued or the parse is over. False at the end.
    bool fill();
    // Memory ran out or a report was lost: reported, and the parse is given up.
    void fail() noexcept;
    template <class F>
    auto step(F &&f) -> decltype(f());

    yox_ptr<yox_file> file_;
    std::deque<Event> queue_;
    yox_ptr<yox_basket> current_;
    std::unique_ptr<ReadDriver> driver_;  // last: it goes first, while what it feeds is there
};

// A file being written: the header record (path, texts, model) and the writer.
class yox_writer {
public:
    yox_writer(const char *filename, yox_basket *model, const char *sender, const char *comment);
    // The header from a file record (its format, version, sender, comment and models).
    yox_writer(const char *filename, yox_basket *model, const yox_file &header);
    ~yox_writer();

    // YOX_OK, or YOX_ERR_WRITE / YOX_ERR_NOMODEL (reported).
    int open();
    int basket(const yox_basket &b);
    int object(const yox_object &o);
    int close();

private:
    template <class F>
    int step(F &&f);

    yox_ptr<yox_file> file_;
    std::unique_ptr<StreamWriter> writer_;
    bool failed_ = false;
    unsigned long lost_ = 0;
};

}  // namespace yox
