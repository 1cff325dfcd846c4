// The streaming reader and writer and their interface functions.
//
// Memory that runs out, or an error report that could not be made, stops a stream the
// way it fails yox_open and yox_save: "out of memory while reading 'PATH'" ("... saving
// ...") is reported from memory set aside for it; a reading stream then ends with
// YOX_ERR_READ, a writer leaves the target as it was.
#include "stream.h"

#include "boundary.h"
#include "errors.h"
#include "memory.h"
#include "tags.h"
#include "text.h"

#include <xercesc/util/OutOfMemoryException.hpp>

#include <new>
#include <string>

namespace yox {

// The driver gets the file record and this stream as its sink, so whatever it parses comes back
// through basketStarted() and objectRead().
yox_stream::yox_stream(const char *filename) : file_(new yox_file()) {
    file_->setFilename(filename);
    driver_ = std::make_unique<ReadDriver>(*file_, this);
}

yox_stream::~yox_stream() = default;

// Each event fills just one of its two pointers, and the queue keeps them in the order they
// arrive. nextBasket() and nextObject() tell the kinds apart by which pointer is set.
void yox_stream::basketStarted(yox_basket *basket) { queue_.push_back({basket, {}}); }
void yox_stream::objectRead(yox_object *object) { queue_.push_back({{}, object}); }

// Without a driver and with an empty queue, fill() returns false from now on, so later calls find
// the end instead of resuming the parse. step() calls this only after its f has returned or been
// unwound, so the driver is not destroyed while it is running.
void yox_stream::fail() noexcept {
    queue_.clear();
    current_ = yox_ptr<yox_basket>();
    driver_.reset();
    file_->markRead(YOX_ERR_READ);
    reportOutOfMemory("reading", file_->getFilename().c_str());
}

// Runs f, a part of the parse; memory that runs out or a lost report gives up the parse.
template <class F>
auto yox_stream::step(F &&f) -> decltype(f()) {
    // A lost report throws nothing here, so it is noticed by the counter: if it reads 3 before f
    // and 4 after, the result of f is dropped and the parse is given up. Exceptions other than the
    // two caught below pass through to the caller.
    const unsigned long lost = lostReports();
    try {
        auto r = f();
        if (lostReports() == lost) return r;
    } catch (const std::bad_alloc &) {
    } catch (const xercesc::OutOfMemoryException &) {
    }
    fail();
    // An empty pointer, the same as at a normal end; only the read result, set by fail(), tells
    // the two apart.
    return {};
}

bool yox_stream::fill() {
    // One step of the driver may queue nothing, so it is repeated until an event is there or the
    // driver has no more to do.
    while (queue_.empty() && driver_ && driver_->step()) {
    }
    // Events may still be queued when the driver goes; later calls hand them out without it.
    if (driver_ && driver_->over()) driver_.reset();  // the parser's memory goes now
    return !queue_.empty();
}

yox_ptr<yox_basket> yox_stream::nextBasket() {
    return step([&] {
        // Object events met before the next basket start are taken off and dropped. With object,
        // object, basket in the queue, the first two are discarded and the third becomes current_.
        while (fill()) {
            Event e = std::move(queue_.front());
            queue_.pop_front();
            if (e.basket) {
                current_ = e.basket;
                return current_;
            }
        }
        // With no current basket, nextObject() returns empty at once.
        current_ = yox_ptr<yox_basket>();
        return yox_ptr<yox_basket>();
    });
}

yox_ptr<yox_object> yox_stream::nextObject() {
    return step([&] {
        // fill() has to come before front(), which must not be called on an empty queue. A basket
        // start at the front ends the current basket and stays queued for nextBasket(). Before the
        // first nextBasket() there is no current basket, so nothing is read.
        if (!current_ || !fill() || !queue_.front().object) return yox_ptr<yox_object>();
        yox_ptr<yox_object> o = std::move(queue_.front().object);
        queue_.pop_front();
        return o;
    });
}

// ---------------------------------------------------------------------------------------

yox_writer::yox_writer(const char *filename, yox_basket *model, const char *sender,
                       const char *comment)
    : file_(new yox_file()) {
    file_->setFilename(filename);
    file_->setModel(model);
    file_->importSender(sender);
    file_->importComment(comment);
}

yox_writer::yox_writer(const char *filename, yox_basket *model, const yox_file &header)
    : file_(new yox_file()) {
    file_->setFilename(filename);
    file_->setModel(model);
    file_->copyHeader(header);
}

yox_writer::~yox_writer() = default;

// Runs f, a part of the writing; memory that runs out or a lost report fails the writer.
template <class F>
int yox_writer::step(F &&f) {
    // Failure is final: once failed_ is set, or when there is no open writer, each call returns
    // YOX_ERR_WRITE without running f or reporting again.
    if (failed_ || !writer_) return YOX_ERR_WRITE;
    try {
        const int rc = f();
        // Compared with the count taken in open(), not one taken at the start of this call as the
        // reading stream does, so a report lost between two calls fails the writer as well.
        if (lostReports() == lost_) return rc;
    } catch (const std::bad_alloc &) {
    } catch (const xercesc::OutOfMemoryException &) {
    }
    failed_ = true;
    writer_.reset();  // removes the temporary file
    reportOutOfMemory("saving", file_->getFilename().c_str());
    return YOX_ERR_WRITE;
}

int yox_writer::open() {
    // Taken before the first step(), which compares against it.
    lost_ = lostReports();
    writer_ = std::make_unique<StreamWriter>(*file_);
    const int rc = step([&] { return writer_->open(); });
    if (rc != YOX_OK) writer_.reset();
    return rc;
}

int yox_writer::basket(const yox_basket &b) {
    return step([&] {
        // This call yields no result to check, so only step() itself can turn the outcome into an
        // error.
        writer_->basket(b);
        return YOX_OK;
    });
}

int yox_writer::object(const yox_object &o) {
    // A refused object returns an error but does not set failed_, so the writer stays open for
    // further calls.
    return step([&] { return writer_->object(o) ? YOX_OK : YOX_ERR_WRITE; });
}

int yox_writer::close() {
    const int rc = step([&] { return writer_->close(); });
    // The writer goes whatever the result, so a second close() returns YOX_ERR_WRITE.
    writer_.reset();
    return rc;
}

}  // namespace yox

