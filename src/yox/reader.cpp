// The reading driver and the ParserHandler state machine.
#include "reader.h"

#include "file.h"
#include "frame.h"
#include "boundary.h"
#include "tags.h"
#include "xtf_names.h"

#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

using namespace xercesc;

namespace yox {

namespace {

const char *const MSG_SENDER_MISSING = "Attribute SENDER missing in file ";
const char *const MSG_VERSION_MISSING = "Attribute VERSION missing in file ";
const char *const MSG_VERSION_WRONG = "The VERSION attribute must be \"2.2\"";
const char *const MSG_BID_MISSING = "Attribute BID missing in basket ";
const char *const MSG_BASKET_CONSISTENCY = "Attribute CONSISTENCY has wrong value in basket ";
const char *const MSG_BASKET_KIND = "Attribute KIND has wrong value in basket ";
const char *const MSG_OBJECT_OPERATION = "Attribute OPERATION has wrong value in object ";
const char *const MSG_OBJECT_CONSISTENCY = "Attribute CONSISTENCY has wrong value in object ";
const char *const MSG_ORDER_POS = "Attribute ORDER_POS has wrong value in object ";
const char *const MSG_GEOMETRY_DROPPED = "Incomplete geometry dropped in object ";
const char *const MSG_NOT_TRANSFER = "not an INTERLIS 2.2 or 2.3 transfer file";
const char *const MSG_INTERLIS24 = "INTERLIS 2.4 transfer files are not read";
const char *const MSG_NOT_XML = "not an XML document: ";
const char *const MSG_DROPPED_IN = " dropped in ";

const std::string &tooDeepMessage() {
    static const std::string m =
        "Elements nested too deeply (more than " + std::to_string(MAX_DEPTH) + " levels)";
    return m;
}

// The transfer namespaces this reader reads, and the start of the INTERLIS 2.4 ones.
const XMLCh *const NAMESPACE_22 = u"http://www.interlis.ch/INTERLIS2.2";
const XMLCh *const NAMESPACE_23 = u"http://www.interlis.ch/INTERLIS2.3";
const XMLCh *const NAMESPACE_24_PREFIX = u"http://www.interlis.ch/xtf/";
const XMLCh *const INTERLIS_PREFIX = u"http://www.interlis.ch/";
// XML attributes of these namespaces are hints to XML tools (xsi:schemaLocation) or
// namespace declarations, not content: the reader leaves them out without a word.
const XMLCh *const XSI_NAMESPACE = u"http://www.w3.org/2001/XMLSchema-instance";
const XMLCh *const XMLNS_NAMESPACE = u"http://www.w3.org/2000/xmlns/";
// Header elements that describe the transfer, not its data, and that the reader skips by
// design: the alias table (the writer writes its own, empty one), and the model list and
// OID spaces of INTERLIS 2.3 headers (a 2.2 transfer has no place for them).
const XMLCh *const KNOWN_HEADER_ELEMENTS[] = {u"ALIAS", u"MODELS", u"OIDSPACES"};

// Places outside objects whose dropped text or elements are reported once each.
enum : unsigned {
    PLACE_TRANSFER = 1,
    PLACE_HEADER = 2,
    PLACE_COMMENT = 4,
    PLACE_DATA = 8,
    PLACE_BASKET = 16,
};

bool startsWith(const XMLCh *s, const XMLCh *prefix) {
    if (!s) return false;
    for (; *prefix; ++s, ++prefix)
        if (*s != *prefix) return false;
    return true;
}

bool isXmlSpace(XMLCh c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

bool isBlank(const XMLCh *s, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i)
        if (!isXmlSpace(s[i])) return false;
    return true;
}

// A name or namespace for a message: UTF-8, at most about 200 bytes.
std::string clip(const XMLCh *s) {
    yox_narrow_text n(s);
    std::string out = n.get() ? n.get() : "";
    if (out.size() > 200) {
        std::size_t cut = 200;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out = out.substr(0, cut) + "...";
    }
    return out;
}

std::string tagName(int tag) {
    const XMLCh *name = yox_tags::getName(tag);
    return name ? clip(name) : std::string("(no tag)");
}

// " (TID 1)", " (no TID)": how a message names an object or basket by its id.
std::string idText(const char *kind, const char *id) {
    return id ? std::string(" (") + kind + " " + id + ")" : std::string(" (no ") + kind + ")";
}

// ORDER_POS: an unsigned decimal integer of 32 bits other than 0, blanks around it allowed.
bool parseOrderPos(const XMLCh *v, unsigned &out) {
    if (!v) return false;
    while (isXmlSpace(*v)) ++v;
    if (*v == u'+') ++v;
    unsigned long long n = 0;
    const XMLCh *digits = v;
    for (; *v >= u'0' && *v <= u'9'; ++v) {
        n = n * 10 + static_cast<unsigned>(*v - u'0');
        if (n > 0xFFFFFFFFull) return false;
    }
    if (v == digits) return false;
    while (isXmlSpace(*v)) ++v;
    if (*v || n == 0) return false;
    out = static_cast<unsigned>(n);
    return true;
}

// The reader strips one leading x from ids: the writer puts one in front of every id.
const XMLCh *stripX(const XMLCh *v) { return v && v[0] == u'x' ? v + 1 : v; }

// Reads the file from a descriptor the reader opened itself: a file name is always a
// local file, never a URL.
// The first bytes of a file, kept to say in plain words why a file is not XML.
constexpr std::size_t HEAD_BYTES = 4096;

class FdInputStream : public BinInputStream {
public:
    FdInputStream(int fd, long long size, int *error, std::string *head)
        : fd_(fd), size_(size), error_(error), head_(head) {}
    XMLFilePos curPos() const override { return pos_; }
    XMLSize_t readBytes(XMLByte *const toFill, const XMLSize_t maxToRead) override {
        for (;;) {
            ssize_t n = ::read(fd_, toFill, maxToRead);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                // Ends the input; the driver reports the failure with its cause.
                if (!*error_) *error_ = errno;
                return 0;
            }
            if (head_->size() < HEAD_BYTES)
                head_->append(reinterpret_cast<const char *>(toFill),
                              std::min<std::size_t>(static_cast<std::size_t>(n),
                                                    HEAD_BYTES - head_->size()));
            pos_ += static_cast<XMLFilePos>(n);
            if (progressInstalled() && pos_ >= nextReport_) {
                reportProgress(static_cast<long long>(pos_), size_, false);
                nextReport_ = pos_ + (1u << 20);
            }
            return static_cast<XMLSize_t>(n);
        }
    }
    const XMLCh *getContentType() const override { return nullptr; }

private:
    int fd_;
    long long size_;
    int *error_;
    std::string *head_;
    XMLFilePos pos_ = 0;
    XMLFilePos nextReport_ = 0;  // progress is reported about once per MiB
};

class FdInputSource : public InputSource {
public:
    FdInputSource(int fd, long long size, const XMLCh *systemId, int *error, std::string *head)
        : InputSource(systemId), fd_(fd), size_(size), error_(error), head_(head) {}
    BinInputStream *makeStream() const override {
        return new FdInputStream(fd_, size_, error_, head_);
    }

private:
    int fd_;
    long long size_;
    int *error_;
    std::string *head_;
};

// Why a file whose parse failed before its first element is not XML, in plain words:
// judged from its first bytes where they tell, else the parser's own words.
std::string notXmlCause(const std::string &head, bool wholeFile, const std::string &parserCause) {
    const auto *b = reinterpret_cast<const unsigned char *>(head.data());
    const std::size_t n = head.size();
    if (n == 0) return "the file is empty";
    // The code units, by the byte order mark or the first character '<' as the parser
    // detects them; other files are judged byte by byte.
    int unitBytes = 1;
    bool bigEndian = false;
    std::size_t i = 0;
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) unitBytes = 2, i = 2;
    else if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) unitBytes = 2, bigEndian = true, i = 2;
    else if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) i = 3;
    else if (n >= 2 && b[0] == '<' && b[1] == 0) unitBytes = 2;
    else if (n >= 2 && b[0] == 0 && b[1] == '<') unitBytes = 2, bigEndian = true;
    const std::size_t textStart = i;
    bool blank = true, binary = false, badUtf8 = false;
    bool highPending = false;
    int follow = 0;  // UTF-8 continuation bytes still expected
    for (; i + unitBytes <= n && !binary; i += unitBytes) {
        unsigned u = unitBytes == 1 ? b[i] : bigEndian ? (b[i] << 8 | b[i + 1]) : (b[i + 1] << 8 | b[i]);
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') binary = true;
        if (u != ' ' && u != '\t' && u != '\n' && u != '\r') blank = false;
        if (unitBytes == 2) {
            bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
            if ((low && !highPending) || (highPending && !low) || u == 0xFFFE || u == 0xFFFF)
                binary = true;
            highPending = high;
        } else if (follow > 0) {
            if ((u & 0xC0) != 0x80) badUtf8 = true;
            --follow;
        } else if (u >= 0x80) {
            if (u >= 0xC2 && u <= 0xDF) follow = 1;
            else if (u >= 0xE0 && u <= 0xEF) follow = 2;
            else if (u >= 0xF0 && u <= 0xF4) follow = 3;
            else badUtf8 = true;
        }
    }
    if (binary) return "the file holds binary data, not text";
    if (textStart + unitBytes > n) return wholeFile ? "the file is empty" : "no element at the start";
    if (blank) return wholeFile ? "the file holds only white space" : "no element at the start";
    const bool declared = head.compare(textStart, 5, "<?xml") == 0;
    if (unitBytes == 1 && (badUtf8 || (follow > 0 && wholeFile)) && !declared)
        return "the file is not UTF-8 text and declares no other encoding";
    return parserCause.empty() ? "no root element" : parserCause;
}

