// The reading driver and the core rules of the ParserHandler state machine: the
// sections, baskets, objects, attributes, structure values and references, and the
// reports of what is left out. The geometry rules are in read_geometry.cpp, the input in
// read_input.cpp.
#include "reader.h"

#include "errors.h"
#include "file.h"
#include "frame.h"
#include "read_geometry.h"
#include "read_input.h"
#include "tags.h"
#include "text.h"
#include "xtf_names.h"

#include <xercesc/framework/XMLAttr.hpp>
#include <xercesc/framework/XMLElementDecl.hpp>
#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/internal/XMLScannerResolver.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/validators/common/GrammarResolver.hpp>

#include <cstdint>
#include <memory>
#include <unordered_set>

using xercesc::GrammarResolver;
using xercesc::InputSource;
using xercesc::Locator;
using xercesc::RefVectorOf;
using xercesc::SAXParseException;
using xercesc::XMLAttr;
using xercesc::XMLElementDecl;
using xercesc::XMLErrorReporter;
using xercesc::XMLException;
using xercesc::XMLPlatformUtils;
using xercesc::XMLPScanToken;
using xercesc::XMLScanner;
using xercesc::XMLScannerResolver;
using xercesc::XMLUni;

namespace yox {

namespace {

using S = ReadState;

const char *const MSG_SENDER_MISSING = "Attribute SENDER missing in file ";
const char *const MSG_VERSION_MISSING = "Attribute VERSION missing in file ";
const char *const MSG_VERSION_WRONG = "The VERSION attribute must be \"2.2\"";
const char *const MSG_VERSION_WRONG_23 = "The VERSION attribute must be \"2.3\"";
const char *const MSG_MODEL_NAME_MISSING = "Attribute NAME missing in MODEL of the header";
const char *const MSG_BID_MISSING = "Attribute BID missing in basket ";
const char *const MSG_BASKET_CONSISTENCY = "Attribute CONSISTENCY has wrong value in basket ";
const char *const MSG_BASKET_KIND = "Attribute KIND has wrong value in basket ";
const char *const MSG_OBJECT_OPERATION = "Attribute OPERATION has wrong value in object ";
const char *const MSG_OBJECT_CONSISTENCY = "Attribute CONSISTENCY has wrong value in object ";
const char *const MSG_ORDER_POS = "Attribute ORDER_POS has wrong value in object ";
const char *const MSG_GEOMETRY_DROPPED = "Incomplete geometry dropped in object ";
const char *const MSG_NOT_TRANSFER = "not an INTERLIS 2.2 or 2.3 transfer file";
const char *const MSG_INTERLIS24 = "INTERLIS 2.4 transfer files are not read";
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
// design in XTF 2.2 documents: the alias table (the writer writes its own, empty one) and
// the OID spaces. XTF 2.3 documents keep both as written, and the model list (MODELS).
const XMLCh *const KNOWN_HEADER_ELEMENTS[] = {u"ALIAS", u"OIDSPACES"};
const XMLCh *const E_MODELS = u"MODELS";
const XMLCh *const E_MODEL = u"MODEL";
const XMLCh *const A_NAME = u"NAME";
const XMLCh *const A_URI = u"URI";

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

// In XTF 2.2 the reader strips one leading x from ids: the writer puts one in front of
// every id. XTF 2.3 ids are kept as written.
const XMLCh *stripX(const XMLCh *v) { return v && v[0] == u'x' ? v + 1 : v; }

// Raised by the handler to stop the parse (already reported).
struct StopParse {};

}  // namespace

// ---------------------------------------------------------------------------------------

// Namespace declarations are left out as a SAX parser leaves them out: an attribute with
// the prefix xmlns, or named xmlns without a prefix.
ElementAttributes::ElementAttributes(const RefVectorOf<XMLAttr> &list, XMLSize_t count,
                                     const XMLScanner &scanner)
    : scanner_(scanner) {
    if (count > INLINE) more_.reserve(count);
    for (XMLSize_t i = 0; i < count; ++i) {
        const XMLAttr *a = list.elementAt(i);
        const XMLCh *prefix = a->getPrefix();
        const XMLCh *word = prefix && *prefix ? prefix : a->getName();
        const bool declaration = word[0] == u'x' && textEquals(word, XMLUni::fgXMLNSString);
        if (declaration) continue;
        if (count > INLINE) more_.push_back(a);
        else inline_[n_] = a;
        ++n_;
    }
    if (count > INLINE) at_ = more_.data();
}

const XMLCh *ElementAttributes::getLocalName(XMLSize_t i) const noexcept {
    return at_[i]->getName();
}
const XMLCh *ElementAttributes::getQName(XMLSize_t i) const noexcept { return at_[i]->getQName(); }
const XMLCh *ElementAttributes::getValue(XMLSize_t i) const noexcept { return at_[i]->getValue(); }
const XMLCh *ElementAttributes::getURI(XMLSize_t i) const {
    return scanner_.getURIText(at_[i]->getURIId());
}

ParserHandler::ParserHandler(yox_file *file, ReadSink *sink, const XMLScanner &scanner)
    : file_(file), sink_(sink), scanner_(scanner) {}

const XMLCh *ParserHandler::id(const XMLCh *v) const { return v23_ ? v : stripX(v); }

ParserHandler::~ParserHandler() = default;

// The scanner's position is known from here on, as a SAX parser hands it over.
void ParserHandler::startDocument() { locator_ = scanner_.getLocator(); }

int ParserHandler::line() const {
    return locator_ ? static_cast<int>(locator_->getLineNumber()) : 0;
}
int ParserHandler::col() const {
    return locator_ ? static_cast<int>(locator_->getColumnNumber()) : 0;
}

void ParserHandler::report(const std::string &message, int kind) {
    issueParseError(message, kind, line(), col());
}

void ParserHandler::error(unsigned int, const XMLCh *, ErrTypes type, const XMLCh *text,
                          const XMLCh *systemId, const XMLCh *publicId, XMLFileLoc line,
                          XMLFileLoc col) {
    const SAXParseException e(text, publicId, systemId, line, col);
    if (type == XMLErrorReporter::ErrType_Warning) warning(e);
    else error(e);  // errors and fatal errors alike
}

void ParserHandler::warning(const SAXParseException &e) { issueXmlException(e); }
void ParserHandler::error(const SAXParseException &e) {
    failed_ = true;
    if (!rootSeen_) {
        keepEarlyError(e.getMessage(), static_cast<int>(e.getLineNumber()),
                       static_cast<int>(e.getColumnNumber()));
        return;
    }
    issueXmlException(e);
}

void ParserHandler::keepEarlyError(const XMLCh *message, int line, int col) {
    if (early_.set) return;
    early_.set = true;
    early_.message = clip(message);
    for (char &c : early_.message)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    early_.line = line;
    early_.col = col;
}

namespace {

// Appends XML text or an attribute value, escaped so that it reads back the same.
void appendEscaped(std::u16string &out, const XMLCh *s, std::size_t n, bool attribute) {
    for (std::size_t i = 0; i < n; ++i) {
        const XMLCh c = s[i];
        switch (c) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += attribute ? u">" : u"&gt;"; break;
        case u'"': out += attribute ? u"&quot;" : u"\""; break;
        case u'\r': out += u"&#13;"; break;
        case u'\t': out += attribute ? u"&#9;" : u"\t"; break;
        case u'\n': out += attribute ? u"&#10;" : u"\n"; break;
        default: out += c; break;
        }
    }
}

void appendEscaped(std::u16string &out, const XMLCh *s, bool attribute) {
    appendEscaped(out, s, s ? textLength(s) : 0, attribute);
}

}  // namespace