using yox::guarded;
using yox::handle;
using yox::rec;
using yox::yox_ptr;

namespace {

// A handle is the object's own address under another type, so a null handle gives a null pointer,
// which the interface functions test for.
yox::yox_stream *rec(::yox_stream h) noexcept { return reinterpret_cast<yox::yox_stream *>(h); }
yox::yox_writer *rec(::yox_writer h) noexcept { return reinterpret_cast<yox::yox_writer *>(h); }

template <class Make>
::yox_writer openWriter(const char *filename, Make &&make) {
    return guarded<::yox_writer>(nullptr, [&]() -> ::yox_writer {
        if (!filename) return nullptr;
        yox::takeReserve();
        yox::yox_writer *w = nullptr;
        try {
            w = make();
        } catch (...) {
            yox::reportOutOfMemory("saving", filename);
            return nullptr;
        }
        // On success the handle owns the writer until yox_writerclose() or yox_writerabort();
        // otherwise it is deleted here and the caller gets null.
        if (w->open() == YOX_OK) return reinterpret_cast<::yox_writer>(w);
        delete w;
        return nullptr;
    });
}

}  // namespace

extern "C" {

::yox_stream yox_streamopen(const char *filename) {
    return guarded<::yox_stream>(nullptr, [&]() -> ::yox_stream {
        if (!filename) return nullptr;
        yox::takeReserve();
        try {
            if (!yox_fileexists(filename)) {
                yox::issueError(std::string("File '") + filename + "' doesn't exist");
                return nullptr;
            }
            return reinterpret_cast<::yox_stream>(new yox::yox_stream(filename));
        } catch (const std::bad_alloc &) {
        } catch (const xercesc::OutOfMemoryException &) {
        }
        // Reached only when memory ran out, as both ways through the try block return.
        yox::reportOutOfMemory("reading", filename);
        return nullptr;
    });
}

::yox_basket yox_streamnextbasket(::yox_stream h) {
    return guarded<::yox_basket>(nullptr, [&]() -> ::yox_basket {
        return rec(h) ? handle(rec(h)->nextBasket().detach()) : nullptr;
    });
}

::yox_object yox_streamnext(::yox_stream h) {
    return guarded<::yox_object>(nullptr, [&]() -> ::yox_object {
        return rec(h) ? handle(rec(h)->nextObject().detach()) : nullptr;
    });
}

::yox_basket yox_streambasket(::yox_stream h) {
    return guarded<::yox_basket>(nullptr, [&]() -> ::yox_basket {
        // Detaches a copy, not current_ itself, which the stream still needs for nextObject().
        return rec(h) ? handle(yox_ptr<yox::yox_basket>(rec(h)->currentBasket()).detach())
                      : nullptr;
    });
}

const char *yox_streamheadversion(::yox_stream h) {
    return guarded<const char *>(nullptr,
                                 [&] { return rec(h) ? rec(h)->file().getVersion() : nullptr; });
}

const char *yox_streamheadsender(::yox_stream h) {
    return guarded<const char *>(nullptr,
                                 [&] { return rec(h) ? rec(h)->file().getSender() : nullptr; });
}

const char *yox_streamheadcomment(::yox_stream h) {
    return guarded<const char *>(nullptr,
                                 [&] { return rec(h) ? rec(h)->file().getComment() : nullptr; });
}

::yox_file yox_streamhead(::yox_stream h) {
    return guarded<::yox_file>(nullptr, [&]() -> ::yox_file {
        if (!rec(h)) return nullptr;
        // A separate record, so the caller's header does not depend on the stream staying open.
        yox_ptr<yox::yox_file> f(new yox::yox_file());
        f->copyHeader(rec(h)->file());
        return handle(f.detach());
    });
}

// Tells a complete read from a failed one after yox_streamnextbasket() has returned null; a null
// handle counts as a read error.
int yox_streamreadresult(::yox_stream h) {
    return guarded(YOX_ERR_READ,
                   [&] { return rec(h) ? rec(h)->file().readResult() : YOX_ERR_READ; });
}

void yox_streamclose(::yox_stream h) {
    guarded([&] { delete rec(h); });
}

::yox_writer yox_writeropen(const char *filename, ::yox_basket model, const char *sender,
                            const char *comment) {
    return openWriter(filename,
                      [&] { return new yox::yox_writer(filename, rec(model), sender, comment); });
}

::yox_writer yox_writeropenhead(const char *filename, ::yox_basket model, ::yox_file header) {
    return openWriter(filename, [&] {
        // A null header acts like yox_writeropen() with neither sender nor comment.
        return rec(header) ? new yox::yox_writer(filename, rec(model), *rec(header))
                           : new yox::yox_writer(filename, rec(model), nullptr, nullptr);
    });
}

int yox_writerbasket(::yox_writer h, const char *topic, const char *bid, int consistency) {
    return guarded(YOX_ERR_WRITE, [&] {
        if (!rec(h)) return YOX_ERR_WRITE;
        // A temporary basket that only carries the attributes to the writer; it is released on
        // return.
        yox_ptr<yox::yox_basket> b(new yox::yox_basket());
        if (topic) b->setTag(yox::yox_tags::getId(topic));
        b->importOid(bid);
        b->setConsistency(consistency);
        return rec(h)->basket(*b);
    });
}

int yox_writerbasketof(::yox_writer h, ::yox_basket basket) {
    return guarded(YOX_ERR_WRITE, [&] {
        return rec(h) && rec(basket) ? rec(h)->basket(*rec(basket)) : YOX_ERR_WRITE;
    });
}

int yox_writerobject(::yox_writer h, ::yox_object object) {
    return guarded(YOX_ERR_WRITE, [&] {
        return rec(h) && rec(object) ? rec(h)->object(*rec(object)) : YOX_ERR_WRITE;
    });
}

int yox_writerclose(::yox_writer h) {
    return guarded(YOX_ERR_WRITE, [&] {
        // Takes ownership first, so the writer is freed even when closing fails. The handle is
        // invalid afterwards in either case and must not go to yox_writerabort().
        std::unique_ptr<yox::yox_writer> w(rec(h));
        return w ? w->close() : YOX_ERR_WRITE;
    });
}

void yox_writerabort(::yox_writer h) {
    // Deletes the writer without close(), so the new content does not replace the target.
    guarded([&] { delete rec(h); });
}

}  // extern "C"