// Raised by the handler to stop the parse (already reported).
struct StopParse {};

}  // namespace

// ---------------------------------------------------------------------------------------

ParserHandler::AttributeFrame::AttributeFrame(AttributeFrame &&o) noexcept
    : owner(std::move(o.owner)), attrTag(o.attrTag), refOid(o.refOid), refBid(o.refBid),
      orderPos(o.orderPos) {
    o.refOid = o.refBid = nullptr;
}

ParserHandler::AttributeFrame &ParserHandler::AttributeFrame::operator=(
    AttributeFrame &&o) noexcept {
    if (this != &o) {
        freeText(refOid);
        freeText(refBid);
        owner = std::move(o.owner);
        attrTag = o.attrTag;
        refOid = o.refOid;
        refBid = o.refBid;
        orderPos = o.orderPos;
        o.refOid = o.refBid = nullptr;
    }
    return *this;
}

ParserHandler::AttributeFrame::~AttributeFrame() {
    freeText(refOid);
    freeText(refBid);
}

ParserHandler::ParserHandler(yox_file *file) : file_(file), text_(1023) {
    frames_.reserve(32);
    returnStates_.reserve(32);
}

ParserHandler::~ParserHandler() = default;

void ParserHandler::setDocumentLocator(const Locator *locator) { locator_ = locator; }

int ParserHandler::line() const { return locator_ ? static_cast<int>(locator_->getLineNumber()) : 0; }
int ParserHandler::col() const { return locator_ ? static_cast<int>(locator_->getColumnNumber()) : 0; }

void ParserHandler::report(const char *message, int kind) {
    yox_issueparserr(message, kind, line(), col());
}

void ParserHandler::reportException(const SAXParseException &e) {
    char *msg = XMLString::transcode(e.getMessage());
    yox_issueparserr(msg, YOX_PARSEERR_XML, static_cast<int>(e.getLineNumber()),
                     static_cast<int>(e.getColumnNumber()));
    XMLString::release(&msg);
}

void ParserHandler::warning(const SAXParseException &e) { reportException(e); }
void ParserHandler::error(const SAXParseException &e) {
    failed_ = true;
    if (!rootSeen_) {
        keepEarlyError(e.getMessage(), static_cast<int>(e.getLineNumber()),
                       static_cast<int>(e.getColumnNumber()));
        return;
    }
    reportException(e);
}
void ParserHandler::fatalError(const SAXParseException &e) { error(e); }

void ParserHandler::keepEarlyError(const XMLCh *message, int line, int col) {
    if (early_.set) return;
    early_.set = true;
    early_.message = clip(message);
    for (char &c : early_.message)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    early_.line = line;
    early_.col = col;
}

void ParserHandler::characters(const XMLCh *chars, XMLSize_t length) {
    switch (state_) {
    case IN_ATTR:
    case IN_C1:
    case IN_C2:
    case IN_C3:
    case IN_COMMENT: text_.append(chars, length); return;
    default: break;
    }
    if (skipDepth_ == 0 && !isBlank(chars, length)) textOutsideValues();
}

void ParserHandler::newObject(int tag) {
    current_ = yox_ptr<yox_object>(new yox_object());
    current_->setTag(tag);
}

void ParserHandler::appendToTopFrame(yox_object *value) {
    AttributeFrame &f = frames_.back();
    f.owner->addXmlEleObj(f.attrTag, value);
}

void ParserHandler::restore() {
    state_ = returnStates_.back();
    returnStates_.pop_back();
}

void ParserHandler::replaceTopReturnState(int s) { returnStates_.back() = s; }