void ParserHandler::docCharacters(const XMLCh *chars, XMLSize_t length, bool) {
    if (rawDepth_ > 0) {
        appendEscaped(raw_, chars, length, false);
        return;
    }
    switch (m_.state) {
    case S::IN_ATTR:
        if (blackboxDepth_ > 0) m_.text.append(chars, length);  // <BINBLBOX>text</BINBLBOX>
        else m_.value.append(chars, length);
        return;
    case S::IN_C1:
    case S::IN_C2:
    case S::IN_C3:
    case S::IN_COMMENT: m_.text.append(chars, length); return;
    default: break;
    }
    if (skipDepth_ == 0 && !isBlank(chars, length)) textOutsideValues();
}

// ----- start tags ------------------------------------------------------------------------

// The scanner tells an empty element by its start tag alone: its end follows at once.
void ParserHandler::startElement(const XMLElementDecl &decl, unsigned int uriId, const XMLCh *,
                                 const RefVectorOf<XMLAttr> &list, XMLSize_t count, bool isEmpty,
                                 bool) {
    elementStart(decl, uriId, Attributes(list, count, scanner_));
    if (isEmpty) elementEnd(decl.getFullName());
}

void ParserHandler::endElement(const XMLElementDecl &decl, unsigned int, bool, const XMLCh *) {
    elementEnd(decl.getFullName());
}

void ParserHandler::elementStart(const XMLElementDecl &decl, unsigned int uriId,
                                 const Attributes &attrs) {
    rootSeen_ = true;
    if (depth_ + skipDepth_ + rawDepth_ >= MAX_DEPTH) {
        failed_ = true;
        report(tooDeepMessage(), YOX_PARSEERR_XML);
        throw StopParse();
    }
    if (skipDepth_ > 0) {
        ++skipDepth_;
        return;
    }
    if (rawDepth_ > 0) {
        rawStart(scanner_.getURIText(uriId), decl.getFullName(), attrs);
        return;
    }
    ++depth_;
    const XMLCh *localname = decl.getBaseName();
    // Only the root element's namespace is looked at.
    const XMLCh *uri = m_.state == S::BEFORE_TRANSFER ? scanner_.getURIText(uriId) : nullptr;
    if (ruleStart(tagOf(decl), uri, localname, attrs)) return;
    // No rule: the element is skipped with everything inside it.
    if (openAttrs_.empty()) skippedOutsideObjects(localname);
    --depth_;
    skipDepth_ = 1;
}

int ParserHandler::tagOf(const XMLElementDecl &decl) {
    const std::uint64_t place = reinterpret_cast<std::uintptr_t>(&decl);
    KnownName &k = knownNames_[(place * 0x9E3779B97F4A7C15ull) >> (64 - KNOWN_NAME_BITS)];
    if (k.decl == &decl) return k.id;
    const int id = yox_tags::getId(decl.getBaseName());
    if (id != 0) k = KnownName{&decl, id};
    return id;
}

// The start rule of the state for the element T. False when none applies: the element is
// then skipped.
bool ParserHandler::ruleStart(int T, const XMLCh *uri, const XMLCh *localname,
                              const Attributes &attrs) {
    switch (m_.state) {
    case S::BEFORE_TRANSFER:
    case S::IN_TRANSFER:
    case S::IN_HEADERSECTION:
    case S::IN_MODELS:
    case S::IN_MODEL:
    case S::IN_DATASECTION: return sectionStart(T, uri, localname, attrs);
    case S::IN_BASKET:
    case S::IN_OBJECT:
    case S::AFTER_STRUCT_VALUE:
    case S::IN_REF_ATTR:
    case S::IN_ATTR:
    case S::IN_LINEATTR: contentStart(T, attrs); return true;
    default:
        if (geometry::start(m_, T)) {
            if (attrs.getLength() > 0) geometryAttributes(T, attrs);
            return true;
        }
        if (!openAttrs_.empty()) noteDrop(geometry::dropDescription(m_.state, T, clip(localname)));
        return false;
    }
}

