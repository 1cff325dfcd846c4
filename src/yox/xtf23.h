// What the writer takes from the model basket for XTF 2.3 only: the MODELS list of a file
// that has none, and the attributes whose values are not written as element text.
#pragma once

#include "file.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace yox {

// The models of the baskets' topics (the name before the first dot of each topic), in the
// order of the baskets, each once, with the VERSION text and the URI (the AT clause) the
// model basket gives for it. A file without baskets (a streamed write: the header comes
// first) lists every model of the model basket but the predefined one.
std::vector<HeadModel> modelsOfTopics(const yox_file &file);

// How XTF 2.3 writes the text value of an attribute of an OID or BLACKBOX type, as the
// compiler marks it (the Attribute's xtfForm): in the XML attribute OID, or inside a
// BINBLBOX (base64 text) or XMLBLBOX (XML content, written as it is) element.
enum class ValueForm : unsigned char { TEXT = 0, OID, BINBLBOX, XMLBLBOX };

// The forms other than TEXT, by class (or structure) tag and attribute tag.
class ValueForms {
public:
    explicit ValueForms(const yox_basket *model);
    ValueForm of(int classTag, int attrTag) const {
        if (forms_.empty()) return ValueForm::TEXT;
        auto it = forms_.find(key(classTag, attrTag));
        return it == forms_.end() ? ValueForm::TEXT : it->second;
    }

private:
    static std::uint64_t key(int c, int a) {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(c)) << 32) |
               static_cast<std::uint32_t>(a);
    }
    std::unordered_map<std::uint64_t, ValueForm> forms_;
};

// Tells whether a text (UTF-8) is XML content that may stand inside an element as it is:
// well-formed, every prefix bound in it. One parser serves every check.
class XmlContentCheck {
public:
    XmlContentCheck();
    ~XmlContentCheck();
    XmlContentCheck(const XmlContentCheck &) = delete;
    XmlContentCheck &operator=(const XmlContentCheck &) = delete;
    bool ok(const char *content);

private:
    struct Parts;
    std::unique_ptr<Parts> p_;
};

}  // namespace yox