// ----- start tags ------------------------------------------------------------------------

void ParserHandler::startElement(const XMLCh *uri, const XMLCh *localname, const XMLCh *,
                                 const Attributes &attrs) {
    rootSeen_ = true;
    if (depth_ + skipDepth_ >= MAX_DEPTH) {
        failed_ = true;
        report(tooDeepMessage().c_str(), YOX_PARSEERR_XML);
        throw StopParse();
    }
    if (skipDepth_ > 0) {
        ++skipDepth_;
        return;
    }
    ++depth_;
    const int T = yox_tags::getId(localname);
    const xtf::Tags &t = xtf::tags();
    switch (state_) {
    case BEFORE_TRANSFER:  // <TRANSFER xmlns="http://www.interlis.ch/INTERLIS2.2">
        if (T == t.TRANSFER && (textEquals(uri, NAMESPACE_22) || textEquals(uri, NAMESPACE_23))) {
            if (attrs.getLength() > 0) noXmlAttributes(attrs, "TRANSFER");
            state_ = IN_TRANSFER;
            return;
        }
        refuseRoot(uri, localname);
    case IN_TRANSFER:
        if (T == t.HEADERSECTION && !headerSeen_) {  // <HEADERSECTION SENDER=".." VERSION="..">
            headerStart(attrs);
            state_ = IN_HEADERSECTION;
            return;
        }
        if (T == t.DATASECTION) {
            if (attrs.getLength() > 0) noXmlAttributes(attrs, "DATASECTION");
            placesReported_ &= ~PLACE_DATA;
            state_ = IN_DATASECTION;
            return;
        }
        break;
    case IN_HEADERSECTION:  // <COMMENT>text</COMMENT>
        if (T == t.COMMENT) {
            text_.reset();
            placesReported_ &= ~PLACE_COMMENT;
            state_ = IN_COMMENT;
            return;
        }
        break;
    case IN_DATASECTION:  // <Model.Topic BID="x..">
        basketStart(T, attrs);
        state_ = IN_BASKET;
        return;
    case IN_ATTR: {  // <Attr><COORD>, <Attr><POLYLINE>, <Attr><SURFACE>, or <Attr><Struct>
        const bool textBefore = !isBlank(text_.getRawBuffer(), text_.getLen());
        if (geometryStart(T, t)) {
            if (attrs.getLength() > 0) geometryAttributes(T, attrs);
            if (textBefore) noteText("Text beside the " + tagName(T) + " value");
            return;
        }
        if (textBefore) noteText("Text beside structure values");
        returnStates_.push_back(AFTER_STRUCT_VALUE);
        objectStart(T, attrs, true);
        return;
    }
    case IN_REF_ATTR:  // <Attr REF="x.."><Model.Topic.Assoc>
        // A reference holds one payload: a later one replaces the earlier, as it always did.
        if (current_) noteDrop("Earlier reference payload " + tagName(current_->getTag()));
        returnStates_.push_back(state_);
        objectStart(T, attrs, false);
        return;
    case IN_BASKET:  // <Model.Topic.Class TID="x..">
    case AFTER_STRUCT_VALUE:
        returnStates_.push_back(state_);
        objectStart(T, attrs, state_ == AFTER_STRUCT_VALUE);
        return;
    case IN_OBJECT:  // <Attr>
        attributeStart(T, attrs);
        return;
    case IN_LINEATTR:  // <LINEATTR><Struct>: read as any structure value
        returnStates_.push_back(AFTER_LINEATTR_STRUCT);
        objectStart(T, attrs, true);
        return;
    default:
        if (geometryStart(T, t)) {
            if (attrs.getLength() > 0) geometryAttributes(T, attrs);
            return;
        }
        if (!openAttrs_.empty()) noteDrop(dropDescription(T, localname));
        break;
    }
    // No rule: the element is skipped with everything inside it.
    if (openAttrs_.empty()) skippedOutsideObjects(localname);
    --depth_;
    skipDepth_ = 1;
}

void ParserHandler::refuseRoot(const XMLCh *uri, const XMLCh *localname) {
    std::string detail = "root element '" + clip(localname) + "' in " +
                         (uri && *uri ? "namespace '" + clip(uri) + "'" : std::string("no namespace"));
    const bool v24 = startsWith(uri, NAMESPACE_24_PREFIX) ||
                     (textEquals(localname, u"transfer") && startsWith(uri, INTERLIS_PREFIX));
    std::string message = std::string(v24 ? MSG_INTERLIS24 : MSG_NOT_TRANSFER) + " (" + detail + ")";
    failed_ = true;
    report(message.c_str(), YOX_PARSEERR_INVALID);
    throw StopParse();
}

void ParserHandler::headerStart(const Attributes &attrs) {
    headerSeen_ = true;
    placesReported_ &= ~PLACE_HEADER;
    const XMLCh *sender = nullptr, *version = nullptr;
    UnknownAttributes unknown;
    for (XMLSize_t i = 0; i < attrs.getLength(); ++i) {
        const XMLCh *name = attrs.getLocalName(i);
        if (textEquals(name, xtf::A_SENDER)) sender = attrs.getValue(i);
        else if (textEquals(name, xtf::A_VERSION)) version = attrs.getValue(i);
        else unknown.note(attrs, i);
    }
    if (unknown.count) reportUnknown(unknown, "HEADERSECTION");
    if (!sender) report(MSG_SENDER_MISSING, YOX_PARSEERR_MISSING);
    else file_->setSender(sender);
    if (!version) {
        report(MSG_VERSION_MISSING, YOX_PARSEERR_MISSING);
    } else {
        file_->setVersion(version);
        if (!textEquals(version, xtf::FORMAT_VERSION))
            report(MSG_VERSION_WRONG, YOX_PARSEERR_INVALID);
    }
}