// The start rules outside baskets. False when none applies.
bool ParserHandler::sectionStart(int T, const XMLCh *uri, const XMLCh *localname,
                                 const Attributes &attrs) {
    const xtf::Tags &t = m_.tags;
    switch (m_.state) {
    case S::BEFORE_TRANSFER:  // <TRANSFER xmlns="http://www.interlis.ch/INTERLIS2.2">
        if (T != t.TRANSFER || !(textEquals(uri, NAMESPACE_22) || textEquals(uri, NAMESPACE_23)))
            refuseRoot(uri, localname);
        // The namespace decides the format; the header's VERSION is checked against it.
        v23_ = textEquals(uri, NAMESPACE_23);
        file_->setFormat(v23_ ? Format::V23 : Format::V22);
        if (v23_) {
            binTag_ = yox_tags::getId(u"BINBLBOX");
            xmlTag_ = yox_tags::getId(u"XMLBLBOX");
        }
        if (attrs.getLength() > 0) noXmlAttributes(attrs, "TRANSFER");
        m_.state = S::IN_TRANSFER;
        return true;
    case S::IN_TRANSFER:
        if (T == t.HEADERSECTION && !headerSeen_) {  // <HEADERSECTION SENDER=".." VERSION="..">
            headerStart(attrs);
            m_.state = S::IN_HEADERSECTION;
            return true;
        }
        if (T != t.DATASECTION) return false;
        if (attrs.getLength() > 0) noXmlAttributes(attrs, "DATASECTION");
        placesReported_ &= ~PLACE_DATA;
        m_.state = S::IN_DATASECTION;
        return true;
    case S::IN_MODELS:  // <MODEL NAME=".." VERSION=".." URI=".."/>
        if (!textEquals(localname, E_MODEL)) return false;
        modelStart(attrs);
        m_.state = S::IN_MODEL;
        return true;
    case S::IN_MODEL: return false;
    case S::IN_HEADERSECTION:  // <MODELS>, <COMMENT>text</COMMENT>
        if (v23_ && (textEquals(localname, KNOWN_HEADER_ELEMENTS[0]) ||
                     textEquals(localname, KNOWN_HEADER_ELEMENTS[1]))) {
            // XTF 2.3: <ALIAS>, <OIDSPACES>, kept as written
            if (attrs.getLength() > 0) noXmlAttributes(attrs, clip(localname).c_str());
            rawFor_ =
                textEquals(localname, KNOWN_HEADER_ELEMENTS[0]) ? RawFor::ALIAS : RawFor::OIDSPACES;
            raw_.clear();
            rawDepth_ = 1;
            rawDefaults_.assign(1, NAMESPACE_23);
            return true;
        }
        if (textEquals(localname, E_MODELS)) {
            if (attrs.getLength() > 0) noXmlAttributes(attrs, "MODELS");
            m_.state = S::IN_MODELS;
            return true;
        }
        if (T != t.COMMENT) return false;
        m_.text.reset();
        placesReported_ &= ~PLACE_COMMENT;
        m_.state = S::IN_COMMENT;
        return true;
    default:  // IN_DATASECTION: <Model.Topic BID="x..">
        basketStart(T, attrs);
        m_.state = S::IN_BASKET;
        return true;
    }
}

// The start rules inside baskets, but for those inside geometry values: each applies.
void ParserHandler::contentStart(int T, const Attributes &attrs) {
    switch (m_.state) {
    case S::IN_ATTR: {  // <Attr><COORD>, <Attr><POLYLINE>, <Attr><SURFACE>, or <Attr><Struct>
        const bool textBefore = !m_.value.blank();
        if (blackboxStart(T, attrs, textBefore)) return;
        if (formedHere()) {  // <Attr OID="v"><Struct/>, <Attr><BINBLBOX>v</BINBLBOX><COORD>
            noteDrop("Value before the " + tagName(T) + " value");
            formedDepth_ = 0;
        }
        if (geometry::start(m_, T)) {
            if (attrs.getLength() > 0) geometryAttributes(T, attrs);
            if (textBefore) noteText("Text beside the " + tagName(T) + " value");
            return;
        }
        if (textBefore) noteText("Text beside structure values");
        m_.returnStates.push_back(S::AFTER_STRUCT_VALUE);
        objectStart(T, attrs, true);
        return;
    }
    case S::IN_REF_ATTR:  // <Attr REF="x.."><Model.Topic.Assoc>
        // A reference holds one payload: a later one replaces the earlier, as it always did.
        if (m_.current) noteDrop("Earlier reference payload " + tagName(m_.current->getTag()));
        m_.returnStates.push_back(m_.state);
        objectStart(T, attrs, false);
        return;
    case S::IN_OBJECT:  // <Attr>
        attributeStart(T, attrs);
        return;
    case S::IN_LINEATTR:  // <LINEATTR><Struct>: read as any structure value
        m_.returnStates.push_back(S::AFTER_LINEATTR_STRUCT);
        objectStart(T, attrs, true);
        return;
    default:  // IN_BASKET: <Model.Topic.Class TID="x..">, AFTER_STRUCT_VALUE: <Struct>
        m_.returnStates.push_back(m_.state);
        objectStart(T, attrs, m_.state == S::AFTER_STRUCT_VALUE);
        return;
    }
}

