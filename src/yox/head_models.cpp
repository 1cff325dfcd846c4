// The header's model list: what the writer lists for a new XTF 2.3 file, and the
// interface functions of the file's version and model list.
#include "head_models.h"

#include "boundary.h"
#include "errors.h"
#include "tags.h"

#include <cstring>
#include <string>

namespace yox {

namespace {

// Gives "" both for an attribute that is missing and for one that is empty; callers that must tell
// the two apart ask getAttrValue themselves.
std::string textOf(const yox_object &o, int attr) {
    const char *s = attr ? o.getAttrValue(attr) : nullptr;
    return s ? s : "";
}

}  // namespace

// Works in two steps: it first collects what the model basket says about its models, then walks
// the file's baskets and looks up the model of each topic in that collection.
std::vector<HeadModel> modelsOfTopics(const yox_file &file) {
    std::vector<HeadModel> known;  // the models of the model basket, in its order
    const int modelTag = yox_tags::getId("yox04.metamodel.Model");
    const int name = yox_tags::getId("name"), version = yox_tags::getId("version"),
              at = yox_tags::getId("at"), builtin = yox_tags::getId("builtin");
    if (const yox_basket *m = file.getModel().get()) {
        for (int i = 0; i < m->getObjectCount(); ++i) {
            const yox_object &o = *m->peekObject(static_cast<std::size_t>(i));
            // This keeps a builtin model out of `known` only. A basket whose topic belongs to one
            // still gets it listed below, by its name alone.
            if (o.getTag() != modelTag || textOf(o, builtin) == "true") continue;
            HeadModel h;
            h.name = textOf(o, name);
            h.version = textOf(o, version);
            // The flag records that the attribute exists, which the text from textOf cannot show;
            // an existing but empty version stays distinct from none.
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
        // A basket without a topic adds nothing. If no basket has one, the result is empty, not
        // `known`.
        if (!topic) continue;
        const char *dot = std::strchr(topic, '.');
        // For the topic "Roads.Network" the dot is at offset 5, so the model is "Roads"; a topic
        // without a dot is taken whole.
        const std::string model(topic, dot ? static_cast<std::size_t>(dot - topic) : std::strlen(topic));
        bool seen = false;
        for (const HeadModel &h : listed) seen = seen || h.name == model;
        if (seen) continue;
        HeadModel entry;
        entry.name = model;
        // The loop runs to the end, so of several known models with one name the last wins.
        // Without a match the entry keeps just its name.
        for (const HeadModel &h : known)
            if (h.name == model) entry = h;
        listed.push_back(std::move(entry));
    }
    return listed;
}

}  // namespace yox

using namespace yox;

namespace {

// Gives nullptr for a null handle or an index outside the list. The result points into the file's
// own list, so it, and the texts the getters return from it, end when that entry is cleared or the
// list reallocates on an add.
const HeadModel *headModel(::yox_file h, int index) {
    yox::yox_file *f = rec(h);
    if (!f || index < 0 || static_cast<std::size_t>(index) >= f->headModels().size()) return nullptr;
    return &f->headModels()[static_cast<std::size_t>(index)];
}

}  // namespace

extern "C" {

int yox_setheadversion(::yox_file h, const char *version) {
    return guarded(YOX_ERR_VALUE, [&] {
        yox::yox_file *f = rec(h);
        if (!f) return YOX_ERR_VALUE;
        const bool v22 = version && std::strcmp(version, "2.2") == 0;
        const bool v23 = version && std::strcmp(version, "2.3") == 0;
        if (!v22 && !v23) {
            // NULL is spelled out as a word because a std::string must not be built from a null
            // pointer.
            issueError(std::string("yox_setheadversion: the version must be \"2.2\" or \"2.3\", not ") +
                       (version ? "'" + std::string(version) + "'" : std::string("NULL")));
            return YOX_ERR_VALUE;
        }
        // Only the two exact texts get this far, so whatever is not 2.3 here is 2.2.
        f->setFormat(v23 ? Format::V23 : Format::V22);
        f->importVersion(version);
        return YOX_OK;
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

const char *yox_getheadmodelversion(::yox_file h, int index) {
    return guarded<const char *>(nullptr, [&]() -> const char * {
        const HeadModel *m = headModel(h, index);
        // NULL stands for a bad index as well as for a model without a version; a version that is
        // present but empty gives "".
        return m && m->hasVersion ? m->version.c_str() : nullptr;
    });
}

const char *yox_getheadmodeluri(::yox_file h, int index) {
    return guarded<const char *>(nullptr, [&]() -> const char * {
        const HeadModel *m = headModel(h, index);
        return m && m->hasUri ? m->uri.c_str() : nullptr;
    });
}

// Copies the texts and appends without looking for duplicates, so a name added twice is listed
// twice. The entry is complete before push_back, so an exception on the way leaves the list as it
// was.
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
