// The transfer-file reader: ParserHandler turns the XML scanner's events of a transfer file into
// the object model. Nesting alone decides what is a basket, an object, an attribute, a
// structure, a reference or a geometry; no model is consulted. The handler keeps the core
// rules (reader.cpp) and hands the states inside geometry values to the geometry rules
// (read_geometry.h); both work on the same ReadMachine (read_machine.h).
#pragma once

#include "basket.h"
#include "object.h"
#include "ptr.h"
#include "read_input.h"
#include "read_machine.h"
#include "text.h"

#include <xercesc/framework/XMLDocumentHandler.hpp>
#include <xercesc/framework/XMLErrorReporter.hpp>
#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/util/RefVectorOf.hpp>

#include <memory>
#include <string>
#include <vector>

XERCES_CPP_NAMESPACE_BEGIN
class GrammarResolver;
class Locator;
class SAXParseException;
class XMLAttr;
class XMLElementDecl;
class XMLScanner;
XERCES_CPP_NAMESPACE_END

namespace yox {

class yox_file;

// The XML attributes of one element as the reader sees them: the scanner's list without
// the namespace declarations (xmlns, xmlns:p), which are not attributes of the element.
class ElementAttributes {
public:
    ElementAttributes(const xercesc::RefVectorOf<xercesc::XMLAttr> &list, XMLSize_t count,
                      const xercesc::XMLScanner &scanner);
    XMLSize_t getLength() const noexcept { return n_; }
    const XMLCh *getLocalName(XMLSize_t i) const noexcept;
    const XMLCh *getQName(XMLSize_t i) const noexcept;
    const XMLCh *getValue(XMLSize_t i) const noexcept;
    const XMLCh *getURI(XMLSize_t i) const;

private:
    static constexpr XMLSize_t INLINE = 8;
    const xercesc::XMLAttr *inline_[INLINE];
    std::vector<const xercesc::XMLAttr *> more_;
    const xercesc::XMLAttr *const *at_ = inline_;
    XMLSize_t n_ = 0;
    const xercesc::XMLScanner &scanner_;
};

// Where a streaming read hands what it reads instead of keeping it in the file record: a
// basket when its start tag was read (its attributes, no objects), and each object of it
// as soon as its end tag was read. The reader keeps no reference to either afterwards but
// to the basket being read.
class ReadSink {
public:
    virtual ~ReadSink() = default;
    virtual void basketStarted(yox_basket *basket) = 0;
    virtual void objectRead(yox_object *object) = 0;
};

// Deeper nesting than this stops the parse with a reported error: real transfer files
// nest a few dozen levels, and the XML library's cost grows with the square of the depth.
// Every element counts, also those inside skipped elements.
inline constexpr int MAX_DEPTH = 256;

// Takes the scanner's events directly (no SAX layer between): elements with their
// declaration, which the scanner keeps for each element name for the whole parse, and its
// errors.
class ParserHandler : public xercesc::XMLDocumentHandler, public xercesc::XMLErrorReporter {
public:
    // The model name a file is opened with has no effect on what is read: it is not kept.
    // With a sink, baskets and objects go to it and the file record gets the header only.
    ParserHandler(yox_file *file, ReadSink *sink, const xercesc::XMLScanner &scanner);
    ~ParserHandler() override;

    // The scanner's document events.
    void startDocument() override;
    void startElement(const xercesc::XMLElementDecl &decl, unsigned int uriId, const XMLCh *prefix,
                      const xercesc::RefVectorOf<xercesc::XMLAttr> &attrs, XMLSize_t attrCount,
                      bool isEmpty, bool isRoot) override;
    void endElement(const xercesc::XMLElementDecl &decl, unsigned int uriId, bool isRoot,
                    const XMLCh *prefix) override;
    void docCharacters(const XMLCh *chars, XMLSize_t length, bool cdataSection) override;
    void docComment(const XMLCh *) override {}
    void docPI(const XMLCh *, const XMLCh *) override {}
    void endDocument() override {}
    void endEntityReference(const xercesc::XMLEntityDecl &) override {}
    void ignorableWhitespace(const XMLCh *, XMLSize_t, bool) override {}
    void resetDocument() override {}
    void startEntityReference(const xercesc::XMLEntityDecl &) override {}
    void XMLDecl(const XMLCh *, const XMLCh *, const XMLCh *, const XMLCh *) override {}

    // The scanner's errors, told apart by their type as a SAX parser tells them apart.
    void error(unsigned int code, const XMLCh *domain, ErrTypes type, const XMLCh *text,
               const XMLCh *systemId, const XMLCh *publicId, XMLFileLoc line,
               XMLFileLoc col) override;
    void resetErrors() override {}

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
    using Attributes = ElementAttributes;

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
        void note(const Attributes &attrs, XMLSize_t i);
        static UnknownAttributes all(const Attributes &attrs);
    };

    void report(const std::string &message, int kind);
    void warning(const xercesc::SAXParseException &e);
    void error(const xercesc::SAXParseException &e);

    // The tag id of an element, by its declaration.
    int tagOf(const xercesc::XMLElementDecl &decl);

