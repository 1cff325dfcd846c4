/*
 * yox_gdal: INTERLIS transfer files to the formats of GDAL (GeoPackage, PostGIS,
 * GeoJSON, ...) and back. A library of its own beside yox, built when GDAL is found; yox
 * itself does not depend on GDAL. The conventions of yox.h hold: problems go to the error
 * listener (yox_seterrlistener), no function throws, NULL arguments are refused with a
 * result code. Call yox_init before and yox_end after, as for yox.
 *
 * The layout of an exported dataset (docs/gdal.md describes it in full):
 *  - one layer per class (and association with link objects) that has objects, named
 *    by its qualified name "Model.Topic.Class"; a format that limits the length of
 *    names (PostgreSQL: 63 bytes) gets a shortened name (see yox_gdal_layername), the
 *    table yox_layers maps every layer to its class;
 *  - the columns "tid" (unique index), "bid", then one column per attribute and role of
 *    the class in model order, then "yox_seq" (the object's position in the file) and
 *    "yox_extra" (JSON: what the typed columns cannot hold, usually NULL);
 *  - column types from the model's resolved types: BOOLEAN as a boolean, NUMERIC as
 *    integer or real, XMLDate/XMLDateTime/XMLTime as date, date-time and time, everything
 *    else that is text (enumerations included) as a string; a reference or role as the
 *    target's TID, with "NAME_bid" for the target's BID; structures, BAG and LIST values
 *    as JSON strings;
 *  - the first geometry attribute of a class as the layer's geometry (curves kept where
 *    the format holds them, stroked elsewhere), further ones as ISO WKT text columns;
 *  - the tables yox_layers (layer, class), yox_columns (layer, column, attribute, kind,
 *    target class and layer of references), yox_baskets and yox_header, from which
 *    yox_gdal_import rebuilds the transfer file.
 */
#ifndef YOX_GDAL_H
#define YOX_GDAL_H

#include "yox.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Options of yox_gdal_export and yox_gdal_import; zero-initialise and set what is needed. */
typedef struct yox_gdal_options {
    /** GDAL driver name ("GPKG", "PostgreSQL", "GeoJSON", ...); NULL: from the name of
     * the output ("PG:..." PostgreSQL, ".geojson"/".json" GeoJSON, else GPKG). */
    const char *format;
    /** "EPSG:N" (or anything GDAL's SetFromUserInput takes) for every geometry; NULL:
     * derived from the coordinate domains (LV95 EPSG:2056, LV03 EPSG:21781), else none. */
    const char *srs;
    /** Nonzero: an existing output file is replaced, and in a database the tables of the
     * same names; zero: an existing file is refused, an existing table fails the export. */
    int overwrite;
} yox_gdal_options;

/** Exports the transfer file `in` with the model basket `model` (borrowed; see
 * yox_compileIli) to the GDAL dataset `out`. The file is streamed: memory holds one object
 * at a time (and one buffered transaction of features). What the format cannot hold is
 * reported, once per layer and attribute with a count ("LAYER.ATTR: the radius R of arcs
 * not kept in the geometry (kept in yox_extra): 3 values"). Progress of the read goes to
 * the callback of yox_setprogress.
 * Returns YOX_OK (also when problems with single values were reported), YOX_ERR_READ when
 * `in` was not read in full, YOX_ERR_NOMODEL without a model, YOX_ERR_WRITE when the
 * dataset could not be written (all reported). */
YOX_API int yox_gdal_export(const char *in, yox_basket model, const char *out,
                            const yox_gdal_options *options);

/** Rebuilds a transfer file `out` from a dataset `in` that yox_gdal_export wrote (edited
 * or not), with the model basket `model` (borrowed): the header, the baskets in their
 * order, the objects in the order of their yox_seq (new features without one at the end
 * of the last basket), every column turned back into its attribute value. The output is
 * written through a yox writer (yox_writeropenhead). Returns YOX_OK, YOX_ERR_READ when
 * `in` cannot be opened or is not such a dataset, YOX_ERR_NOMODEL without a model,
 * YOX_ERR_WRITE when `out` was not written (all reported). */
YOX_API int yox_gdal_import(const char *in, yox_basket model, const char *out,
                            const yox_gdal_options *options);

/** The name of the layer of class `qualifiedName` in a format that allows names of
 * `maxBytes` bytes (0: no limit): the name itself when it fits, else its last parts that
 * fit behind an 8-digit hash of the whole name ("h1a2b3c4d_Topic.Class"). Returns a
 * buffer of the calling thread, valid until its next call; NULL for NULL. */
YOX_API const char *yox_gdal_layername(const char *qualifiedName, int maxBytes);

#ifdef __cplusplus
}
#endif

#endif /* YOX_GDAL_H */