void ParserHandler::basketStart(int tag, const Attributes &attrs) {
    basket_ = yox_ptr<yox_basket>(new yox_basket());
    basket_->setLine(line());
    basket_->setCol(col());
    placesReported_ &= ~PLACE_BASKET;
    const XMLCh *bid = nullptr, *consistency = nullptr, *kind = nullptr, *topics = nullptr,
                *startState = nullptr, *endState = nullptr;
    UnknownAttributes unknown;
    for (XMLSize_t i = 0; i < attrs.getLength(); ++i) {
        const XMLCh *name = attrs.getLocalName(i);
        if (textEquals(name, xtf::A_BID)) bid = attrs.getValue(i);
        else if (textEquals(name, xtf::A_CONSISTENCY)) consistency = attrs.getValue(i);
        else if (textEquals(name, xtf::A_KIND)) kind = attrs.getValue(i);
        else if (textEquals(name, xtf::A_TOPICS)) topics = attrs.getValue(i);
        else if (textEquals(name, xtf::A_STARTSTATE)) startState = attrs.getValue(i);
        else if (textEquals(name, xtf::A_ENDSTATE)) endState = attrs.getValue(i);
        else unknown.note(attrs, i);
    }
    if (!bid) report(MSG_BID_MISSING, YOX_PARSEERR_MISSING);
    else basket_->setOid(stripX(bid));
    if (consistency) {
        int code = xtf::codeOf(xtf::CONSISTENCIES, consistency);
        if (code < 0) report(MSG_BASKET_CONSISTENCY, YOX_PARSEERR_INVALID);
        else basket_->setConsistency(code);
    }
    // An incremental transfer keeps its kind and states, so that it is written back as
    // the same kind of transfer.
    if (kind) {
        int code = xtf::codeOf(xtf::KINDS, kind);
        if (code < 0) report(MSG_BASKET_KIND, YOX_PARSEERR_INVALID);
        else basket_->setKind(code);
    }
    if (topics) basket_->setTopics(topics);
    if (startState) basket_->setStartState(startState);
    if (endState) basket_->setEndState(endState);
    basket_->setTag(tag);
    if (unknown.count)
        reportUnknown(unknown, "basket " + tagName(tag) + idText("BID", basket_->getOidText()));
}

void ParserHandler::objectStart(int tag, const Attributes &attrs, bool structureValue) {
    state_ = IN_OBJECT;
    newObject(tag);
    current_->setLine(line());
    current_->setCol(col());
    UnknownAttributes unknown;
    const XMLSize_t n = attrs.getLength();
    for (XMLSize_t i = 0; i < n; ++i) {
        const XMLCh *name = attrs.getLocalName(i);
        const XMLCh *value = attrs.getValue(i);
        if (textEquals(name, xtf::A_TID)) {
            // A structure has no identity; the TID is kept, as the object model can hold it.
            if (structureValue)
                report(("TID on structure value " + tagName(tag) + " in " +
                        where(frames_[openAttrs_.back().frames]))
                           .c_str(),
                       YOX_PARSEERR_INVALID);
            current_->setOid(stripX(value));
        } else if (textEquals(name, xtf::A_BID)) {
            current_->setBid(stripX(value));
        } else if (textEquals(name, xtf::A_OPERATION)) {
            int code = xtf::codeOf(xtf::OPERATIONS, value);
            if (code < 0) report(MSG_OBJECT_OPERATION, YOX_PARSEERR_INVALID);
            else current_->setOperation(code);
        } else if (textEquals(name, xtf::A_CONSISTENCY)) {
            int code = xtf::codeOf(xtf::CONSISTENCIES, value);
            if (code < 0) report(MSG_OBJECT_CONSISTENCY, YOX_PARSEERR_INVALID);
            else current_->setConsistency(code);
        } else {
            unknown.note(attrs, i);
        }
    }
    if (unknown.count)
        reportUnknown(unknown, openAttrs_.empty()
                                   ? "object " + tagName(tag) + idText("TID", current_->getOidText())
                                   : inAttribute(tag));
}

void ParserHandler::attributeStart(int tag, const Attributes &attrs) {
    const XMLCh *ref = nullptr, *bid = nullptr;
    unsigned orderPos = 0;
    UnknownAttributes unknown;
    XMLSize_t bidAt = 0, orderPosAt = 0;
    bool hasOrderPos = false;
    const XMLSize_t n = attrs.getLength();
    for (XMLSize_t i = 0; i < n; ++i) {
        const XMLCh *name = attrs.getLocalName(i);
        if (textEquals(name, xtf::A_REF) || textEquals(name, xtf::A_EXTREF)) {
            ref = attrs.getValue(i);
        } else if (textEquals(name, xtf::A_BID)) {
            bid = attrs.getValue(i);
            bidAt = i;
        } else if (textEquals(name, xtf::A_ORDER_POS)) {
            hasOrderPos = true;
            orderPosAt = i;
            unsigned v = 0;
            if (!parseOrderPos(attrs.getValue(i), v)) {
                report(MSG_ORDER_POS, YOX_PARSEERR_INVALID);
                v = 0;
            }
            orderPos = v;
        } else {
            unknown.note(attrs, i);
        }
    }
    // BID and ORDER_POS belong to references only.
    if (n > 0 && !ref) {
        if (bid) unknown.note(attrs, bidAt);
        if (hasOrderPos) unknown.note(attrs, orderPosAt);
    }
    openAttrs_.emplace_back(depth_, frames_.size(), returnStates_.size());
    AttributeFrame f(current_.get(), tag);
    if (ref) {
        if (bid) f.refBid = copyText(stripX(bid));
        f.refOid = copyText(stripX(ref));
        f.orderPos = orderPos;
    }
    frames_.push_back(std::move(f));
    if (unknown.count) reportUnknown(unknown, where(frames_.back()));
    current_ = yox_ptr<yox_object>();
    state_ = ref ? IN_REF_ATTR : IN_ATTR;
    text_.reset();
}

// The XML attributes of an element that takes none (the sections and geometry elements).
ParserHandler::UnknownAttributes ParserHandler::UnknownAttributes::all(const Attributes &attrs) {
    UnknownAttributes u;
    for (XMLSize_t i = 0; i < attrs.getLength(); ++i) u.note(attrs, i);
    return u;
}

void ParserHandler::noXmlAttributes(const Attributes &attrs, const char *element) {
    UnknownAttributes u = UnknownAttributes::all(attrs);
    if (u.count) reportUnknown(u, element);
}

void ParserHandler::geometryAttributes(int T, const Attributes &attrs) {
    UnknownAttributes u = UnknownAttributes::all(attrs);
    if (u.count) reportUnknown(u, inAttribute(T));
}