    void elementStart(const xercesc::XMLElementDecl &decl, unsigned int uriId,
                      const Attributes &attrs);
    void elementEnd(const XMLCh *qname);
    bool ruleStart(int tag, const XMLCh *uri, const XMLCh *localname, const Attributes &attrs);
    bool sectionStart(int tag, const XMLCh *uri, const XMLCh *localname, const Attributes &attrs);
    void contentStart(int tag, const Attributes &attrs);
    [[noreturn]] void refuseRoot(const XMLCh *uri, const XMLCh *localname);
    void headerStart(const Attributes &attrs);
    void modelStart(const Attributes &attrs);
    // An identifier as the object model keeps it: XTF 2.2 ids lose their leading x.
    const XMLCh *id(const XMLCh *v) const;
    void basketStart(int tag, const Attributes &attrs);
    void objectStart(int tag, const Attributes &attrs, bool structureValue);
    void attributeStart(int tag, const Attributes &attrs);
    AttributeFrame attributeFrame(int tag, const Attributes &attrs,
                                  UnknownAttributes &unknown, bool &reference, const XMLCh *&oid);
    // XTF 2.3 BLACKBOX values: BINBLBOX holds text, XMLBLBOX content kept as written.
    bool blackboxStart(int tag, const Attributes &attrs, bool textBefore);
    void blackboxEnd();
    void rawStart(const XMLCh *uri, const XMLCh *qname, const Attributes &attrs);
    void rawEnd(const XMLCh *qname);
    void geometryAttributes(int tag, const Attributes &attrs);
    void noXmlAttributes(const Attributes &attrs, const char *element);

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
    ReadSink *sink_;
    const xercesc::XMLScanner &scanner_;
    const xercesc::Locator *locator_ = nullptr;
    int skipDepth_ = 0;
    int depth_ = 0;
    bool failed_ = false;
    bool rootSeen_ = false;
    EarlyError early_;
    // The last object whose text was reported. Held, so that its address cannot come back
    // for another object while it is compared: a streaming read frees what it handed out.
    yox_ptr<yox_object> textReported_;
    // Places outside objects whose dropped text or elements were reported (PLACE_ bits in
    // reader.cpp): each once, the basket's once per basket.
    unsigned placesReported_ = 0;
    bool headerSeen_ = false;
    bool v23_ = false;               // the document is XTF 2.3 (by its namespace)
    int binTag_ = -1, xmlTag_ = -1;  // BINBLBOX and XMLBLBOX in an XTF 2.3 document
    int blackboxDepth_ = 0;          // the depth of the open BINBLBOX, or 0
    // XTF 2.3: a value not given as element text (the XML attribute OID, the content of
    // BINBLBOX or XMLBLBOX), which becomes the text of the attribute element at depth
    // formedDepth_ (0: none). Kept here, not per open attribute, so that attributes
    // without one cost nothing.
    std::u16string formed_;
    int formedDepth_ = 0;
    bool formedHere() const {
        return formedDepth_ != 0 && !openAttrs_.empty() && openAttrs_.back().depth == formedDepth_;
    }
    void setFormed(std::u16string v) {
        formed_ = std::move(v);
        formedDepth_ = openAttrs_.back().depth;
    }
    int rawDepth_ = 0;                         // the elements open in an XMLBLBOX, itself included
    std::u16string raw_;                       // its content as read
    std::vector<std::u16string> rawDefaults_;  // the default namespace of each open element
    // What the content of the XML element being kept as written belongs to.
    enum class RawFor { VALUE, ALIAS, OIDSPACES } rawFor_ = RawFor::VALUE;
    yox_ptr<yox_basket> basket_;
    ReadMachine m_;  // the state, the object being read, the frames and return states
    std::vector<OpenAttribute> openAttrs_;
    // Tag ids of element declarations met lately. The scanner keeps one declaration per
    // element name and never renames it while the parse runs, so that a hit costs one
    // comparison of addresses.
    struct KnownName {
        const xercesc::XMLElementDecl *decl = nullptr;
        int id = 0;
    };
    static constexpr unsigned KNOWN_NAME_BITS = 8;
    KnownName knownNames_[std::size_t(1) << KNOWN_NAME_BITS];
};

// Reads a transfer file into its record (without a sink) or through a sink, one parse
// step at a time: the driver of yox_file::read and of streaming reads. The first step
// opens the file; a step that ends the parse reports what the end of a read reports (a
// file that is not XML, a failed read) and sets the file's read result. Everything the
// parse holds is given back when it ends. Without a sink, the first step parses the whole
// document (see scanWhole).
class ReadDriver {
public:
    ReadDriver(yox_file &file, ReadSink *sink);
    ~ReadDriver();
    ReadDriver(const ReadDriver &) = delete;
    ReadDriver &operator=(const ReadDriver &) = delete;

    // Runs the parse on by one step. Returns false once the parse is over.
    bool step();
    bool over() const noexcept { return over_; }
    // 0 while the parse runs and after one that was started; YOX_ERR_READ when it could
    // not start or the XML library failed (the result of yox_file::read).
    int result() const noexcept { return result_; }

private:
    bool start();
    bool parseStep(bool first = false);
    bool scanWhole();
    bool stopped() const;
    void finish(bool complete);
    void release() noexcept;

    yox_file &file_;
    ReadSink *sink_;
    bool started_ = false;
    bool over_ = false;
    int result_ = 0;
    std::unique_ptr<InputFile> input_;
    std::unique_ptr<xercesc::GrammarResolver> grammars_;
    std::unique_ptr<xercesc::XMLScanner> parser_;
    std::unique_ptr<ParserHandler> handler_;
    std::unique_ptr<yox_wide_text> systemId_;
    std::unique_ptr<FdInputSource> source_;
    xercesc::XMLPScanToken token_;
    bool tokenUsed_ = false;
};

}  // namespace yox
