/*
 * Turns each problem into a tagged error object, appends it to one process-wide list and then
 * passes it to the installed listener. The typed reports build their object with newError, fill it
 * with setText and finish in issue, while issueErrorObject takes an object its caller built and
 * joins the same path at keep. The list and the number counter are shared between threads under
 * one mutex, which is released again before the listener runs. The default listener looks at the
 * object's tag to choose the layout of the line it prints to standard error.
 */
#include "errors.h"

#include "basket.h"
#include "boundary.h"
#include "memory.h"
#include "tags.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/XMLException.hpp>

using namespace yox;

namespace {

const char *const kErrorTag = "yoxerr04.errors.Error";
const char *const kSemanticErrorTag = "yoxerr04.errors.SemanticError";
const char *const kParseErrorTag = "yoxerr04.errors.XmlParseError";

// Errors are issued from any thread: the list and the counter are guarded by the mutex,
// the listener is called outside it (it may issue errors itself).
std::mutex g_mutex;
// Null until errorList first makes it, so code that does not go through errorList has to test it,
// as errorListSize does.
yox_ptr<yox::yox_basket> g_errors;  // the error list
long long g_counter = 0;            // numbers the error objects; never reset
// Atomic, so that handToListener reads it without taking the mutex. A null listener turns delivery
// off, but objects are still added to the list.
std::atomic<yox_listener> g_listener{yox_stderrlistener};

// Under the mutex.
yox::yox_basket &errorList() {
    if (!g_errors) g_errors = yox_ptr<yox::yox_basket>(new yox::yox_basket());
    return *g_errors;
}

// Hands the list to the caller, who releases it outside the mutex: destroying error
// objects must not happen under it.
yox_ptr<yox::yox_basket> takeErrorList() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return std::move(g_errors);
}

// A null text leaves the attribute unset instead of empty, which is how an optional bid, oid, file
// or class stays absent from the object.
void setText(yox::yox_object &o, const char *attr, const char *utf8) {
    if (!utf8) return;
    o.setAttrValue(yox_tags::getId(attr), utf8);
}

// Holds a reference of its own for the length of the call: a listener may clear the error list,
// and the object must outlive that.
void handToListener(yox::yox_object *o) {
    yox_ptr<yox::yox_object> hold(o);
    yox_listener listener = g_listener.load(std::memory_order_acquire);
    if (listener) listener(handle(o));
}

// Makes a numbered error object with a tag; the caller sets its attributes.
yox_ptr<yox::yox_object> newError(const char *tag) {
    yox_ptr<yox::yox_object> o(new yox::yox_object());
    o->setTag(yox_tags::getId(tag));
    long long number;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Makes the list before the number is taken, so that running out of memory here throws
        // without using up a number.
        errorList();
        number = g_counter++;
    }
    // The longest long long takes 20 characters and a terminator, so the text is not cut and n is
    // its real length.
    char buf[24];
    const int n = std::snprintf(buf, sizeof buf, "%lld", number);
    o->adoptOid(newText(buf, static_cast<std::size_t>(n)));
    return o;
}

void keep(yox::yox_object *o) {
    std::lock_guard<std::mutex> lock(g_mutex);
    errorList().addObject(o);
}

// Keeps the object first: a listener that asks for the list size already finds this error counted.
// If keeping it throws, the listener is not called.
void issue(const yox_ptr<yox::yox_object> &o) {
    keep(o.get());
    handToListener(o.get());
}

// An absent value reads as "", because a std::string must not be built from a null pointer.
std::string firstValue(yox::yox_object *o, const char *attr) {
    const char *v = o->peekAttrPrim(yox_tags::getId(attr), 0);
    return v ? v : "";
}

}  // namespace