void ParserHandler::refuseRoot(const XMLCh *uri, const XMLCh *localname) {
    std::string detail =
        "root element '" + clip(localname) + "' in " +
        (uri && *uri ? "namespace '" + clip(uri) + "'" : std::string("no namespace"));
    const bool v24 = startsWith(uri, NAMESPACE_24_PREFIX) ||
                     (textEquals(localname, u"transfer") && startsWith(uri, INTERLIS_PREFIX));
    std::string message =
        std::string(v24 ? MSG_INTERLIS24 : MSG_NOT_TRANSFER) + " (" + detail + ")";
    failed_ = true;
    report(message, YOX_PARSEERR_INVALID);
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
        if (!textEquals(version, v23_ ? u"2.3" : xtf::FORMAT_VERSION))
            report(v23_ ? MSG_VERSION_WRONG_23 : MSG_VERSION_WRONG, YOX_PARSEERR_INVALID);
    }
}

// One entry of the header's model list. A MODEL without NAME is reported and not kept.
void ParserHandler::modelStart(const Attributes &attrs) {
    const XMLCh *name = nullptr, *version = nullptr, *uri = nullptr;
    UnknownAttributes unknown;
    for (XMLSize_t i = 0; i < attrs.getLength(); ++i) {
        const XMLCh *a = attrs.getLocalName(i);
        if (textEquals(a, A_NAME)) name = attrs.getValue(i);
        else if (textEquals(a, xtf::A_VERSION)) version = attrs.getValue(i);
        else if (textEquals(a, A_URI)) uri = attrs.getValue(i);
        else unknown.note(attrs, i);
    }
    if (unknown.count) reportUnknown(unknown, "MODEL");
    if (!name) {
        report(MSG_MODEL_NAME_MISSING, YOX_PARSEERR_MISSING);
        return;
    }
    auto narrow = [](const XMLCh *s) {
        yox_narrow_text n(s);
        return std::string(n.get() ? n.get() : "");
    };
    HeadModel m;
    m.name = narrow(name);
    m.hasVersion = version != nullptr;
    m.version = narrow(version);
    m.hasUri = uri != nullptr;
    m.uri = narrow(uri);
    file_->headModels().push_back(std::move(m));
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
    else basket_->setOid(id(bid));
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
        reportUnknown(unknown, "basket " + tagName(tag) + idText("BID", basket_->getOid()));
    if (sink_) sink_->basketStarted(basket_.get());
}

void ParserHandler::objectStart(int tag, const Attributes &attrs, bool structureValue) {
    m_.state = S::IN_OBJECT;
    m_.newObject(tag);
    m_.current->setLine(line());
    m_.current->setCol(col());
    UnknownAttributes unknown;
    const XMLSize_t n = attrs.getLength();
    for (XMLSize_t i = 0; i < n; ++i) {
        const XMLCh *name = attrs.getLocalName(i);
        const XMLCh *value = attrs.getValue(i);
        if (textEquals(name, xtf::A_TID)) {
            // A structure has no identity; the TID is kept, as the object model can hold it.
            if (structureValue)
                report("TID on structure value " + tagName(tag) + " in " + where(openFrame()),
                       YOX_PARSEERR_INVALID);
            m_.current->setOid(id(value));
        } else if (textEquals(name, xtf::A_BID)) {
            m_.current->setBid(id(value));
        } else if (textEquals(name, xtf::A_OPERATION)) {
            int code = xtf::codeOf(xtf::OPERATIONS, value);
            if (code < 0) report(MSG_OBJECT_OPERATION, YOX_PARSEERR_INVALID);
            else m_.current->setOperation(code);
        } else if (textEquals(name, xtf::A_CONSISTENCY)) {
            int code = xtf::codeOf(xtf::CONSISTENCIES, value);
            if (code < 0) report(MSG_OBJECT_CONSISTENCY, YOX_PARSEERR_INVALID);
            else m_.current->setConsistency(code);
        } else {
            unknown.note(attrs, i);
        }
    }
    if (unknown.count)
        reportUnknown(unknown, openAttrs_.empty()
                                   ? "object " + tagName(tag) + idText("TID", m_.current->getOid())
                                   : inAttribute(tag));
}

void ParserHandler::attributeStart(int tag, const Attributes &attrs) {
    UnknownAttributes unknown;
    bool reference = false;
    const XMLCh *oid = nullptr;
    // The object goes from the machine to the frame (the machine's current becomes empty).
    m_.frames.push_back(attributeFrame(tag, attrs, unknown, reference, oid));
    openAttrs_.emplace_back(depth_, m_.frames.size() - 1, m_.mark());
    if (oid) {  // XTF 2.3: <Attr OID="value"/>
        setFormed(oid);
    }
    if (unknown.count) reportUnknown(unknown, where(m_.frames.back()));
    m_.state = reference ? S::IN_REF_ATTR : S::IN_ATTR;
    m_.text.reset();
    m_.value.reset();
}

