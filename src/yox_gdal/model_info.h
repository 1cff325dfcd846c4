// What the export and the import need to know of a compiled model (the model basket of
// yox_compileIli): for every class, structure and association, its elements in transfer
// order with their resolved types, and the coordinate reference system its coordinate
// domains stand for.
#pragma once

#include <yox.h>

#include <map>
#include <string>
#include <vector>

namespace yoxgdal {

// How an element is carried in a layer.
enum class Column {
    Text,       // a text column (TEXT, MTEXT, NAME, URI, FORMAT, ENUM, OID, BLACKBOX, ...)
    Boolean,    // an integer column of subtype boolean: "true"/"false"
    Integer,    // NUMERIC without decimals
    Real,       // NUMERIC with decimals
    Date,       // INTERLIS.XMLDate
    DateTime,   // INTERLIS.XMLDateTime
    Time,       // INTERLIS.XMLTime
    Coord,      // COORD: a point
    Line,       // POLYLINE
    Surface,    // SURFACE, AREA
    Reference,  // a role or REFERENCE TO: the target's TID (and BID)
    Json,       // a structure, BAG or LIST OF structures
};

struct Element {
    std::string name;
    Column column = Column::Text;
    std::string typeKind;            // the Type's kind ("TEXT", "NUMERIC", ...), "ROLE" for a role
    int precision = 0;               // NUMERIC: decimals
    int dimension = 2;               // COORD, POLYLINE, SURFACE: of the vertex
    std::vector<int> axisPrecision;  // decimals per axis (-1: unknown)
    bool arcs = false;   // POLYLINE, SURFACE: the line form allows ARCS (or is not given)
    bool many = false;   // BAG or LIST
    std::string target;  // Reference: the qualified name of the target class
    int srid = 0;        // geometry: the EPSG code its coordinate domain stands for, 0: none
};

struct ClassInfo {
    std::string name;  // qualified: Model.Topic.Class, Model.Structure
    std::vector<Element> elements;
};

class ModelInfo {
public:
    // Reads the model basket (borrowed).
    explicit ModelInfo(yox_basket model);
    // The class, structure or association of a tag; nullptr when the model has none.
    const ClassInfo *find(const std::string &tag) const;
    // The model names with version and AT clause, for an XTF 2.3 MODELS list.
    struct ModelEntry {
        std::string name, version, uri;
    };
    const std::vector<ModelEntry> &models() const { return models_; }

private:
    std::map<std::string, ClassInfo> classes_;
    std::vector<ModelEntry> models_;
};

// The EPSG code that a COORD type's domain or axis ranges stand for: the LV95 domains of
// the Swiss base models (and any domain within the LV95 extent) 2056, the LV03 ones
// 21781; 0 when neither.
int wellKnownSrid(const std::string &modelName, const std::string &domainName,
                  const std::vector<double> &axisMin, const std::vector<double> &axisMax);

}  // namespace yoxgdal
