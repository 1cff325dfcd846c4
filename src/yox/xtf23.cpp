// What the writer takes from the model basket for XTF 2.3 (the model list of a new file,
// the forms of OID and BLACKBOX values), and the interface functions of the file's
// version and model list.
#include "xtf23.h"

#include "boundary.h"
#include "errors.h"
#include "tags.h"
#include "xtf_names.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace yox {

namespace {

// Gives an empty string both for an attribute that is absent and for one that is empty, and for an
// attribute id of 0. Callers that must tell absent from empty ask getAttrValue themselves.
std::string textOf(const yox_object &o, int attr) {
    const char *s = attr ? o.getAttrValue(attr) : nullptr;
    return s ? s : "";
}

}  // namespace

// Works in two passes: the first indexes the objects by OID and collects the attributes marked
// with a form, the second walks the order table entries and stores each form under the ids of the
// viewable's qualified name and the attribute name. A null model leaves forms_ empty, so of()
// answers TEXT for everything.
ValueForms::ValueForms(const yox_basket *model) {
    if (!model) return;
    const xtf::Tags &t = xtf::tags();
    const int form = yox_tags::getId("xtfForm");
    // The Attributes with a form, by oid; then the entries of the order table that name one.
    std::unordered_map<std::string_view, ValueForm> byOid;
    // The keys of both maps are views into the OID texts of the model's objects, so the basket
    // must not change while they are in use. Only integers go into forms_, so nothing of the model
    // is needed after the constructor.
    std::unordered_map<std::string_view, const yox_object *> objects;
    for (int i = 0; i < model->getObjectCount(); ++i) {
        const yox_object *o = model->peekObject(static_cast<std::size_t>(i));
        const char *oid = o->getOid();
        objects.emplace(std::string_view(oid ? oid : ""), o);
        const char *f = o->getAttrValue(form);
        if (!f || !oid) continue;
        const std::string_view v(f);
        const ValueForm vf = v == "OID"        ? ValueForm::OID
                             : v == "BINBLBOX" ? ValueForm::BINBLBOX
                             : v == "XMLBLBOX" ? ValueForm::XMLBLBOX
                                               : ValueForm::TEXT;
        // TEXT is not stored, because of() already answers TEXT for a pair it does not find. A
        // form value that is not one of the three words is treated the same way.
        if (vf != ValueForm::TEXT) byOid.emplace(oid, vf);
    }
    if (byOid.empty()) return;
    // Follows the reference in the first value of an attribute to an object of this basket. A null
    // object gives null, so the calls below can be chained from viewable to container to container
    // and tested once at the end.
    auto target = [&](const yox_object *o, int attr) -> const yox_object * {
        const yox_object *ref = o ? o->peekAttrObj(attr, 0) : nullptr;
        if (!ref || !ref->getRefOid()) return nullptr;
        auto it = objects.find(std::string_view(ref->getRefOid()));
        return it == objects.end() ? nullptr : it->second;
    };
    auto name = [&](const yox_object *o) { return o ? o->peekAttrPrim(t.name, 0) : nullptr; };
    for (int i = 0; i < model->getObjectCount(); ++i) {
        const yox_object *entry = model->peekObject(static_cast<std::size_t>(i));
        if (entry->getTag() != t.ViewableAttributesAndRoles) continue;
        const yox_object *ref = entry->peekAttrObj(t.attributesAndRoles, 0);
        if (!ref || !ref->getRefOid()) continue;
        auto found = byOid.find(std::string_view(ref->getRefOid()));
        if (found == byOid.end()) continue;
        // The qualified name of the viewable, as the attribute order table builds it.
        const yox_object *viewable = target(entry, t.viewable);
        const yox_object *c1 = target(viewable, t.container);
        const yox_object *c2 = target(c1, t.container);
        const yox_object *attr = target(entry, t.attributesAndRoles);
        const char *vName = name(viewable), *c1Name = name(c1), *aName = name(attr);
        // Both container levels must resolve, even when the outer one is only the
        // TransferDescription, since its tag decides the shape of the name.
        if (!c2 || !vName || !c1Name || !aName) continue;
        std::string qname;
        // A class Parcel in a topic Land of a model M has c1 = Land and c2 = M, which gives
        // "M.Land.Parcel". A structure Point directly in M has c1 = M and c2 = the
        // TransferDescription, which adds no part, so the name is "M.Point".
        if (c2->getTag() != t.TransferDescription) {
            const char *c2Name = name(c2);
            if (!c2Name) continue;
            qname = std::string(c2Name) + ".";
        }
        qname += std::string(c1Name) + "." + vName;
        // The ids must come from the same registry as the class and attribute tags later passed to
        // of(). When two entries give the same pair, the later one replaces the earlier.
        forms_[key(yox_tags::getId(qname.c_str()), yox_tags::getId(aName))] = found->second;
    }
}