// Geometry start rules. Returns false when no rule matches.
bool ParserHandler::geometryStart(int T, const xtf::Tags &t) {
    switch (state_) {
    case IN_ATTR:
        if (T == t.COORD) {  // <Attr><COORD>
            returnStates_.push_back(AFTER_COORD_VALUE);
            newObject(t.COORD);
            state_ = COORD_START;
            return true;
        }
        if (T == t.POLYLINE) {  // <Attr><POLYLINE>
            returnStates_.push_back(AFTER_POLYLINE_VALUE);
            newObject(t.POLYLINE);
            pushFrame(current_.get(), t.sequence);
            state_ = POLYLINE_START;
            return true;
        }
        if (T == t.SURFACE) {  // <Attr><SURFACE>
            returnStates_.push_back(AFTER_SURFACE_VALUE);
            newObject(t.MULTISURFACE);
            pushFrame(current_.get(), t.surface);
            newObject(t.SURFACE);
            pushFrame(current_.get(), t.boundary);
            state_ = SURFACE_START;
            return true;
        }
        return false;
    case COORD_START:  // <COORD><C1>
        if (T != t.C1) return false;
        text_.reset();
        state_ = IN_C1;
        return true;
    case AFTER_C1:  // <C2>
        if (T != t.C2) return false;
        text_.reset();
        state_ = IN_C2;
        return true;
    case AFTER_C2:  // <C3>
        if (T != t.C3) return false;
        text_.reset();
        state_ = IN_C3;
        return true;
    case POLYLINE_START:
        if (T == t.LINEATTR) {  // <POLYLINE><LINEATTR>
            state_ = IN_LINEATTR;
            return true;
        }
        [[fallthrough]];
    case AFTER_LINEATTR:
        if (T == t.CLIPPED) {  // <POLYLINE><CLIPPED>
            replaceTopReturnState(AFTER_POLYLINE_CLIPPED);
            current_->setConsistency(1);
            state_ = POLYLINE_CLIPPED_START;
            return true;
        }
        [[fallthrough]];
    case POLYLINE_CLIPPED_START:
        if (T == t.COORD) {  // <POLYLINE><COORD>: the first segment of a run
            returnStates_.push_back(IN_SEGMENTS);
            newObject(t.SEGMENTS);
            pushFrame(current_.get(), t.segment);
            newObject(t.COORD);
            state_ = COORD_START;
            return true;
        }
        return false;
    case AFTER_POLYLINE_CLIPPED:  // </CLIPPED><CLIPPED>
        if (T != t.CLIPPED) return false;
        returnStates_.push_back(AFTER_POLYLINE_CLIPPED);
        state_ = POLYLINE_CLIPPED_START;
        return true;
    case IN_SEGMENTS:  // <COORD> or <ARC> (any other segment)
        returnStates_.push_back(IN_SEGMENTS);
        newObject(T);
        state_ = T == t.COORD ? COORD_START : IN_OBJECT;
        return true;
    case SURFACE_START:
        if (T == t.CLIPPED) {  // <SURFACE><CLIPPED>
            replaceTopReturnState(AFTER_SURFACE_CLIPPED);
            frames_[frames_.size() - 2].owner->setConsistency(1);
            state_ = SURFACE_CLIPPED_START;
            return true;
        }
        [[fallthrough]];
    case SURFACE_CLIPPED_START:
    case AFTER_BOUNDARY:
        if (T != t.BOUNDARY) return false;  // <BOUNDARY>
        newObject(t.BOUNDARY);
        pushFrame(current_.get(), t.polyline);
        state_ = BOUNDARY_START;
        return true;
    case AFTER_SURFACE_CLIPPED:  // </CLIPPED><CLIPPED>
        if (T != t.CLIPPED) return false;
        returnStates_.push_back(AFTER_SURFACE_CLIPPED);
        newObject(t.SURFACE);
        pushFrame(current_.get(), t.boundary);
        state_ = SURFACE_CLIPPED_START;
        return true;
    case BOUNDARY_START:
    case AFTER_BOUNDARY_POLYLINE:
        if (T != t.POLYLINE) return false;  // <BOUNDARY><POLYLINE>
        returnStates_.push_back(AFTER_BOUNDARY_POLYLINE);
        newObject(t.POLYLINE);
        pushFrame(current_.get(), t.sequence);
        state_ = POLYLINE_START;
        return true;
    default: return false;
    }
}

// ----- end tags --------------------------------------------------------------------------

void ParserHandler::endElement(const XMLCh *, const XMLCh *, const XMLCh *) {
    if (skipDepth_ > 0) {
        --skipDepth_;
        return;
    }
    const int d = depth_--;
    if (!openAttrs_.empty() && openAttrs_.back().depth == d) {  // </Attr>
        // What was left out is reported unless the whole value is dropped.
        const OpenAttribute &a = openAttrs_.back();
        std::string place;
        if ((a.dropped > 0 || !a.text.empty()) && a.frames < frames_.size())
            place = where(frames_[a.frames]);
        if (a.broken || !attributeEnd()) recoverAttribute();
        else if (!place.empty()) reportDrops(a, place);
        openAttrs_.pop_back();
        return;
    }
    bool inStep;
    switch (state_) {
    case IN_ATTR:
    case AFTER_STRUCT_VALUE:
    case IN_REF_ATTR:
    case AFTER_COORD_VALUE:
    case AFTER_POLYLINE_VALUE:
    case AFTER_SURFACE_VALUE:
        inStep = false;  // only the attribute element may end here
        break;
    case IN_OBJECT:  // </Class>, </Struct>
        inStep = !returnStates_.empty();
        if (inStep) endOfObject();
        break;
    case IN_BASKET:  // </Model.Topic>
        file_->addBasket(basket_.get());
        basket_ = yox_ptr<yox_basket>();
        state_ = IN_DATASECTION;
        inStep = true;
        break;
    case IN_DATASECTION:
    case IN_HEADERSECTION:
        state_ = IN_TRANSFER;
        inStep = true;
        break;
    case IN_COMMENT: {
        // The writer always writes a COMMENT element: an empty one means "no comment".
        if (text_.getLen() > 0) {
            file_->setComment(text_.getRawBuffer());  // copied; the buffer ends in a 0
        }
        text_.reset();
        state_ = IN_HEADERSECTION;
        inStep = true;
        break;
    }
    case IN_TRANSFER:
        state_ = BEFORE_TRANSFER;
        inStep = true;
        break;
    default: inStep = geometryEnd(); break;
    }
    if (!inStep && !openAttrs_.empty()) {
        // A malformed value: skip the rest of the attribute element and drop its value at
        // its end tag, so that everything after it is read in step.
        OpenAttribute &a = openAttrs_.back();
        a.broken = true;
        skipDepth_ = depth_ - a.depth;
        depth_ = a.depth;
    }
}

void ParserHandler::endOfObject() {
    if (current_) current_->finishAppends();
    restore();
    switch (state_) {
    case IN_BASKET:
        basket_->addObject(current_.get());
        current_ = yox_ptr<yox_object>();
        break;
    case AFTER_STRUCT_VALUE:
    case IN_SEGMENTS:  // </ARC>: a segment other than COORD
        appendToTopFrame(current_.get());
        current_ = yox_ptr<yox_object>();
        break;
    case AFTER_LINEATTR_STRUCT: {  // </LINEATTR>'s structure
        frames_.back().owner->addXmlEleObj(xtf::tags().lineattr, current_.get());
        current_ = yox_ptr<yox_object>();
        break;
    }
    default: break;  // IN_REF_ATTR: the object becomes the reference value
    }
}

