// yox compile MODEL.ili...: the classes, structures and associations of the compiled
// models with their elements in transfer order, read from the model basket.
//
// The model basket describes each viewable (class, structure, association) by an object
// with `name` and `container` (a reference to its topic or model). Its elements in
// transfer order are given by "ViewableAttributesAndRoles" objects: `viewable` refers to
// the viewable, `attributesAndRoles` to the attribute or role, with the position as the
// reference's order position.
#include "commands.h"
#include "files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>

namespace yoxtool {

const char *const kCompileUsage =
    "usage: yox compile MODEL.ili... [--modeldir DIRS] [--builtin]\n"
    "Compiles INTERLIS models with the model compiler qarv and prints every class,\n"
    "structure and association with its qualified name and its attributes and roles in\n"
    "transfer order.\n"
    "  --modeldir DIRS  directories for imported models, separated by ':' or ';'\n"
    "  --builtin        include the built-in model INTERLIS\n"
    "Problems go to standard error as FILE:LINE:COL: message or FILE: message.\n"
    "Exit status: 0 compiled, 1 compiled but problems were reported, 2 not compiled\n"
    "(then nothing is printed on standard output).\n";

namespace {

const char *const kTransferDescription = "yox04.metamodel.TransferDescription";
const char *const kModel = "yox04.metamodel.Model";
const char *const kTable = "yox04.metamodel.Table";
const char *const kAssociation = "yox04.metamodel.AssociationDef";
const char *const kRole = "yox04.metamodel.Role";
const char *const kElements = "yox04.metamodel.ViewableAttributesAndRoles";

// Containers nest model > topic > viewable; the limit guards against a cyclic basket.
constexpr int kMaxDepth = 16;

bool hasTag(yox_object o, const char *tag) {
    const char *t = yox_getobjecttag(o);
    return t && std::strcmp(t, tag) == 0;
}

// The model basket's objects, looked up by their identifiers.
class Metamodel {
public:
    explicit Metamodel(yox_basket basket) : basket_(basket) {}

    Object get(const std::string &oid) const {
        return oid.empty() ? Object() : Object(yox_getobject(basket_, oid.c_str()));
    }

    // Model.Topic.Class or Model.Struct: the names along the containers up to the
    // transfer description.
    std::string qualifiedName(yox_object element) const {
        std::string name = attr(element, "name");
        std::string container = refOid(element, "container");
        for (int depth = 0; depth < kMaxDepth && !container.empty(); ++depth) {
            Object c = get(container);
            if (!c || hasTag(c.get(), kTransferDescription)) break;
            name = attr(c.get(), "name") + "." + name;
            container = refOid(c.get(), "container");
        }
        return name;
    }

    // Whether the element belongs to a built-in model (INTERLIS).
    bool isBuiltin(yox_object element) const {
        std::string container = refOid(element, "container");
        for (int depth = 0; depth < kMaxDepth && !container.empty(); ++depth) {
            Object c = get(container);
            if (!c) break;
            if (hasTag(c.get(), kModel)) return attr(c.get(), "builtin") == "true";
            container = refOid(c.get(), "container");
        }
        return false;
    }

private:
    yox_basket basket_;
};

struct Element {
    unsigned position;
    std::string oid;
};

std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string kindOf(yox_object viewable) {
    if (hasTag(viewable, kAssociation)) return "association";
    std::string kind = attr(viewable, "kind");
    return kind.empty() ? "class" : lower(kind);
}

void printElement(const Metamodel &model, const Element &e) {
    Object element = model.get(e.oid);
    if (!element) {
        std::printf("  %u (missing %s)\n", e.position, e.oid.c_str());
        return;
    }
    const std::string name = attr(element.get(), "name");
    if (hasTag(element.get(), kRole)) {
        std::string targets;
        const int count = yox_getattrvaluecount(element.get(), "target");
        for (int i = 0; i < count; ++i) {
            Object ref(yox_getattrobj(element.get(), "target", i));
            Object target = ref ? model.get(text(yox_getobjectrefoid(ref.get()))) : Object();
            if (target)
                targets += (targets.empty() ? "" : " OR ") + model.qualifiedName(target.get());
        }
        std::printf("  %u %s -> %s (role)\n", e.position, name.c_str(), targets.c_str());
    } else {
        std::printf("  %u %s: %s\n", e.position, name.c_str(), attr(element.get(), "type").c_str());
    }
}

}  // namespace

int compileCommand(const Args &args) {
    CommandLine line = parseCommandLine(args, {"--modeldir", "--builtin"});
    if (line.help) {
        std::fputs(kCompileUsage, stdout);
        return kExitOk;
    }
    if (!line.error.empty()) return usageError(line.error, kCompileUsage);
    if (line.operands.empty()) return usageError("compile needs a model file", kCompileUsage);
    line.models = line.operands;

    Problems problems;
    Basket basket = compileModels(compilerArguments(line), problems);
    if (!basket) return kExitFailed;
    Metamodel model(basket.get());

    // One pass: the viewables in basket order, and the elements of each.
    std::vector<Object> viewables;
    std::map<std::string, std::vector<Element>> elements;  // by viewable oid
    Iterator it(yox_iteratorobject(basket.get()));
    while (Object o{yox_nextobject(it.get())}) {
        if (hasTag(o.get(), kElements)) {
            Object member(yox_getattrobj(o.get(), "attributesAndRoles", 0));
            if (!member) continue;
            elements[refOid(o.get(), "viewable")].push_back(
                {yox_getobjectreforderpos(member.get()), text(yox_getobjectrefoid(member.get()))});
        } else if (hasTag(o.get(), kTable) || hasTag(o.get(), kAssociation)) {
            viewables.push_back(std::move(o));
        }
    }

    for (const Object &v : viewables) {
        if (!line.builtin && model.isBuiltin(v.get())) continue;
        std::printf("%s (%s)\n", model.qualifiedName(v.get()).c_str(), kindOf(v.get()).c_str());
        std::vector<Element> &list = elements[text(yox_getobjectoid(v.get()))];
        std::stable_sort(list.begin(), list.end(), [](const Element &a, const Element &b) {
            return a.position < b.position;
        });
        for (const Element &e : list) printElement(model, e);
    }
    return problems.count() > 0 ? kExitProblems : kExitOk;
}

}  // namespace yoxtool
