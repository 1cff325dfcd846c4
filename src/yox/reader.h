// The transfer-file reader: ParserHandler turns the SAX2 events of a transfer file into
// the object model. Nesting alone decides what is a basket, an object, an attribute, a
// structure, a reference or a geometry; no model is consulted.
#pragma once

#include "basket.h"
#include "object.h"
#include "ptr.h"

#include <xercesc/framework/XMLBuffer.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>

#include <string>
#include <vector>

namespace yox {

class yox_file;
namespace xtf {
struct Tags;
}

// Deeper nesting than this stops the parse with a reported error: real transfer files
// nest a few dozen levels, and the XML library's cost grows with the square of the depth.
// Every element counts, also those inside skipped elements.
inline constexpr int MAX_DEPTH = 256;

class ParserHandler : public xercesc::DefaultHandler {
public:
    enum State {
        BEFORE_TRANSFER = 1,
        IN_TRANSFER = 2,
        IN_DATASECTION = 3,
        IN_BASKET = 4,
        IN_OBJECT = 5,
        AFTER_STRUCT_VALUE = 6,
        IN_REF_ATTR = 7,
        IN_ATTR = 8,
        AFTER_COORD_VALUE = 9,
        AFTER_POLYLINE_VALUE = 10,
        AFTER_SURFACE_VALUE = 11,
        COORD_START = 20,
        IN_C1 = 21,
        AFTER_C1 = 22,
        IN_C2 = 23,
        AFTER_C2 = 24,
        IN_C3 = 25,
        AFTER_C3 = 26,
        POLYLINE_START = 40,
        IN_LINEATTR = 41,
        AFTER_LINEATTR_STRUCT = 42,
        AFTER_LINEATTR = 43,
        POLYLINE_CLIPPED_START = 44,
        AFTER_POLYLINE_CLIPPED = 45,
        IN_SEGMENTS = 60,
        SURFACE_START = 80,
        SURFACE_CLIPPED_START = 81,
        AFTER_SURFACE_CLIPPED = 82,
        BOUNDARY_START = 100,
        AFTER_BOUNDARY_POLYLINE = 101,
        AFTER_BOUNDARY = 102,
        IN_HEADERSECTION = 200,
        IN_COMMENT = 201,
    };

    // The model name a file is opened with has no effect on what is read: it is not kept.
    explicit ParserHandler(yox_file *file);
    ~ParserHandler() override;

    void setDocumentLocator(const xercesc::Locator *locator) override;
    void startElement(const XMLCh *uri, const XMLCh *localname, const XMLCh *qname,
                      const xercesc::Attributes &attrs) override;
    void endElement(const XMLCh *uri, const XMLCh *localname, const XMLCh *qname) override;
    void characters(const XMLCh *chars, XMLSize_t length) override;

    void warning(const xercesc::SAXParseException &e) override;
    void error(const xercesc::SAXParseException &e) override;
    void fatalError(const xercesc::SAXParseException &e) override;

    // Set once the parser reported an error or the handler stopped the parse.
    bool failed() const noexcept { return failed_; }
    // Set at the first start tag. Before it, parser errors are not reported but kept:
    // the driver reports a document that has no root element as not an XML document.
    bool rootSeen() const noexcept { return rootSeen_; }
    struct EarlyError {
        bool set = false;
        std::string message;  // the parser's words, UTF-8
        int line = 0, col = 0;
    };
    const EarlyError &earlyError() const noexcept { return early_; }
    void keepEarlyError(const XMLCh *message, int line, int col);
    // The parser's position now (0 before the parse starts).
    int line() const;
    int col() const;

private:
    // Where a finished value goes: an attribute of an object, with the reference data of
    // a reference attribute.
    struct AttributeFrame {
        yox_ptr<yox_object> owner;
        int attrTag = 0;
        XMLCh *refOid = nullptr;
        XMLCh *refBid = nullptr;
        unsigned orderPos = 0;
        AttributeFrame() = default;
        AttributeFrame(yox_object *o, int tag) : owner(o), attrTag(tag) {}
        AttributeFrame(AttributeFrame &&o) noexcept;
        AttributeFrame &operator=(AttributeFrame &&o) noexcept;
        AttributeFrame(const AttributeFrame &) = delete;
        ~AttributeFrame();
    };
    // An open attribute element: its depth and the stack heights when it started, so that
    // a malformed value inside it can be unwound at its end tag.
    struct OpenAttribute {
        int depth;
        std::size_t frames;
        std::size_t returnStates;
        bool broken = false;
        // What was left out inside it, reported at its end unless its whole value is
        // dropped: skipped elements (the first named) and character data.
        int dropped = 0;
        std::string firstDrop;
        int dropLine = 0, dropCol = 0;
        std::string text;
        int textLine = 0, textCol = 0;
        OpenAttribute(int d, std::size_t f, std::size_t r) : depth(d), frames(f), returnStates(r) {}
    };

    // The XML attributes of one element that the reader does not keep: counted, the first
    // named, and reported once per element.
    struct UnknownAttributes {
        const XMLCh *first = nullptr;
        int count = 0;
        void note(const xercesc::Attributes &attrs, XMLSize_t i);
        static UnknownAttributes all(const xercesc::Attributes &attrs);
    };

    void report(const char *message, int kind);
    void reportException(const xercesc::SAXParseException &e);

    [[noreturn]] void refuseRoot(const XMLCh *uri, const XMLCh *localname);
    void headerStart(const xercesc::Attributes &attrs);
    void basketStart(int tag, const xercesc::Attributes &attrs);
    void objectStart(int tag, const xercesc::Attributes &attrs, bool structureValue);
    void attributeStart(int tag, const xercesc::Attributes &attrs);
    bool geometryStart(int tag, const xtf::Tags &t);
    void geometryAttributes(int tag, const xercesc::Attributes &attrs);
    void noXmlAttributes(const xercesc::Attributes &attrs, const char *element);
    void newObject(int tag);
    void pushFrame(yox_object *owner, int attr) { frames_.emplace_back(owner, attr); }
    void appendToTopFrame(yox_object *value);
    void restore();
    void replaceTopReturnState(int s);

    bool attributeEnd();
    void endOfObject();
    bool geometryEnd();
    void recoverAttribute();

    // Reports of what is left out: where (the attribute element and its object), what.
    std::string where(const AttributeFrame &f) const;
    std::string dropDescription(int tag, const XMLCh *name) const;
    void noteDrop(std::string what);
    void noteText(std::string what);
    void textOutsideValues();
    void textOutsideObjects();
    void skippedOutsideObjects(const XMLCh *localname);
    void reportUnknown(const UnknownAttributes &u, const std::string &owner);
    std::string inAttribute(int tag) const;
    void reportDrops(const OpenAttribute &a, const std::string &place);

    yox_file *file_;
    const xercesc::Locator *locator_ = nullptr;
    int skipDepth_ = 0;
    int depth_ = 0;
    int state_ = BEFORE_TRANSFER;
    bool failed_ = false;
    bool rootSeen_ = false;
    EarlyError early_;
    const yox_object *textReported_ = nullptr;  // the last object whose text was reported
    // Places outside objects whose dropped text or elements were reported (PLACE_ bits in
    // reader.cpp): each once, the basket's once per basket.
    unsigned placesReported_ = 0;
    bool headerSeen_ = false;
    xercesc::XMLBuffer text_;
    yox_ptr<yox_basket> basket_;
    yox_ptr<yox_object> current_;
    std::vector<AttributeFrame> frames_;
    std::vector<int> returnStates_;
    std::vector<OpenAttribute> openAttrs_;
};

}  // namespace yox