// The end of an attribute element. Returns false when the machine is not where a
// complete value leaves it.
bool ParserHandler::attributeEnd() {
    const OpenAttribute &a = openAttrs_.back();
    const std::size_t extraFrames = state_ == AFTER_SURFACE_VALUE ? 2 : 1;
    if (frames_.size() != a.frames + extraFrames || returnStates_.size() != a.returnStates)
        return false;
    switch (state_) {
    case IN_ATTR: {  // <Attr>text</Attr>
        AttributeFrame f = std::move(frames_.back());
        frames_.pop_back();
        f.owner->addXmlElePrim(f.attrTag, text_.getRawBuffer(), text_.getLen());
        current_ = f.owner;
        break;
    }
    case AFTER_STRUCT_VALUE: {  // <Attr><Struct/>...</Attr>
        current_ = frames_.back().owner;
        frames_.pop_back();
        break;
    }
    case IN_REF_ATTR: {  // <Attr REF="x1">[<Assoc/>]</Attr>
        AttributeFrame f = std::move(frames_.back());
        frames_.pop_back();
        if (!current_) current_ = yox_ptr<yox_object>(new yox_object());
        current_->setRefOid(f.refOid);
        current_->setRefBid(f.refBid);
        current_->setRefOrderPos(f.orderPos);
        f.owner->addXmlEleObj(f.attrTag, current_.get());
        current_ = f.owner;
        break;
    }
    case AFTER_COORD_VALUE:
    case AFTER_POLYLINE_VALUE: {  // <Attr><COORD/></Attr>, <Attr><POLYLINE/></Attr>
        if (!current_) return false;
        AttributeFrame f = std::move(frames_.back());
        frames_.pop_back();
        f.owner->addXmlEleObj(f.attrTag, current_.get());
        current_ = f.owner;
        break;
    }
    case AFTER_SURFACE_VALUE: {  // <Attr><SURFACE/></Attr>
        yox_ptr<yox_object> area = frames_.back().owner;
        frames_.pop_back();
        AttributeFrame f = std::move(frames_.back());
        frames_.pop_back();
        f.owner->addXmlEleObj(f.attrTag, area.get());
        current_ = f.owner;
        break;
    }
    default: return false;
    }
    state_ = IN_OBJECT;
    text_.reset();
    return true;
}

// ----- what is left out -----------------------------------------------------------------

// "attribute 'A' of object M.T.C (TID 1)", or "attribute 'A' of structure M.S in object
// M.T.C (TID 1)" when the attribute belongs to a value inside an object.
std::string ParserHandler::where(const AttributeFrame &f) const {
    std::string s = "attribute '" + tagName(f.attrTag) + "' of ";
    yox_object *top = openAttrs_.empty() ? nullptr : frames_[openAttrs_.front().frames].owner.get();
    if (top && top != f.owner.get()) s += "structure " + tagName(f.owner->getTag()) + " in ";
    if (!top) top = f.owner.get();
    s += "object " + tagName(top->getTag());
    const char *tid = top->getOidText();
    s += tid ? " (TID " + std::string(tid) + ")" : std::string(" (no TID)");
    return s;
}

// What an element that no rule takes is, by the state it comes in.
std::string ParserHandler::dropDescription(int T, const XMLCh *localname) const {
    const xtf::Tags &t = xtf::tags();
    const std::string name = clip(localname);
    auto second = [&](const char *kind) {
        return name == kind ? "Second " + name : "Element " + name + " after the " + kind + " value";
    };
    switch (state_) {
    case AFTER_COORD_VALUE: return second("COORD");
    case AFTER_POLYLINE_VALUE: return second("POLYLINE");
    case AFTER_SURFACE_VALUE: return second("SURFACE");
    case COORD_START:
        if (T == t.C2 || T == t.C3) return name + " before C1";
        return "Element " + name + " in COORD";
    case AFTER_C1:
        if (T == t.C3) return "C3 without C2";
        [[fallthrough]];
    case AFTER_C2:
    case AFTER_C3:
        if (T == t.C1 || T == t.C2 || T == t.C3) return "Second " + name + " in COORD";
        return "Element " + name + " in COORD";
    case IN_C1:
    case IN_C2:
    case IN_C3: return "Element " + name + " in a coordinate";
    case POLYLINE_START:
    case POLYLINE_CLIPPED_START:
        if (T == t.ARC) return "ARC before the first COORD";
        return "Element " + name + " in POLYLINE";
    case AFTER_LINEATTR_STRUCT: return "Second LINEATTR structure " + name;
    case AFTER_LINEATTR:
    case AFTER_POLYLINE_CLIPPED: return "Element " + name + " in POLYLINE";
    case SURFACE_START:
    case SURFACE_CLIPPED_START:
    case AFTER_BOUNDARY:
    case AFTER_SURFACE_CLIPPED: return "Element " + name + " in SURFACE";
    case BOUNDARY_START:
    case AFTER_BOUNDARY_POLYLINE: return "Element " + name + " in BOUNDARY";
    default: return "Element " + name;
    }
}

void ParserHandler::noteDrop(std::string what) {
    if (openAttrs_.empty()) return;
    OpenAttribute &a = openAttrs_.back();
    if (a.dropped++ > 0) return;
    a.firstDrop = std::move(what);
    a.dropLine = line();
    a.dropCol = col();
}

void ParserHandler::noteText(std::string what) {
    if (openAttrs_.empty()) return;
    OpenAttribute &a = openAttrs_.back();
    if (!a.text.empty()) return;
    a.text = std::move(what);
    a.textLine = line();
    a.textCol = col();
}