// The frame of an attribute element, from its XML attributes: REF (or EXTREF) makes it a
// reference, with BID and ORDER_POS; the others are unknown.
AttributeFrame ParserHandler::attributeFrame(int tag, const Attributes &attrs,
                                             UnknownAttributes &unknown, bool &reference,
                                             const XMLCh *&oid) {
    const XMLCh *ref = nullptr, *bid = nullptr;
    unsigned orderPos = 0;
    XMLSize_t bidAt = 0, orderPosAt = 0, oidAt = 0;
    bool hasOrderPos = false;
    const XMLSize_t n = attrs.getLength();
    for (XMLSize_t i = 0; i < n; ++i) {
        const XMLCh *name = attrs.getLocalName(i);
        if (textEquals(name, xtf::A_REF) || textEquals(name, xtf::A_EXTREF)) {
            ref = attrs.getValue(i);
        } else if (textEquals(name, xtf::A_BID)) {
            bid = attrs.getValue(i);
            bidAt = i;
        } else if (v23_ && textEquals(name, xtf::A_OID)) {  // the value of an OID type
            oid = attrs.getValue(i);
            oidAt = i;
        } else if (textEquals(name, xtf::A_ORDER_POS)) {
            hasOrderPos = true;
            orderPosAt = i;
            if (!parseOrderPos(attrs.getValue(i), orderPos)) {
                report(MSG_ORDER_POS, YOX_PARSEERR_INVALID);
                orderPos = 0;
            }
        } else {
            unknown.note(attrs, i);
        }
    }
    AttributeFrame f(std::move(m_.current), tag);
    reference = ref != nullptr;
    if (reference && oid) {  // a reference has no OID value
        unknown.note(attrs, oidAt);
        oid = nullptr;
    }
    if (!reference) {  // BID and ORDER_POS belong to references only
        if (bid) unknown.note(attrs, bidAt);
        if (hasOrderPos) unknown.note(attrs, orderPosAt);
        return f;
    }
    if (bid) f.refBid = newText(id(bid));
    f.refOid = newText(id(ref));
    f.orderPos = orderPos;
    return f;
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

// ----- XTF 2.3 BLACKBOX values -----------------------------------------------------------

// <Attr><BINBLBOX>base64</BINBLBOX></Attr>, <Attr><XMLBLBOX>xml</XMLBLBOX></Attr>: the text,
// resp. the content as written, is the attribute's text. False for other elements, and
// for a second value of the attribute (read as a structure, as in XTF 2.2).
bool ParserHandler::blackboxStart(int T, const Attributes &attrs, bool textBefore) {
    if (!v23_ || (T != binTag_ && T != xmlTag_) || openAttrs_.empty() || formedHere() ||
        !m_.at(openAttrs_.back().value))
        return false;
    if (textBefore) noteText("Text beside the " + tagName(T) + " value");
    if (attrs.getLength() > 0) geometryAttributes(T, attrs);
    m_.text.reset();
    m_.value.reset();
    if (T == binTag_) {
        blackboxDepth_ = depth_;
        return true;
    }
    raw_.clear();
    rawDepth_ = 1;
    rawDefaults_.assign(1, NAMESPACE_23);
    return true;
}

void ParserHandler::blackboxEnd() {
    setFormed(std::u16string(m_.text.getRawBuffer(), m_.text.getLen()));
    m_.text.reset();
    blackboxDepth_ = 0;
}

// An element inside XMLBLBOX, written back as it was read: its qualified name, the
// namespaces its prefixes (and an unprefixed name outside the XTF 2.3 namespace) stand
// for, and its XML attributes.
void ParserHandler::rawStart(const XMLCh *uri, const XMLCh *qname, const Attributes &attrs) {
    ++rawDepth_;
    raw_ += u'<';
    raw_ += qname;
    std::unordered_set<std::u16string> declared;
    auto declare = [&](const XMLCh *name, const XMLCh *ns, bool element) {
        const XMLCh *colon = name;
        while (*colon && *colon != u':') ++colon;
        if (!*colon && !element) return;  // an unprefixed XML attribute has no namespace
        if (!*colon && textEquals(ns, rawDefaults_.back().c_str())) return;
        std::u16string prefix(name, *colon ? static_cast<std::size_t>(colon - name) : 0);
        if (prefix == u"xml" || !declared.insert(prefix).second) return;
        raw_ += prefix.empty() ? u" xmlns=\"" : u" xmlns:" + prefix + u"=\"";
        appendEscaped(raw_, ns, true);
        raw_ += u'"';
    };
    declare(qname, uri, true);
    {  // the default namespace inside: an unprefixed name's, else the enclosing one
        const XMLCh *colon = qname;
        while (*colon && *colon != u':') ++colon;
        rawDefaults_.push_back(*colon ? rawDefaults_.back() : std::u16string(uri ? uri : u""));
    }
    for (XMLSize_t i = 0; i < attrs.getLength(); ++i)
        declare(attrs.getQName(i), attrs.getURI(i), false);
    for (XMLSize_t i = 0; i < attrs.getLength(); ++i) {
        raw_ += u' ';
        raw_ += attrs.getQName(i);
        raw_ += u"=\"";
        appendEscaped(raw_, attrs.getValue(i), true);
        raw_ += u'"';
    }
    raw_ += u'>';
}

void ParserHandler::rawEnd(const XMLCh *qname) {
    rawDefaults_.pop_back();
    if (--rawDepth_ > 0) {
        raw_ += u"</";
        raw_ += qname;
        raw_ += u'>';
        return;
    }
    --depth_;  // </XMLBLBOX>, </ALIAS>, </OIDSPACES>
    if (rawFor_ == RawFor::VALUE) {
        setFormed(std::move(raw_));
        m_.text.reset();
    } else if (rawFor_ == RawFor::ALIAS) {
        file_->setAlias(raw_.c_str());
    } else {
        file_->setOidSpaces(raw_.c_str());
    }
    rawFor_ = RawFor::VALUE;
    raw_.clear();
}

// ----- end tags --------------------------------------------------------------------------

void ParserHandler::elementEnd(const XMLCh *qname) {
    if (skipDepth_ > 0) {
        --skipDepth_;
        return;
    }
    if (rawDepth_ > 0) {
        rawEnd(qname);
        return;
    }
    const int d = depth_--;
    if (blackboxDepth_ == d) {  // </BINBLBOX>
        blackboxEnd();
        return;
    }
    if (!openAttrs_.empty() && openAttrs_.back().depth == d) {  // </Attr>
        attributeElementEnd();
        return;
    }
    if (!ruleEnd() && !openAttrs_.empty()) {
        // A malformed value: skip the rest of the attribute element and drop its value at
        // its end tag, so that everything after it is read in step.
        OpenAttribute &a = openAttrs_.back();
        a.broken = true;
        skipDepth_ = depth_ - a.depth;
        depth_ = a.depth;
    }
}

// The end rule of the state. False when the machine is out of step with the document.
bool ParserHandler::ruleEnd() {
    switch (m_.state) {
    case S::IN_ATTR:
    case S::AFTER_STRUCT_VALUE:
    case S::IN_REF_ATTR:
    case S::AFTER_COORD_VALUE:
    case S::AFTER_POLYLINE_VALUE:
    case S::AFTER_SURFACE_VALUE: return false;  // only the attribute element may end here
    case S::IN_OBJECT:                          // </Class>, </Struct>
        if (m_.returnStates.empty()) return false;
        endOfObject();
        return true;
    case S::IN_BASKET:  // </Model.Topic>
        if (!sink_) file_->addBasket(basket_.get());
        basket_ = yox_ptr<yox_basket>();
        m_.state = S::IN_DATASECTION;
        return true;
    case S::IN_DATASECTION:
    case S::IN_HEADERSECTION: m_.state = S::IN_TRANSFER; return true;
    case S::IN_MODELS: m_.state = S::IN_HEADERSECTION; return true;
    case S::IN_MODEL: m_.state = S::IN_MODELS; return true;
    case S::IN_COMMENT:
        // The writer always writes a COMMENT element: an empty one means "no comment".
        if (m_.text.getLen() > 0) {
            file_->setComment(m_.text.getRawBuffer());  // copied; the buffer ends in a 0
        }
        m_.text.reset();
        m_.state = S::IN_HEADERSECTION;
        return true;
    case S::IN_TRANSFER: m_.state = S::BEFORE_TRANSFER; return true;
    default: return geometry::end(m_, openAttrs_.empty() ? Mark() : openAttrs_.back().value);
    }
}

void ParserHandler::endOfObject() {
    if (m_.current) m_.current->finishAppends();
    m_.restore();
    switch (m_.state) {
    case S::IN_BASKET:
        if (!sink_) basket_->addObject(std::move(m_.current));
        else if (m_.current->getTag() != 0) sink_->objectRead(m_.current.get());
        m_.current = yox_ptr<yox_object>();
        break;
    case S::AFTER_STRUCT_VALUE:
        m_.appendToTopFrame(m_.current.get());
        m_.current = yox_ptr<yox_object>();
        break;
    case S::IN_REF_ATTR: break;  // the object becomes the reference value
    default: geometry::objectEnd(m_); break;
    }
}

// </Attr>: the value goes to the attribute, or, when it is malformed, is dropped. What
// was left out inside it is reported unless the whole value is dropped.
void ParserHandler::attributeElementEnd() {
    blackboxDepth_ = 0;  // a BINBLBOX skipped with a malformed value ends with it
    const bool formed = formedHere();
    const OpenAttribute &a = openAttrs_.back();
    std::string place;
    if ((a.dropped > 0 || !a.text.empty()) && a.frame < m_.frames.size())
        place = where(m_.frames[a.frame]);
    if (a.broken || !attributeEnd()) recoverAttribute();
    else if (!place.empty()) reportDrops(a, place);
    if (formed) formedDepth_ = 0;
    openAttrs_.pop_back();
}

// The end of an attribute element. Returns false when the machine is not where a
// complete value leaves it: back at the mark of the value's start, with the value read.
bool ParserHandler::attributeEnd() {
    if (!m_.at(openAttrs_.back().value)) return false;
    AttributeFrame &f = m_.frames.back();
    switch (m_.state) {
    case S::IN_ATTR:         // <Attr>text</Attr>
        if (formedHere()) {  // XTF 2.3: <Attr OID="v"/>, <Attr><BINBLBOX>..
            const std::u16string &v = formed_;
            if (!m_.value.blank())
                report("Text beside the value dropped in " + where(f), YOX_PARSEERR_OTHER);
            f.owner->addXmlElePrim(f.attrTag, v.c_str(), v.size());
            break;
        }
        f.owner->addXmlEleText(f.attrTag, m_.value.take());
        break;
    case S::AFTER_STRUCT_VALUE: break;  // <Attr><Struct/>...</Attr>: added one by one
    case S::IN_REF_ATTR:                // <Attr REF="x1">[<Assoc/>]</Attr>
        if (!m_.current) m_.current = yox_ptr<yox_object>(new yox_object());
        m_.current->adoptRefOid(newText(f.refOid, textSize(f.refOid)));
        m_.current->adoptRefBid(newText(f.refBid, textSize(f.refBid)));
        m_.current->setRefOrderPos(f.orderPos);
        f.owner->addXmlEleObj(f.attrTag, m_.current.get());
        break;
    case S::AFTER_COORD_VALUE:
    case S::AFTER_POLYLINE_VALUE:
    case S::AFTER_SURFACE_VALUE:  // <Attr><COORD/></Attr>, POLYLINE, SURFACE
        if (!m_.current) return false;
        f.owner->addXmlEleObj(f.attrTag, m_.current.get());
        break;
    default: return false;
    }
    m_.current = std::move(f.owner);
    m_.frames.pop_back();
    m_.state = S::IN_OBJECT;
    m_.text.reset();
    m_.value.reset();
    return true;
}

// ----- what is left out -----------------------------------------------------------------

// "attribute 'A' of object M.T.C (TID 1)", or "attribute 'A' of structure M.S in object
// M.T.C (TID 1)" when the attribute belongs to a value inside an object.
std::string ParserHandler::where(const AttributeFrame &f) const {
    std::string s = "attribute '" + tagName(f.attrTag) + "' of ";
    yox_object *top =
        openAttrs_.empty() ? nullptr : m_.frames[openAttrs_.front().frame].owner.get();
    if (top && top != f.owner.get()) s += "structure " + tagName(f.owner->getTag()) + " in ";
    if (!top) top = f.owner.get();
    s += "object " + tagName(top->getTag());
    return s + idText("TID", top->getOid());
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
    switch (m_.state) {
    case S::IN_OBJECT: textBetweenAttributes(); return;
    case S::AFTER_STRUCT_VALUE: noteText("Text beside structure values"); return;
    case S::IN_REF_ATTR: noteText("Text in a reference"); return;
    default:
        if (const char *what = geometry::textNote(m_.state)) noteText(what);
        else textOutsideObjects();
        return;
    }
}

// Character data between the attribute elements of an object or structure value: reported
// once per object.
void ParserHandler::textBetweenAttributes() {
    if (!m_.current || textReported_.get() == m_.current.get()) return;
    textReported_ = m_.current;
    const std::string object = tagName(m_.current->getTag());
    if (openAttrs_.empty())
        report("Text dropped between the attributes of object " + object +
                   idText("TID", m_.current->getOid()),
               YOX_PARSEERR_OTHER);
    else
        report("Text dropped between the attributes of " + object + " in " + where(openFrame()),
               YOX_PARSEERR_OTHER);
}

// Character data between the sections, header elements, baskets and objects: reported
// once per place (the text between the objects of a basket once per basket).
void ParserHandler::textOutsideObjects() {
    unsigned place;
    std::string what;
    switch (m_.state) {
    case S::IN_TRANSFER: place = PLACE_TRANSFER, what = "the sections of TRANSFER"; break;
    case S::IN_HEADERSECTION: place = PLACE_HEADER, what = "the elements of HEADERSECTION"; break;
    case S::IN_DATASECTION: place = PLACE_DATA, what = "the baskets of DATASECTION"; break;
    case S::IN_BASKET:
        if (!basket_) return;
        place = PLACE_BASKET;
        what = "the objects of basket " + tagName(basket_->getTag()) +
               idText("BID", basket_->getOid());
        break;
    default: return;
    }
    if (placesReported_ & place) return;
    placesReported_ |= place;
    report("Text dropped between " + what, YOX_PARSEERR_OTHER);
}

// An element outside objects that no rule takes (it is skipped with its content).
void ParserHandler::skippedOutsideObjects(const XMLCh *localname) {
    switch (m_.state) {
    case S::IN_TRANSFER:
        if (textEquals(localname, u"HEADERSECTION")) {
            report("Second HEADERSECTION skipped", YOX_PARSEERR_OTHER);
            return;
        }
        report("Unknown element '" + clip(localname) + "' in TRANSFER skipped", YOX_PARSEERR_OTHER);
        return;
    case S::IN_MODELS:
    case S::IN_MODEL:
        report("Unknown element '" + clip(localname) + "' in " +
                   (m_.state == S::IN_MODELS ? "MODELS" : "MODEL") + " skipped",
               YOX_PARSEERR_OTHER);
        return;
    case S::IN_HEADERSECTION:
        for (const XMLCh *known : KNOWN_HEADER_ELEMENTS)
            if (textEquals(localname, known)) return;
        report("Unknown element '" + clip(localname) + "' in HEADERSECTION skipped",
               YOX_PARSEERR_OTHER);
        return;
    case S::IN_COMMENT:
        // The text inside it still reaches the comment: only the markup is lost.
        if (placesReported_ & PLACE_COMMENT) return;
        placesReported_ |= PLACE_COMMENT;
        report(
            "Element '" + clip(localname) + "' in COMMENT dropped; its text is kept in the comment",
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
    if (u.count > 2)
        m += "; " + std::to_string(u.count - 1) + " more unknown XML attributes dropped";
    report(m, YOX_PARSEERR_INVALID);
}

// "M.S in attribute 'L' of object M.T.C (TID 1)": an element inside the open attribute.
std::string ParserHandler::inAttribute(int tag) const {
    return tagName(tag) + " in " + where(openFrame());
}

void ParserHandler::reportDrops(const OpenAttribute &a, const std::string &place) {
    if (!a.text.empty())
        issueParseError(a.text + MSG_DROPPED_IN + place, YOX_PARSEERR_OTHER, a.textLine, a.textCol);
    if (a.dropped > 0) {
        std::string m = a.firstDrop + MSG_DROPPED_IN + place;
        if (a.dropped == 2) m += "; 1 more element of the attribute dropped";
        if (a.dropped > 2)
            m += "; " + std::to_string(a.dropped - 1) + " more elements of the attribute dropped";
        issueParseError(m, YOX_PARSEERR_OTHER, a.dropLine, a.dropCol);
    }
}

// Drops the value of a malformed attribute element and goes on with its object.
void ParserHandler::recoverAttribute() {
    const OpenAttribute &a = openAttrs_.back();
    report(MSG_GEOMETRY_DROPPED, YOX_PARSEERR_INVALID);
    m_.unwind(a.value);
    m_.current = std::move(m_.frames.back().owner);
    m_.frames.pop_back();
    m_.state = S::IN_OBJECT;
    m_.text.reset();
    m_.value.reset();
}

// ---------------------------------------------------------------------------------------
// The reading driver.

namespace {

// The scanner that checks well-formedness only and fetches nothing, with namespaces, as
// the SAX parser of the XML library sets it up for these settings.
std::unique_ptr<XMLScanner> newScanner(GrammarResolver &grammars) {
    std::unique_ptr<XMLScanner> scanner(XMLScannerResolver::resolveScanner(
        XMLUni::fgWFXMLScanner, nullptr, &grammars, XMLPlatformUtils::fgMemoryManager));
    scanner->setURIStringPool(grammars.getStringPool());
    scanner->setDoNamespaces(true);
    scanner->setDoSchema(true);
    scanner->setValidationScheme(XMLScanner::Val_Never);
    // A second line of defence: the well-formedness scanner reads no DTD anyway.
    scanner->setLoadExternalDTD(false);
    scanner->setDisableDefaultEntityResolution(true);
    return scanner;
}

// A failure the XML library raised: reported, or, before the root element, kept for the
// message that says why the file is not XML.
template <class Exception>
void xmlFailure(ParserHandler &handler, const Exception &e) {
    if (handler.rootSeen()) issueXmlException(e);
    else handler.keepEarlyError(e.getMessage(), handler.line(), handler.col());
}

}  // namespace

ReadDriver::ReadDriver(yox_file &file, ReadSink *sink) : file_(file), sink_(sink) {
    file_.markRead(YOX_ERR_READ);
}

ReadDriver::~ReadDriver() { release(); }

bool ReadDriver::step() {
    if (over_) return false;
    try {
        if (!started_) return start();
        return parseStep();
    } catch (const XMLException &e) {
        issueXmlException(e);
        result_ = YOX_ERR_READ;
        if (input_) input_->reportReadError();
        release();
        return false;
    }
}

// Opens the file and parses its prolog.
bool ReadDriver::start() {
    started_ = true;
    input_ = std::make_unique<InputFile>(file_.getFilename());
    if (!input_->ok()) {
        result_ = YOX_ERR_READ;
        release();
        return false;
    }
    grammars_ = std::make_unique<GrammarResolver>(nullptr, XMLPlatformUtils::fgMemoryManager);
    parser_ = newScanner(*grammars_);
    handler_ = std::make_unique<ParserHandler>(&file_, sink_, *parser_);
    parser_->setDocHandler(handler_.get());
    parser_->setErrorReporter(handler_.get());
    systemId_ = std::make_unique<yox_wide_text>(file_.getFilename().c_str());
    source_ = std::make_unique<FdInputSource>(*input_, systemId_->get());
    if (!sink_) return scanWhole();
    try {
        tokenUsed_ = true;
        if (!parser_->scanFirst(*source_, token_)) {
            tokenUsed_ = false;  // nothing to reset: the parse did not start
            result_ = YOX_ERR_READ;
            finish(false);
            return false;
        }
    } catch (const StopParse &) {
        finish(false);
        return false;
    } catch (const XMLException &e) {
        tokenUsed_ = false;
        xmlFailure(*handler_, e);
        result_ = YOX_ERR_READ;
        finish(false);
        return false;
    }
    return parseStep(true);
}

// Parses the next piece of the document, or ends the parse at its end or at the first
// error.
bool ReadDriver::parseStep(bool first) {
    bool more = true;
    try {
        if (!first && !stopped()) more = parser_->scanNext(token_);
        if (more && !stopped()) return true;
        const bool complete = !more && !stopped();
        finish(complete);
        return false;
    } catch (const StopParse &) {
    } catch (const XMLException &e) {
        tokenUsed_ = false;
        xmlFailure(*handler_, e);
        result_ = YOX_ERR_READ;
    }
    finish(false);
    return false;
}

// The whole document in one run of the scanner, for a read that keeps what it reads. With
// the well-formedness scanner every error it counts is a fatal one, after which it scans
// no further, and the handler stops the parse by throwing: so the parse ends where the
// step-wise one ends, with the same events before. A prolog that fails leaves no root
// element, which the end of the parse reports as a failed read as the step-wise one does.
bool ReadDriver::scanWhole() {
    try {
        parser_->scanDocument(*source_);
        finish(!stopped());
        return false;
    } catch (const StopParse &) {
    } catch (const XMLException &e) {
        xmlFailure(*handler_, e);
        result_ = YOX_ERR_READ;
    }
    finish(false);
    return false;
}

bool ReadDriver::stopped() const { return parser_->getErrorCount() != 0 || handler_->failed(); }

// The end of the parse: why nothing was read, the last progress, the read result.
void ReadDriver::finish(bool complete) {
    if (tokenUsed_) {
        tokenUsed_ = false;
        parser_->scanReset(token_);
    }
    if (!handler_->rootSeen() && input_->readError() == 0) {
        // Nothing was read: one message says why, in place of the parser's first words.
        const ParserHandler::EarlyError &early = handler_->earlyError();
        issueParseError(notXmlMessage(*input_, early.message), YOX_PARSEERR_XML,
                        early.line > 0 ? early.line : 1, early.col > 0 ? early.col : 1);
        result_ = YOX_ERR_READ;
    }
    if (input_->size() >= 0 && progressInstalled())
        reportProgress(input_->size(), input_->size(), false);
    if (complete) file_.markRead(YOX_OK);
    if (input_->reportReadError()) {
        result_ = YOX_ERR_READ;
        file_.markRead(YOX_ERR_READ);
    }
    release();
}

void ReadDriver::release() noexcept {
    over_ = true;
    if (tokenUsed_ && parser_) {  // a parse given up before its end
        tokenUsed_ = false;
        try {
            parser_->scanReset(token_);
        } catch (...) {
        }
    }
    source_.reset();
    parser_.reset();
    grammars_.reset();
    handler_.reset();
    systemId_.reset();
    input_.reset();
}

int yox_file::read(const char *) {
    ReadDriver driver(*this, nullptr);
    while (driver.step()) {
    }
    return driver.result();
}

}  // namespace yox