namespace {

// Counts what the parser reports; a fatal error stops the parse.
class CheckHandler : public xercesc::DefaultHandler {
public:
    // Stays set once an error is seen, so ok() has to clear it before each parse. The overrides
    // return instead of throwing, so a faulty text is an ordinary result here.
    bool failed = false;
    void error(const xercesc::SAXParseException &) override { failed = true; }
    void fatalError(const xercesc::SAXParseException &) override { failed = true; }
};

}  // namespace

// Keeps the Xerces types out of the header. The parser holds plain pointers to the handler, so the
// handler is declared first and is destroyed after the parser.
struct XmlContentCheck::Parts {
    CheckHandler handler;
    std::unique_ptr<xercesc::SAX2XMLReader> parser;
    std::string doc;
};

// Xerces must be initialized before this runs, as the reader is created here and kept for every
// later check.
XmlContentCheck::XmlContentCheck() : p_(std::make_unique<Parts>()) {
    p_->parser.reset(xercesc::XMLReaderFactory::createXMLReader());
    xercesc::SAX2XMLReader &parser = *p_->parser;
    parser.setFeature(xercesc::XMLUni::fgSAX2CoreValidation, false);
    parser.setFeature(xercesc::XMLUni::fgSAX2CoreNameSpaces, true);
    // This and the next feature keep a check from loading files or URLs that the text might name.
    // Only the text itself decides the result.
    parser.setFeature(xercesc::XMLUni::fgXercesLoadExternalDTD, false);
    parser.setFeature(xercesc::XMLUni::fgXercesDisableDefaultEntityResolution, true);
    parser.setContentHandler(&p_->handler);
    parser.setErrorHandler(&p_->handler);
}

// Defined here because the unique_ptr can delete Parts only where that type is complete.
XmlContentCheck::~XmlContentCheck() = default;

// The added root element lets content pass that is no document of its own: "a<b/>c" becomes
// "<r>a<b/>c</r>", and empty content is accepted too. The root declares no prefix, so "<x:b/>"
// fails unless the content itself binds x.
bool XmlContentCheck::ok(const char *content) {
    if (!content) return false;
    std::string &doc = p_->doc;
    doc.assign("<r>").append(content).append("</r>");
    p_->handler.failed = false;
    // The source reads the bytes of doc in place, so doc must stay unchanged until parse()
    // returns. Being a member, it also keeps its capacity from one check to the next.
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte *>(doc.data()), doc.size(),
                                      u"xmlblbox");
    source.setEncoding(u"UTF-8");
    try {
        p_->parser->parse(source);
    } catch (...) {
        return false;
    }
    // Both the handler's flag and the parser's own count must be clear. Exceptions have already
    // been answered with false above.
    return !p_->handler.failed && p_->parser->getErrorCount() == 0;
}

// Collects the models of the model basket first, then looks up the model of each basket's topic
// among them. The file itself is not changed.
std::vector<HeadModel> modelsOfTopics(const yox_file &file) {
    std::vector<HeadModel> known;  // the models of the model basket, in its order
    const int modelTag = yox_tags::getId("yox04.metamodel.Model");
    const int name = yox_tags::getId("name"), version = yox_tags::getId("version"),
              at = yox_tags::getId("at"), builtin = yox_tags::getId("builtin");
    if (const yox_basket *m = file.getModel().get()) {
        for (int i = 0; i < m->getObjectCount(); ++i) {
            const yox_object &o = *m->peekObject(static_cast<std::size_t>(i));
            // A predefined model stays out of the known list. If a basket belongs to one, it is
            // still listed below, but with its name alone.
            if (o.getTag() != modelTag || textOf(o, builtin) == "true") continue;
            HeadModel h;
            h.name = textOf(o, name);
            h.version = textOf(o, version);
            // Kept beside the text because textOf() gives the same empty string for a missing
            // version and an empty one. The URI is handled the same way.
            h.hasVersion = o.getAttrValue(version) != nullptr;
            h.uri = textOf(o, at);
            h.hasUri = o.getAttrValue(at) != nullptr;
            known.push_back(std::move(h));
        }
    }
    if (file.basketCount() == 0) return known;
    std::vector<HeadModel> listed;
    for (std::size_t i = 0; i < file.basketCount(); ++i) {
        const char *topic = file.peekBasket(i)->getTagText();
        if (!topic) continue;
        // "M.Land" gives the model "M"; a topic without a dot is taken whole.
        const char *dot = std::strchr(topic, '.');
        const std::string model(topic,
                                dot ? static_cast<std::size_t>(dot - topic) : std::strlen(topic));
        bool seen = false;
        for (const HeadModel &h : listed) seen = seen || h.name == model;
        if (seen) continue;
        // A model that the model basket does not have is still listed, with no version and no URI.
        HeadModel entry;
        entry.name = model;
        for (const HeadModel &h : known)
            if (h.name == model) entry = h;
        listed.push_back(std::move(entry));
    }
    return listed;
}

}  // namespace yox