// Character data where no value takes it: beside the values of an attribute element,
// inside a geometry, or between the attribute elements of an object.
void ParserHandler::textOutsideValues() {
    switch (state_) {
    case IN_OBJECT:
        if (!current_ || textReported_ == current_.get()) return;
        textReported_ = current_.get();
        if (openAttrs_.empty()) {
            const char *tid = current_->getOidText();
            report(("Text dropped between the attributes of object " + tagName(current_->getTag()) +
                    (tid ? " (TID " + std::string(tid) + ")" : std::string(" (no TID)")))
                       .c_str(),
                   YOX_PARSEERR_OTHER);
        } else {
            report(("Text dropped between the attributes of " + tagName(current_->getTag()) +
                    " in " + where(frames_[openAttrs_.back().frames]))
                       .c_str(),
                   YOX_PARSEERR_OTHER);
        }
        return;
    case AFTER_STRUCT_VALUE: noteText("Text beside structure values"); return;
    case IN_REF_ATTR: noteText("Text in a reference"); return;
    case AFTER_COORD_VALUE: noteText("Text beside the COORD value"); return;
    case AFTER_POLYLINE_VALUE: noteText("Text beside the POLYLINE value"); return;
    case AFTER_SURFACE_VALUE: noteText("Text beside the SURFACE value"); return;
    case COORD_START:
    case AFTER_C1:
    case AFTER_C2:
    case AFTER_C3: noteText("Text in COORD"); return;
    case POLYLINE_START:
    case IN_LINEATTR:
    case AFTER_LINEATTR_STRUCT:
    case AFTER_LINEATTR:
    case POLYLINE_CLIPPED_START:
    case AFTER_POLYLINE_CLIPPED:
    case IN_SEGMENTS: noteText("Text in POLYLINE"); return;
    case SURFACE_START:
    case SURFACE_CLIPPED_START:
    case AFTER_SURFACE_CLIPPED:
    case AFTER_BOUNDARY: noteText("Text in SURFACE"); return;
    case BOUNDARY_START:
    case AFTER_BOUNDARY_POLYLINE: noteText("Text in BOUNDARY"); return;
    default: textOutsideObjects(); return;
    }
}

// Character data between the sections, header elements, baskets and objects: reported
// once per place (the text between the objects of a basket once per basket).
void ParserHandler::textOutsideObjects() {
    unsigned place;
    std::string what;
    switch (state_) {
    case IN_TRANSFER: place = PLACE_TRANSFER, what = "the sections of TRANSFER"; break;
    case IN_HEADERSECTION: place = PLACE_HEADER, what = "the elements of HEADERSECTION"; break;
    case IN_DATASECTION: place = PLACE_DATA, what = "the baskets of DATASECTION"; break;
    case IN_BASKET:
        if (!basket_) return;
        place = PLACE_BASKET;
        what = "the objects of basket " + tagName(basket_->getTag()) +
               idText("BID", basket_->getOidText());
        break;
    default: return;
    }
    if (placesReported_ & place) return;
    placesReported_ |= place;
    report(("Text dropped between " + what).c_str(), YOX_PARSEERR_OTHER);
}

// An element outside objects that no rule takes (it is skipped with its content).
void ParserHandler::skippedOutsideObjects(const XMLCh *localname) {
    switch (state_) {
    case IN_TRANSFER:
        if (textEquals(localname, u"HEADERSECTION")) {
            report("Second HEADERSECTION skipped", YOX_PARSEERR_OTHER);
            return;
        }
        report(("Unknown element '" + clip(localname) + "' in TRANSFER skipped").c_str(),
               YOX_PARSEERR_OTHER);
        return;
    case IN_HEADERSECTION:
        for (const XMLCh *known : KNOWN_HEADER_ELEMENTS)
            if (textEquals(localname, known)) return;
        report(("Unknown element '" + clip(localname) + "' in HEADERSECTION skipped").c_str(),
               YOX_PARSEERR_OTHER);
        return;
    case IN_COMMENT:
        // The text inside it still reaches the comment: only the markup is lost.
        if (placesReported_ & PLACE_COMMENT) return;
        placesReported_ |= PLACE_COMMENT;
        report(("Element '" + clip(localname) + "' in COMMENT dropped; its text is kept in the comment")
                   .c_str(),
               YOX_PARSEERR_OTHER);
        return;
    default: return;
    }
}

void ParserHandler::UnknownAttributes::note(const Attributes &attrs, XMLSize_t i) {
    const XMLCh *uri = attrs.getURI(i);
    if (textEquals(uri, XSI_NAMESPACE) || textEquals(uri, XMLNS_NAMESPACE)) return;
    if (count++ == 0) first = attrs.getQName(i);
}

void ParserHandler::reportUnknown(const UnknownAttributes &u, const std::string &owner) {
    std::string m = "Unknown XML attribute '" + clip(u.first) + "' of " + owner + " dropped";
    if (u.count == 2) m += "; 1 more unknown XML attribute dropped";
    if (u.count > 2) m += "; " + std::to_string(u.count - 1) + " more unknown XML attributes dropped";
    report(m.c_str(), YOX_PARSEERR_INVALID);
}

// "M.S in attribute 'L' of object M.T.C (TID 1)": an element inside the open attribute.
std::string ParserHandler::inAttribute(int tag) const {
    return tagName(tag) + " in " + where(frames_[openAttrs_.back().frames]);
}

void ParserHandler::reportDrops(const OpenAttribute &a, const std::string &place) {
    if (!a.text.empty())
        yox_issueparserr((a.text + MSG_DROPPED_IN + place).c_str(), YOX_PARSEERR_OTHER, a.textLine,
                         a.textCol);
    if (a.dropped > 0) {
        std::string m = a.firstDrop + MSG_DROPPED_IN + place;
        if (a.dropped == 2) m += "; 1 more element of the attribute dropped";
        if (a.dropped > 2)
            m += "; " + std::to_string(a.dropped - 1) + " more elements of the attribute dropped";
        yox_issueparserr(m.c_str(), YOX_PARSEERR_OTHER, a.dropLine, a.dropCol);
    }
}

// Drops the value of a malformed attribute element and goes on with its object.
void ParserHandler::recoverAttribute() {
    const OpenAttribute &a = openAttrs_.back();
    report(MSG_GEOMETRY_DROPPED, YOX_PARSEERR_INVALID);
    if (frames_.size() > a.frames + 1) frames_.resize(a.frames + 1);
    if (returnStates_.size() > a.returnStates) returnStates_.resize(a.returnStates);
    current_ = frames_.back().owner;
    frames_.pop_back();
    state_ = IN_OBJECT;
    text_.reset();
}

