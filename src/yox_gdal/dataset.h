// What the export and the import share: the names of the bookkeeping columns and tables,
// GDAL's messages turned into the library's errors, and the choice of driver.
#pragma once

#include <gdal_priv.h>

#include <memory>
#include <string>

namespace yoxgdal {

extern const char *const kTid;           // "tid"
extern const char *const kBid;           // "bid"
extern const char *const kSeq;           // "yox_seq"
extern const char *const kExtra;         // "yox_extra"
extern const char *const kLayersTable;   // "yox_layers"
extern const char *const kColumnsTable;  // "yox_columns"
extern const char *const kBasketsTable;  // "yox_baskets"
extern const char *const kHeaderTable;   // "yox_header"

// One row of the baskets table.
struct BasketRow {
    long long seq = 0;
    std::string bid, topic, topics, startState, endState;
    int consistency = 0, kind = 0;
};

struct CloseDataset {
    void operator()(GDALDataset *ds) const { GDALClose(ds); }
};
using Dataset = std::unique_ptr<GDALDataset, CloseDataset>;

// While an instance lives, GDAL's errors and warnings (of this thread) are issued as
// errors of the library: "GDAL: message".
class GdalMessages {
public:
    GdalMessages();
    ~GdalMessages();
    GdalMessages(const GdalMessages &) = delete;
    GdalMessages &operator=(const GdalMessages &) = delete;
    static int failures();  // GDAL failures seen in this thread since the last reset()
    static void reset();
};

// The driver name for a dataset name: `format` when given, else "PostgreSQL" for "PG:...",
// "GeoJSON" for .geojson/.json, "GPKG" otherwise.
std::string driverFor(const std::string &name, const char *format);

// The longest layer (table) name the driver takes, 0 for no limit.
int maxNameBytes(const std::string &driver);

// A name quoted for SQL ("a""b").
std::string sqlName(const std::string &name);

// Reports a problem of the library (yox_issueerr).
void report(const std::string &message);

}  // namespace yoxgdal