using namespace yox;

namespace {

// Gives null for a null file or an index outside 0 to size - 1. The pointer leads into the file's
// vector, so adding or clearing models makes it void, and with it the texts the getters below
// return.
const HeadModel *headModel(::yox_file h, int index) {
    yox::yox_file *f = rec(h);
    if (!f || index < 0 || static_cast<std::size_t>(index) >= f->headModels().size())
        return nullptr;
    return &f->headModels()[static_cast<std::size_t>(index)];
}

}  // namespace

extern "C" {

// Accepts exactly "2.2" or "2.3". Any other text, or null, is reported and leaves the file as it
// was.
int yox_setheadversion(::yox_file h, const char *version) {
    return guarded(YOX_ERR_VALUE, [&] {
        yox::yox_file *f = rec(h);
        if (!f) return YOX_ERR_VALUE;
        const bool v22 = version && std::strcmp(version, "2.2") == 0;
        const bool v23 = version && std::strcmp(version, "2.3") == 0;
        if (!v22 && !v23) {
            issueError(
                std::string("yox_setheadversion: the version must be \"2.2\" or \"2.3\", not ") +
                (version ? "'" + std::string(version) + "'" : std::string("NULL")));
            return YOX_ERR_VALUE;
        }
        // The format and the version text are set together so that the two agree.
        f->setFormat(v23 ? Format::V23 : Format::V22);
        f->importVersion(version);
        return YOX_OK;
    });
}

// The result is a string constant, so it does not depend on the life of the file. Every format
// other than V23 reads as "2.2".
const char *yox_getheadformat(::yox_file h) {
    return guarded<const char *>(nullptr, [&]() -> const char * {
        if (!rec(h)) return nullptr;
        return rec(h)->getFormat() == Format::V23 ? "2.3" : "2.2";
    });
}

const char *yox_getheadalias(::yox_file h) { return recordText(h, &yox::yox_file::getAlias); }

void yox_setheadalias(::yox_file h, const char *content) {
    guarded([&] {
        if (rec(h)) rec(h)->importAlias(content);
    });
}

const char *yox_getheadoidspaces(::yox_file h) {
    return recordText(h, &yox::yox_file::getOidSpaces);
}

void yox_setheadoidspaces(::yox_file h, const char *content) {
    guarded([&] {
        if (rec(h)) rec(h)->importOidSpaces(content);
    });
}

int yox_getheadmodelcount(::yox_file h) {
    return guarded(0, [&] { return rec(h) ? static_cast<int>(rec(h)->headModels().size()) : 0; });
}

const char *yox_getheadmodelname(::yox_file h, int index) {
    return guarded<const char *>(nullptr, [&]() -> const char * {
        const HeadModel *m = headModel(h, index);
        return m ? m->name.c_str() : nullptr;
    });
}

// Null means either a bad index or a model without a version; a version that was given as empty
// comes back as "".
const char *yox_getheadmodelversion(::yox_file h, int index) {
    return guarded<const char *>(nullptr, [&]() -> const char * {
        const HeadModel *m = headModel(h, index);
        return m && m->hasVersion ? m->version.c_str() : nullptr;
    });
}

const char *yox_getheadmodeluri(::yox_file h, int index) {
    return guarded<const char *>(nullptr, [&]() -> const char * {
        const HeadModel *m = headModel(h, index);
        return m && m->hasUri ? m->uri.c_str() : nullptr;
    });
}

// A null version or URI is recorded as absent, an empty one as present. A null name is ignored.
// Names are not compared, so adding the same one twice gives two entries.
void yox_addheadmodel(::yox_file h, const char *name, const char *version, const char *uri) {
    guarded([&] {
        if (!rec(h) || !name) return;
        HeadModel m;
        m.name = name;
        m.hasVersion = version != nullptr;
        m.version = version ? version : "";
        m.hasUri = uri != nullptr;
        m.uri = uri ? uri : "";
        rec(h)->headModels().push_back(std::move(m));
    });
}

void yox_clearheadmodels(::yox_file h) {
    guarded([&] {
        if (rec(h)) rec(h)->headModels().clear();
    });
}

}  // extern "C"