namespace yox {

void issueError(const char *message) noexcept {
    guardedReport([&] {
        yox_ptr<yox_object> o = newError(kErrorTag);
        setText(*o, "message", message);
        issue(o);
    });
}

// Going through c_str() ends the message at its first NUL byte.
void issueError(const std::string &message) noexcept { issueError(message.c_str()); }

void issueSemanticError(const char *message, const char *basketOid,
                        const char *objectOid) noexcept {
    guardedReport([&] {
        yox_ptr<yox_object> o = newError(kSemanticErrorTag);
        setText(*o, "message", message);
        setText(*o, "bid", basketOid);
        setText(*o, "oid", objectOid);
        issue(o);
    });
}

void issueValidationError(const ValidationProblem &p) noexcept {
    guardedReport([&] {
        yox_ptr<yox_object> o = newError(kSemanticErrorTag);
        setText(*o, "message", p.message);
        setText(*o, "bid", p.basketOid);
        setText(*o, "oid", p.objectOid);
        setText(*o, "problem", p.problem);
        setText(*o, "file", p.file);
        setText(*o, "class", p.className);
        setText(*o, "attribute", p.attribute);
        if (p.line > 0) {
            setText(*o, "line", std::to_string(p.line).c_str());
            setText(*o, "col", std::to_string(p.col).c_str());
        }
        issue(o);
    });
}

namespace {

// The number can come straight from a caller of yox_issueparserr, so an unknown one gets a text of
// its own instead of being refused.
const char *kindText(int kind) {
    switch (kind) {
    case YOX_PARSEERR_XML: return "XmlParser";
    case YOX_PARSEERR_MISSING: return "Missing";
    case YOX_PARSEERR_INVALID: return "Invalid";
    default: return "Other";
    }
}

// An XmlParseError whose message is UTF-16 (from the XML library) or UTF-8.
void parseError(const XMLCh *wide, const char *narrow, int kind, int line, int col) noexcept {
    guardedReport([&] {
        yox_ptr<yox_object> o = newError(kParseErrorTag);
        // The UTF-16 message wins when it is given; narrow counts only when wide is null. Each
        // caller here passes one and leaves the other null.
        if (wide) o->setAttrValue(yox_tags::getId("message"), wide);
        else setText(*o, "message", narrow);
        setText(*o, "kind", kindText(kind));
        // Line and column are set even when they are 0, unlike in issueValidationError, because
        // the default listener prints both for this tag.
        setText(*o, "line", std::to_string(line).c_str());
        setText(*o, "col", std::to_string(col).c_str());
        issue(o);
    });
}

// An Error whose message comes from the XML library.
void wideError(const XMLCh *message) noexcept {
    guardedReport([&] {
        yox_ptr<yox_object> o = newError(kErrorTag);
        // Just a terminator: it stands in for a null message, so that the conversion gets a valid
        // UTF-16 string.
        static const XMLCh none[] = {0};
        o->setAttrValue(yox_tags::getId("message"), message ? message : none);
        issue(o);
    });
}

}  // namespace

void issueSemanticError(const std::string &message, const char *basketOid,
                        const char *objectOid) noexcept {
    issueSemanticError(message.c_str(), basketOid, objectOid);
}

void issueParseError(const char *message, int kind, int line, int col) noexcept {
    parseError(nullptr, message, kind, line, col);
}

void issueParseError(const std::string &message, int kind, int line, int col) noexcept {
    parseError(nullptr, message.c_str(), kind, line, col);
}

void issueXmlException(const xercesc::XMLException &e) noexcept { wideError(e.getMessage()); }

void issueXmlException(const xercesc::SAXException &e) noexcept { wideError(e.getMessage()); }

// The overload is chosen by the static type. A SAXParseException caught as a SAXException takes
// the overload above and loses its line and column, so handlers must catch the derived type first.
void issueXmlException(const xercesc::SAXParseException &e) noexcept {
    parseError(e.getMessage(), nullptr, YOX_PARSEERR_XML, static_cast<int>(e.getLineNumber()),
               static_cast<int>(e.getColumnNumber()));
}

void issueErrorObject(::yox_object error) noexcept {
    guardedReport([&] {
        yox_object *o = rec(error);
        if (!o) return;
        // A basket only holds named objects: an untagged error object cannot be kept.
        if (o->getTag() == 0) {
            issueError("error object without tag");
            return;
        }
        // The object goes in as the caller made it: no number is drawn from the counter and its
        // OID is left alone.
        keep(o);
        handToListener(o);
    });
}

std::string xmlMessage(const XMLCh *message) {
    yox_narrow_text n(message);
    return n.get() ? n.get() : "";
}

void dropErrorList() noexcept {
    // The returned list is a temporary that dies at the end of this statement, after takeErrorList
    // has given up the mutex.
    guarded([] { takeErrorList(); });
}

int errorListSize() noexcept {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_errors ? g_errors->getObjectCount() : 0;
}

}  // namespace yox

extern "C" {

void yox_issueerr(const char *message) { yox::issueError(message); }

void yox_issuesemerr(const char *message, const char *basketOid, const char *objectOid) {
    yox::issueSemanticError(message, basketOid, objectOid);
}

void yox_issueparserr(const char *message, int kind, int line, int col) {
    yox::issueParseError(message, kind, line, col);
}

void yox_issueanyerr(::yox_object error) { yox::issueErrorObject(error); }

void yox_clearerrors(void) { yox::dropErrorList(); }
// Gives back the listener that was installed before, so that a caller can restore it later. The
// exchange pairs with the acquire load in handToListener: what a thread wrote before installing a
// listener is visible when that listener runs.
yox_listener yox_seterrlistener(yox_listener listener) {
    return g_listener.exchange(listener, std::memory_order_acq_rel);
}

void yox_stderrlistener(::yox_object error) {
    guarded([&] {
        yox::yox_object *o = rec(error);
        if (!o) return;
        int tag = o->getTag();
        std::string line;
        if (tag != 0 && tag == yox_tags::getId(kErrorTag)) {
            line = firstValue(o, "message");
        } else if (tag != 0 && tag == yox_tags::getId(kParseErrorTag)) {
            line = firstValue(o, "kind") + ", " + firstValue(o, "line") + ", " +
                   firstValue(o, "col") + ": " + firstValue(o, "message");
        } else if (tag != 0 && tag == yox_tags::getId(kSemanticErrorTag)) {
            line = "basket " + firstValue(o, "bid");
            // The object part appears whenever oid has a value, whereas the basket part is printed
            // even without a bid.
            if (o->getAttrValueCount(yox_tags::getId("oid")) > 0 ||
                o->values(yox_tags::getId("oid")))
                line += ", object " + firstValue(o, "oid");
            line += ": " + firstValue(o, "message");
        } else {
            const char *name = o->getTagText();
            std::fprintf(stderr, "ERROR: %s\n", name ? name : "");
            // Flushed before the dump, so that the heading is out first whichever stream dumpAttrs
            // writes to.
            std::fflush(stderr);
            o->dumpAttrs();
            return;
        }
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    });
}

}  // extern "C"
