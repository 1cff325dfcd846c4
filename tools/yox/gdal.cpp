// yox export IN --model M OUT and yox import IN --model M OUT: transfer files to the
// formats of GDAL and back, through the library yox_gdal (built when GDAL is found).
// The model is compiled as for yox copy (the compile cache serves repeated runs).
#include "commands.h"
#include "files.h"

#include <yox_gdal.h>

#include <cstdio>

namespace yoxtool {

const char *const kExportUsage =
    "usage: yox export IN.xtf --model MODEL.ili OUT [--format DRIVER] [--srs EPSG:N]\n"
    "                  [--modeldir DIRS] [--overwrite]\n"
    "Writes the objects of IN to the GDAL dataset OUT: one layer per class with objects,\n"
    "named by its qualified name, a column per attribute in model order, the first\n"
    "geometry attribute as the layer's geometry, tables yox_layers, yox_columns,\n"
    "yox_baskets and yox_header from which yox import rebuilds the file.\n"
    "  --model FILE     an INTERLIS model file (repeat for several)\n"
    "  --modeldir DIRS  directories for imported models, separated by ':' or ';'\n"
    "  --format DRIVER  a GDAL vector driver: GPKG (default), PostgreSQL (OUT is\n"
    "                   PG:\"dbname=... host=...\"), GeoJSON (.geojson), ...\n"
    "  --srs EPSG:N     the coordinate reference system; default: from the model's\n"
    "                   coordinate domains (LV95: EPSG:2056, LV03: EPSG:21781)\n"
    "  --overwrite      replace an existing OUT file\n"
    "What a format cannot hold is reported per layer and attribute with a count.\n"
    "Exit status: 0 exported without problems, 1 exported but problems were reported,\n"
    "2 not exported (IN not read in full, model did not compile, OUT not written).\n";

const char *const kImportUsage =
    "usage: yox import IN --model MODEL.ili OUT.xtf [--modeldir DIRS]\n"
    "Rebuilds a transfer file from a dataset that yox export wrote (a GeoPackage file or\n"
    "PG:\"dbname=...\"), edited or not: header, baskets and objects in their order.\n"
    "  --model FILE     an INTERLIS model file (repeat for several)\n"
    "  --modeldir DIRS  directories for imported models, separated by ':' or ';'\n"
    "Exit status: 0 written without problems, 1 written but problems were reported,\n"
    "2 not written.\n";

namespace {

int run(const Args &args, bool exporting) {
    const char *usage = exporting ? kExportUsage : kImportUsage;
    std::vector<std::string> options = {"--model", "--modeldir"};
    if (exporting) options.insert(options.end(), {"--format", "--srs", "--overwrite"});
    CommandLine line = parseCommandLine(args, options);
    if (line.help) {
        std::fputs(usage, stdout);
        return kExitOk;
    }
    if (!line.error.empty()) return usageError(line.error, usage);
    const char *name = exporting ? "export" : "import";
    if (line.operands.size() != 2)
        return usageError(std::string(name) + " needs IN and OUT", usage);
    if (line.models.empty())
        return usageError(std::string(name) + " needs --model MODEL.ili", usage);
    const std::string &in = line.operands[0];
    const std::string &out = line.operands[1];

    Problems problems;
    Basket model = compileModels(compilerArguments(line), problems);
    if (!model) {
        std::fprintf(stderr, "yox: the model did not compile; %s was not written\n", out.c_str());
        return kExitFailed;
    }
    yox_gdal_options o{};
    o.format = line.format.empty() ? nullptr : line.format.c_str();
    o.srs = line.srs.empty() ? nullptr : line.srs.c_str();
    o.overwrite = line.overwrite;
    problems.about(in);
    int result;
    {
        Progress progress(exporting ? "reading" : "writing", exporting ? in : out);
        result = exporting ? yox_gdal_export(in.c_str(), model.get(), out.c_str(), &o)
                           : yox_gdal_import(in.c_str(), model.get(), out.c_str(), &o);
    }
    problems.report();
    if (result != YOX_OK) {
        std::fprintf(stderr, "yox: %s was not written in full\n", out.c_str());
        return kExitFailed;
    }
    return problems.count() > 0 ? kExitProblems : kExitOk;
}

}  // namespace

int exportCommand(const Args &args) { return run(args, true); }
int importCommand(const Args &args) { return run(args, false); }

}  // namespace yoxtool
