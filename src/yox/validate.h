// Checking transfer files against their model: the index of the model basket (topics,
// classes, structures and associations with their element lists) and the check itself,
// which makes one pass over the objects of all files given and a second over the
// references and links it collected.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace yox {

class yox_basket;
class yox_file;
class yox_object;

namespace validation {

struct Def;

// What a value check needs of a type (the meta-model's resolved Type objects).
enum class TypeKind {
    Other,
    Text,
    MText,
    Name,
    Uri,
    Numeric,
    Enum,
    Boolean,
    Format,
    Date,
    DateTime,
    Time,
    Oid,
    Coord,
    Polyline,
    Surface,
    Area,
    Blackbox,
    Reference,
    Structure
};

// A numeric range prepared for the fast check: the bounds as integers of 10^-decimals.
struct NumberRange {
    bool ok = false;  // both bounds read
    int decimals = 0;
    bool loNegative = false, hiNegative = false;
    std::string lo, hi;  // digits without leading zeros
};

struct Axis {
    std::string min, max;
    int precision = 0;
    NumberRange range;
};

struct Type {
    TypeKind kind = TypeKind::Other;
    std::string text;                        // as written in the model
    long length = -1;                        // TEXT, MTEXT, NAME, URI, OID TEXT: -1 unbounded
    std::string min, max;                    // NUMERIC, OID NUMERIC, DATE..., FORMAT
    int precision = 0;                       // NUMERIC: decimals
    NumberRange range;                       // NUMERIC, prepared
    bool structured = false;                 // a 2.2 structured number: not checked
    std::unordered_set<std::string> values;  // ENUM leaves, ENUMTREE nodes and leaves
    std::string oidKind;                     // OID: UUID, STANDARD, I32, ANY, TEXT, NUMERIC
    std::vector<Axis> axes;                  // COORD, one per dimension
    bool formsGiven = false, arcs = true;    // POLYLINE, SURFACE, AREA
    const Type *vertex = nullptr;            // the COORD type of the vertices
    const Def *formatStructure = nullptr;    // FORMAT
    std::vector<std::string> formatParts;    // FORMAT: attribute names and "literals"
};

struct Topic {
    std::string name;  // Model.Topic
    const Topic *base = nullptr;
};

// A role of an association.
struct Role {
    std::string name;
    const Def *association = nullptr;
    long min = 0, max = -1;  // -1: unbounded
    std::vector<const Def *> targets;
    std::vector<const Def *> embeddedIn;
    bool external = false;
};

// An attribute as defined (the first definition; redefinitions are folded into the
// element uses of the classes that see them).
struct Attribute {
    std::string name;
    std::string type;                // the type as written in the model
    const Def *structure = nullptr;  // of a structure attribute, BAG or LIST
    const Def *refClass = nullptr;   // of a REFERENCE TO
    bool collection = false;         // BAG or LIST
    long min = 0, max = -1;          // of a BAG or LIST
    bool external = false;           // REFERENCE TO (EXTERNAL)
    const Type *resolved = nullptr;  // the resolved type, when the model has one
};

// One element of the objects of a class, as its class sees it.
struct ElementUse {
    int tag = 0;
    int position = 0;
    const Attribute *attribute = nullptr;  // or
    const Role *role = nullptr;
    bool mandatory = false;
};

enum class Kind { Class, Structure, Association };

// An EXISTENCE CONSTRAINT: the value at `path` of an object must be the value at
// requiredPath[i] of some object of requiredIn[i] (or an extension), for some i.
struct Existence {
    std::string text;
    const Def *container = nullptr;
    std::vector<int> path;
    std::vector<const Def *> requiredIn;
    std::vector<std::vector<int>> requiredPath;
};

// A UNIQUE constraint: the attribute paths of its key, each a list of element tags
// (Nummer->Amt), and for UNIQUE (LOCAL) the path of the BAG or LIST whose elements are
// compared within one object.
struct Unique {
    std::string text;  // as written, for messages
    int number = 0;
    std::vector<std::vector<int>> paths;
    std::vector<int> localPath;  // empty unless LOCAL
};

// A class, structure or association.
struct Def {
    std::string name;  // Model.Topic.Name or Model.Name
    int tag = 0;
    Kind kind = Kind::Class;
    bool abstract = false;
    bool embedded = false;     // an association whose links are elements of the partners
    bool ownIdentity = false;  // an association with the OID property
    const Def *base = nullptr;
    const Topic *topic = nullptr;                // nullptr for a model-level definition
    std::vector<ElementUse> elements;            // by position
    std::unordered_map<int, std::size_t> byTag;  // element tag -> index in elements
    std::vector<const Role *> roles;             // of an association, in order
    std::vector<const Unique *> uniques;         // UNIQUE constraints defined here

    bool isA(const Def *other) const {
        for (const Def *d = this; d; d = d->base)
            if (d == other) return true;
        return false;
    }
    const ElementUse *element(int elementTag) const {
        auto it = byTag.find(elementTag);
        return it == byTag.end() ? nullptr : &elements[it->second];
    }
};

// What the checks need of a model basket, built once.
class Model {
public:
    explicit Model(const yox_basket &model);
    Model(const Model &) = delete;
    Model &operator=(const Model &) = delete;

    const Def *def(int tag) const {
        auto it = defsByTag_.find(tag);
        return it == defsByTag_.end() ? nullptr : it->second;
    }
    const Topic *topic(int tag) const {
        auto it = topicsByTag_.find(tag);
        return it == topicsByTag_.end() ? nullptr : it->second;
    }
    const std::vector<const Role *> &roles() const { return roleList_; }
    const std::vector<std::unique_ptr<Existence>> &existences() const { return existences_; }

private:
    std::vector<std::unique_ptr<Topic>> topics_;
    std::vector<std::unique_ptr<Def>> defs_;
    std::vector<std::unique_ptr<Role>> roleStore_;
    std::vector<std::unique_ptr<Attribute>> attributes_;
    std::vector<std::unique_ptr<Type>> types_;
    std::vector<std::unique_ptr<Unique>> uniques_;
    std::vector<std::unique_ptr<Existence>> existences_;
    std::vector<const Role *> roleList_;
    std::unordered_map<int, const Def *> defsByTag_;
    std::unordered_map<int, const Topic *> topicsByTag_;
};

// Prepares the range of min .. max at the given decimals.
NumberRange prepareRange(const std::string &min, const std::string &max, int decimals);

// The problem of a text value of a simple type, "" when it fits.
std::string textProblem(const Type &t, const Model &model, std::string_view value);
// The problems of a geometry value (COORD, POLYLINE, SURFACE, AREA), appended to `out`.
void geometryProblems(const Type &t, const yox_object &value, std::vector<std::string> &out);
void coordProblems(const Type &t, const yox_object &p, const std::string &what,
                   std::vector<std::string> &out);

}  // namespace validation

// Checks the files against the model basket of the first file that has one, as one
// transfer: references between the files resolve. Each problem is reported as a
// SemanticError. Returns the number of problems, or YOX_ERR_NOMODEL when no file has a
// model basket.
int validateFiles(const std::vector<yox_file *> &files);

}  // namespace yox