// Geometry end rules. Returns false when the machine is out of step with the document.
bool ParserHandler::geometryEnd() {
    const xtf::Tags &t = xtf::tags();
    const std::size_t base = openAttrs_.empty() ? 0 : openAttrs_.back().frames + 1;
    auto canPop = [&](std::size_t n) { return frames_.size() >= base + n; };
    switch (state_) {
    case IN_C1:
    case IN_C2:
    case IN_C3: {  // </C1>, </C2>, </C3>
        const int part = state_ == IN_C1 ? t.C1 : state_ == IN_C2 ? t.C2 : t.C3;
        if (!current_) return false;
        current_->addXmlElePrim(part, text_.getRawBuffer(), text_.getLen());
        text_.reset();
        state_ = state_ + 1;
        return true;
    }
    case AFTER_C1:
    case AFTER_C2:
    case AFTER_C3:  // </COORD>
        if (returnStates_.empty()) return false;
        restore();
        if (state_ == IN_SEGMENTS) {
            if (!canPop(1)) return false;
            appendToTopFrame(current_.get());
            current_ = yox_ptr<yox_object>();
        }
        return true;
    case IN_SEGMENTS: {  // </POLYLINE> or </CLIPPED> of a line
        if (returnStates_.empty()) return false;
        restore();
        if (state_ == AFTER_POLYLINE_VALUE || state_ == AFTER_BOUNDARY_POLYLINE) {
            if (!canPop(2)) return false;
            yox_ptr<yox_object> segments = frames_.back().owner;
            frames_.pop_back();
            yox_ptr<yox_object> line = frames_.back().owner;
            frames_.pop_back();
            line->addXmlEleObj(t.sequence, segments.get());
            if (state_ == AFTER_BOUNDARY_POLYLINE) {
                if (!canPop(1)) return false;
                appendToTopFrame(line.get());
                current_ = yox_ptr<yox_object>();
            } else {
                current_ = line;
            }
        } else if (state_ == AFTER_POLYLINE_CLIPPED) {
            if (!canPop(2)) return false;
            yox_ptr<yox_object> segments = frames_.back().owner;
            frames_.pop_back();
            appendToTopFrame(segments.get());
            current_ = yox_ptr<yox_object>();
        }
        return true;
    }
    case AFTER_POLYLINE_CLIPPED:  // </POLYLINE> of a clipped line
        if (!canPop(1)) return false;
        current_ = frames_.back().owner;
        frames_.pop_back();
        state_ = AFTER_POLYLINE_VALUE;
        return true;
    case AFTER_LINEATTR_STRUCT:  // </LINEATTR>
        state_ = AFTER_LINEATTR;
        return true;
    case AFTER_BOUNDARY_POLYLINE: {  // </BOUNDARY>
        if (!canPop(2)) return false;
        yox_ptr<yox_object> boundary = frames_.back().owner;
        frames_.pop_back();
        appendToTopFrame(boundary.get());
        current_ = yox_ptr<yox_object>();
        state_ = AFTER_BOUNDARY;
        return true;
    }
    case AFTER_BOUNDARY:  // </SURFACE> or </CLIPPED> of an area
        if (returnStates_.empty()) return false;
        restore();
        if (state_ == AFTER_SURFACE_VALUE || state_ == AFTER_SURFACE_CLIPPED) {
            if (!canPop(2)) return false;
            yox_ptr<yox_object> part = frames_.back().owner;
            frames_.pop_back();
            appendToTopFrame(part.get());
            current_ = part;
        }
        return true;
    case AFTER_SURFACE_CLIPPED:  // </SURFACE> of a clipped area
        state_ = AFTER_SURFACE_VALUE;
        return true;
    default:
        // A geometry element that lacks a required child (a POLYLINE without COORD, a
        // COORD without C1, a BOUNDARY without POLYLINE, a SURFACE without BOUNDARY).
        return false;
    }
}

// ---------------------------------------------------------------------------------------
// The reading driver.

int yox_file::read(const char *modelName) {
    wasRead_ = true;
    readResult_ = YOX_ERR_READ;
    int fd = ::open(filename_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::string msg = "cannot open file '" + filename_ + "': " + std::strerror(errno);
        yox_issueerr(msg.c_str());
        return YOX_ERR_READ;
    }
    struct stat st;
    long long size = ::fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
    if (size >= 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        yox_issueerr(("cannot read file '" + filename_ + "': " + std::strerror(EISDIR)).c_str());
        return YOX_ERR_READ;
    }
    // Closes the file also when memory runs out (the exception passes on to yox_open).
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    int readError = 0;
    int result = 0;
    std::string head;
    try {
        ParserHandler handler(this);
        std::unique_ptr<SAX2XMLReader> parser(
            XMLReaderFactory::createXMLReader(XMLPlatformUtils::fgMemoryManager, nullptr));
        parser->setFeature(XMLUni::fgSAX2CoreValidation, false);
        parser->setProperty(XMLUni::fgXercesScannerName,
                            const_cast<XMLCh *>(XMLUni::fgWFXMLScanner));
        // A second line of defence: the well-formedness scanner reads no DTD anyway.
        parser->setFeature(XMLUni::fgXercesLoadExternalDTD, false);
        parser->setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
        parser->setContentHandler(&handler);
        parser->setErrorHandler(&handler);
        yox_wide_text systemId(filename_.c_str());
        FdInputSource source(fd, size, systemId.get(), &readError, &head);
        XMLPScanToken token;
        bool started = false;
        bool complete = false;
        try {
            started = parser->parseFirst(source, token);
            if (!started) {
                result = YOX_ERR_READ;
            } else {
                bool more = true;
                while (more && parser->getErrorCount() == 0 && !handler.failed())
                    more = parser->parseNext(token);
                complete = !more && parser->getErrorCount() == 0 && !handler.failed();
                parser->parseReset(token);
            }
        } catch (const StopParse &) {
            parser->parseReset(token);
        } catch (const XMLException &e) {
            if (handler.rootSeen()) {
                char *msg = XMLString::transcode(e.getMessage());
                yox_issueerr(msg);
                XMLString::release(&msg);
            } else {
                handler.keepEarlyError(e.getMessage(), handler.line(), handler.col());
            }
            result = YOX_ERR_READ;
        } catch (const SAXException &e) {
            if (handler.rootSeen()) {
                char *msg = XMLString::transcode(e.getMessage());
                yox_issueerr(msg);
                XMLString::release(&msg);
            } else {
                handler.keepEarlyError(e.getMessage(), handler.line(), handler.col());
            }
        }
        if (!handler.rootSeen() && readError == 0) {
            // Nothing was read: one message says why, in place of the parser's first words.
            const ParserHandler::EarlyError &early = handler.earlyError();
            const bool wholeFile = size >= 0 && static_cast<long long>(head.size()) == size;
            std::string message = std::string(MSG_NOT_XML) + notXmlCause(head, wholeFile, early.message);
            yox_issueparserr(message.c_str(), YOX_PARSEERR_XML, early.line > 0 ? early.line : 1,
                             early.col > 0 ? early.col : 1);
            result = YOX_ERR_READ;
        }
        if (size >= 0 && progressInstalled()) reportProgress(size, size, false);
        if (complete) readResult_ = YOX_OK;
    } catch (const XMLException &e) {
        char *msg = XMLString::transcode(e.getMessage());
        yox_issueerr(msg);
        XMLString::release(&msg);
        result = YOX_ERR_READ;
    }
    if (readError != 0) {
        yox_issueerr(("cannot read file '" + filename_ + "': " + std::strerror(readError)).c_str());
        result = YOX_ERR_READ;
        readResult_ = YOX_ERR_READ;
    }
    return result;
}

}  // namespace yox
