// The transfer-file reader: ParserHandler turns the SAX2 events of a transfer file into
// the object model. Nesting alone decides what is a basket, an object, an attribute, a
// structure, a reference or a geometry; no model is consulted. The handler keeps the core
// rules (reader.cpp) and hands the states inside geometry values to the geometry rules
// (read_geometry.h); both work on the same ReadMachine (read_machine.h).
#pragma once

#include "basket.h"
#include "object.h"
#include "ptr.h"
#include "read_machine.h"

#include <xercesc/sax2/DefaultHandler.hpp>

#include <string>
#include <vector>

namespace yox {

class yox_file;

// Deeper nesting than this stops the parse with a reported error: real transfer files
// nest a few dozen levels, and the XML library's cost grows with the square of the depth.
// Every element counts, also those inside skipped elements.
inline constexpr int MAX_DEPTH = 256;

class ParserHandler : public xercesc::DefaultHandler {
public:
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
    // An open attribute element: its depth, its frame, and the mark of its value's start:
    // a complete value leaves the machine there, a malformed one is unwound to it at the
    // attribute's end tag.
    struct OpenAttribute {
        int depth;
        std::size_t frame;
        Mark value;
        bool broken = false;
        // What was left out inside it, reported at its end unless its whole value is
        // dropped: skipped elements (the first named) and character data.
        int dropped = 0;
        std::string firstDrop;
        int dropLine = 0, dropCol = 0;
        std::string text;
        int textLine = 0, textCol = 0;
        OpenAttribute(int d, std::size_t f, const Mark &v) : depth(d), frame(f), value(v) {}
    };

    // The XML attributes of one element that the reader does not keep: counted, the first
    // named, and reported once per element.
    struct UnknownAttributes {
        const XMLCh *first = nullptr;
        int count = 0;
        void note(const xercesc::Attributes &attrs, XMLSize_t i);
        static UnknownAttributes all(const xercesc::Attributes &attrs);
    };

    void report(const std::string &message, int kind);

    bool ruleStart(int tag, const XMLCh *uri, const XMLCh *localname,
                   const xercesc::Attributes &attrs);
    bool sectionStart(int tag, const XMLCh *uri, const XMLCh *localname,
                      const xercesc::Attributes &attrs);
    void contentStart(int tag, const xercesc::Attributes &attrs);
    [[noreturn]] void refuseRoot(const XMLCh *uri, const XMLCh *localname);
    void headerStart(const xercesc::Attributes &attrs);
    void basketStart(int tag, const xercesc::Attributes &attrs);
    void objectStart(int tag, const xercesc::Attributes &attrs, bool structureValue);
    void attributeStart(int tag, const xercesc::Attributes &attrs);
    AttributeFrame attributeFrame(int tag, const xercesc::Attributes &attrs,
                                  UnknownAttributes &unknown, bool &reference);
    void geometryAttributes(int tag, const xercesc::Attributes &attrs);
    void noXmlAttributes(const xercesc::Attributes &attrs, const char *element);

    bool ruleEnd();
    void endOfObject();
    void attributeElementEnd();
    bool attributeEnd();
    void recoverAttribute();

    // Reports of what is left out: where (the attribute element and its object), what.
    std::string where(const AttributeFrame &f) const;
    void noteDrop(std::string what);
    void noteText(std::string what);
    void textOutsideValues();
    void textBetweenAttributes();
    void textOutsideObjects();
    void skippedOutsideObjects(const XMLCh *localname);
    void reportUnknown(const UnknownAttributes &u, const std::string &owner);
    std::string inAttribute(int tag) const;
    // The frame of the innermost open attribute element.
    const AttributeFrame &openFrame() const { return m_.frames[openAttrs_.back().frame]; }
    void reportDrops(const OpenAttribute &a, const std::string &place);

    yox_file *file_;
    const xercesc::Locator *locator_ = nullptr;
    int skipDepth_ = 0;
    int depth_ = 0;
    bool failed_ = false;
    bool rootSeen_ = false;
    EarlyError early_;
    const yox_object *textReported_ = nullptr;  // the last object whose text was reported
    // Places outside objects whose dropped text or elements were reported (PLACE_ bits in
    // reader.cpp): each once, the basket's once per basket.
    unsigned placesReported_ = 0;
    bool headerSeen_ = false;
    yox_ptr<yox_basket> basket_;
    ReadMachine m_;  // the state, the object being read, the frames and return states
    std::vector<OpenAttribute> openAttrs_;
};

}  // namespace yox
