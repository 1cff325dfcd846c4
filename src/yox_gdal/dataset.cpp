/*
 * Passes GDAL's messages on as errors of the library and fits names to what a driver accepts.
 * While a GdalMessages object lives, its handler sends warnings and errors to report() and counts
 * the failures of the thread. The driver, its name limit and the layer name are worked out from
 * the given strings alone, so the same input gives the same names each time.
 */
#include "dataset.h"

#include <yox.h>
#include <yox_gdal.h>

#include <cpl_error.h>

#include <cstdint>
#include <cstdio>

namespace yoxgdal {

const char *const kTid = "tid";
const char *const kBid = "bid";
const char *const kSeq = "yox_seq";
const char *const kExtra = "yox_extra";
const char *const kLayersTable = "yox_layers";
const char *const kColumnsTable = "yox_columns";
const char *const kBasketsTable = "yox_baskets";
const char *const kHeaderTable = "yox_header";

namespace {

thread_local int gFailures = 0;

void CPL_STDCALL forward(CPLErr level, CPLErrorNum, const char *message) {
    if (level == CE_Failure || level == CE_Fatal) ++gFailures;
    if (level == CE_Debug || level == CE_None) return;
    report(std::string(level == CE_Warning ? "GDAL warning: " : "GDAL: ") +
           (message ? message : ""));
}

}  // namespace

GdalMessages::GdalMessages() { CPLPushErrorHandler(forward); }
GdalMessages::~GdalMessages() { CPLPopErrorHandler(); }
int GdalMessages::failures() { return gFailures; }
void GdalMessages::reset() { gFailures = 0; }

std::string driverFor(const std::string &name, const char *format) {
    if (format && *format) return format;
    if (name.compare(0, 3, "PG:") == 0) return "PostgreSQL";
    auto endsWith = [&](const char *suffix) {
        const std::string s(suffix);
        return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    if (endsWith(".geojson") || endsWith(".json")) return "GeoJSON";
    return "GPKG";
}

// PostgreSQL cuts identifiers after 63 bytes, which could make two long names equal.
int maxNameBytes(const std::string &driver) { return driver == "PostgreSQL" ? 63 : 0; }

std::string sqlName(const std::string &name) {
    std::string q = "\"";
    for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

void report(const std::string &message) { yox_issueerr(message.c_str()); }

}  // namespace yoxgdal

extern "C" const char *yox_gdal_layername(const char *qualifiedName, int maxBytes) {
    // One buffer per thread: the next call overwrites the result, so callers copy it first.
    static thread_local std::string result;
    if (!qualifiedName) return nullptr;
    try {
        result = qualifiedName;
        if (maxBytes <= 0 || result.size() <= static_cast<std::size_t>(maxBytes))
            return result.c_str();
        std::uint32_t h = 2166136261u;  // FNV-1a of the whole name
        for (unsigned char c : result) h = (h ^ c) * 16777619u;
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "h%08x_", h);
        // The prefix takes 10 bytes ('h', eight hex digits, '_'), so a limit of 63 leaves 53 for
        // the tail.
        const std::size_t room = static_cast<std::size_t>(maxBytes) - std::string(prefix).size();
        // The last parts of the name that fit, cut at a '.' (or at a whole character).
        std::size_t start = result.size() > room ? result.size() - room : 0;
        if (start > 0 && result[start - 1] != '.') {
            std::size_t dot = result.find('.', start);
            if (dot != std::string::npos && dot + 1 < result.size()) start = dot + 1;
        }
        // Bytes of the form 10xxxxxx continue a UTF-8 character. Start only moves forward here, so
        // the tail never outgrows the room.
        while (start < result.size() && (static_cast<unsigned char>(result[start]) & 0xC0) == 0x80)
            ++start;
        result = prefix + result.substr(start);
        return result.c_str();
    } catch (...) {
        return nullptr;
    }
}
