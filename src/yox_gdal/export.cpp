// yox_gdal_export: a transfer file streamed into the layers of a GDAL dataset.
#include "dataset.h"
#include "geometry_ogr.h"
#include "handles.h"
#include "json_value.h"
#include "model_info.h"

#include <yox_gdal.h>

#include <ogrsf_frmts.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <set>

namespace yoxgdal {

using nlohmann::json;

namespace {

// Splits a long export into batches, so that a large file does not end up in a single huge
// transaction.
constexpr long kFeaturesPerTransaction = 20000;

// How an element of a class sits in its layer.
struct Placed {
    // Points into the ModelInfo the Exporter was given, which must outlive the layers.
    const Element *element;
    int field = -1;     // the (first) attribute field, -1 for the layer geometry
    int bidField = -1;  // references: the target's BID
    bool layerGeometry = false;
};

// What is known of one class's layer. The OGRLayer belongs to the dataset, and a null one marks a
// class the format had no room for. A null info marks a class the model does not have; its layer
// has only the bookkeeping columns.
struct Layer {
    OGRLayer *layer = nullptr;
    std::string name;
    std::string tag;
    const ClassInfo *info = nullptr;
    std::vector<Placed> placed;
    int tidField = -1, bidField = -1, seqField = -1, extraField = -1;
    long features = 0;
    bool curves = true;
};

// Streams one transfer file into a dataset: run() opens the output, and each object creates the
// layer of its class when it is the first of it. What a column cannot hold goes into yox_extra and
// is counted as a loss. Indexes and the bookkeeping tables follow once all objects are written. An
// instance serves one run, and keeps references to the model and the options, which must outlive
// it.
class Exporter {
public:
    Exporter(const ModelInfo &model, const std::string &out, const yox_gdal_options &options)
        : model_(model),
          out_(out),
          options_(options),
          driverName_(driverFor(out, options.format)) {}

    // A write failure sets failed_ and ends both loops. An unreadable input found during streaming
    // outranks it in the result: YOX_ERR_READ is returned even if writing failed as well.
    int run(const std::string &in) {
        Stream stream(yox_streamopen(in.c_str()));
        if (!stream) return YOX_ERR_READ;
        if (!open()) return YOX_ERR_WRITE;
        begin();
        while (yox_basket b = yox_streamnextbasket(stream.get())) {
            Basket basket(b);
            // The header is taken once, at the first basket; a file without baskets gets it after
            // the loop.
            if (!headerDone_) header(stream.get());
            this->basket(b);
            while (yox_object o = yox_streamnext(stream.get())) {
                Object object(o);
                this->object(o);
                if (failed_) break;
            }
            if (failed_) break;
        }
        if (!headerDone_) header(stream.get());
        // The loops end in the same way at the end of the file and at a read error, so the stream
        // has to be asked which it was.
        const bool whole = yox_streamreadresult(stream.get()) == YOX_OK;
        // Runs before the read result is acted on, so a database also gets its indexes and
        // bookkeeping tables when the input broke off.
        if (!failed_) finish();
        reportLosses();
        if (!whole) {
            // A file is not left half written; the tables in a database stay, as said.
            ds_.reset();
            if (driverName_ == "PostgreSQL") {
                report("'" + in + "' was not read in full; the tables written are incomplete");
            } else {
                // The dataset was closed just above, so the driver cannot write to the file again
                // after it is removed.
                VSIUnlink(out_.c_str());
                report("'" + in + "' was not read in full; '" + out_ + "' was not written");
            }
            return YOX_ERR_READ;
        }
        return failed_ ? YOX_ERR_WRITE : YOX_OK;
    }

private:
    // The driver and the coordinate reference system are checked before the output is touched, so
    // a wrong name in the options does not cost the user an existing file.
    bool open() {
        GDALDriver *driver = GetGDALDriverManager()->GetDriverByName(driverName_.c_str());
        if (!driver) {
            report("GDAL has no driver '" + driverName_ + "'");
            return false;
        }
        if (!CPLFetchBool(driver->GetMetadata(), GDAL_DCAP_VECTOR, false) ||
            (!CPLFetchBool(driver->GetMetadata(), GDAL_DCAP_CREATE, false))) {
            report("the GDAL driver '" + driverName_ + "' cannot write vector datasets");
            return false;
        }
        if (options_.srs && *options_.srs) {
            // Keeps x as easting or longitude, also for systems such as EPSG:4326 whose definition
            // puts latitude first.
            userSrs_.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
            if (userSrs_.SetFromUserInput(options_.srs) != OGRERR_NONE) {
                report(std::string("the coordinate reference system '") + options_.srs +
                       "' is not known");
                return false;
            }
            haveUserSrs_ = true;
        }
        if (driverName_ == "PostgreSQL") {
            const char *const allowed[] = {"PostgreSQL", nullptr};
            // A database is opened, not created, so it must exist already. The list of allowed
            // drivers keeps GDAL from trying others on the name.
            ds_.reset(GDALDataset::Open(out_.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, allowed));
        } else {
            VSIStatBufL st;
            if (VSIStatL(out_.c_str(), &st) == 0) {
                if (!options_.overwrite) {
                    report("'" + out_ + "' exists; not overwritten");
                    return false;
                }
                // The driver removes a dataset it recognizes; the unlink then takes a file it does
                // not. Neither result is looked at, as the creation below shows whether the way is
                // free.
                driver->Delete(out_.c_str());
                VSIUnlink(out_.c_str());
            }
            ds_.reset(driver->Create(out_.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        }
        if (!ds_) {
            report("cannot create '" + out_ + "' with the GDAL driver " + driverName_);
            return false;
        }
        // Decides both the geometry types of the layers and whether arcs are stroked to segments.
        curves_ = ds_->TestCapability(ODsCCurveGeometries) != 0;
        return true;
    }

    // A format without transactions refuses here. The flag then stays false and the commits are
    // skipped.
    void begin() { inTransaction_ = ds_->StartTransaction() == OGRERR_NONE; }

    // Counts features over all layers together: the 20000th commits and a new transaction starts.
    // In a database the batches already committed stay there if the export fails later.
    void commitSometimes() {
        if (++sinceCommit_ < kFeaturesPerTransaction) return;
        sinceCommit_ = 0;
        if (inTransaction_) ds_->CommitTransaction();
        inTransaction_ = ds_->StartTransaction() == OGRERR_NONE;
    }

    void header(yox_stream stream) {
        // Set before the header is fetched, so a stream that gives none is asked only once.
        headerDone_ = true;
        File head(yox_streamhead(stream));
        if (!head) return;
        header_["format"] = text(yox_getheadformat(head.get()));
        header_["version"] = text(yox_getheadversion(head.get()));
        // Optional texts get a key only when they are present, so an absent sender and an empty
        // one stay distinct in the table.
        if (const char *s = yox_getheadsender(head.get())) header_["sender"] = s;
        if (const char *c = yox_getheadcomment(head.get())) header_["comment"] = c;
        if (const char *a = yox_getheadalias(head.get())) header_["alias"] = a;
        if (const char *o = yox_getheadoidspaces(head.get())) header_["oidspaces"] = o;
        json models = json::array();
        for (int i = 0; i < yox_getheadmodelcount(head.get()); ++i) {
            json m = json::object();
            m["name"] = text(yox_getheadmodelname(head.get(), i));
            if (const char *v = yox_getheadmodelversion(head.get(), i)) m["version"] = v;
            if (const char *u = yox_getheadmodeluri(head.get(), i)) m["uri"] = u;
            models.push_back(m);
        }
        header_["models"] = models;
    }

    void basket(yox_basket b) {
        BasketRow row;
        // The number the basket's first object will get; the basket itself uses none up. Baskets
        // of 3, 0 and 2 objects get 0, 3 and 3, so an empty basket shares its number with the one
        // after it.
        row.seq = seq_;
        row.bid = text(yox_getbasketoid(b));
        row.topic = text(yox_getbaskettag(b));
        row.topics = text(yox_getbaskettopics(b));
        row.startState = text(yox_getbasketstartstate(b));
        row.endState = text(yox_getbasketendstate(b));
        row.consistency = yox_getbasketconsistency(b);
        row.kind = yox_getbasketkind(b);
        baskets_.push_back(row);
        // Written into the bid column of each object until the next basket starts.
        bid_ = row.bid;
    }

    // ----- layers -------------------------------------------------------------------------

    Layer *layerFor(const std::string &tag) {
        auto it = layers_.find(tag);
        if (it != layers_.end()) return it->second.layer ? &it->second : nullptr;
        if (!layers_.empty() && !ds_->TestCapability(ODsCCreateLayer)) {
            report("the format " + driverName_ + " holds one layer: the objects of " + tag +
                   " are not exported");
            // Leaves an entry with a null layer, so later objects of this class are skipped
            // without reporting it again.
            layers_[tag];
            return nullptr;
        }
        // References to map elements stay valid when others are added, so the pointer returned
        // here can be used while more layers are created.
        Layer &l = layers_[tag];
        l.tag = tag;
        l.info = model_.find(tag);
        if (!l.info)
            noteLoss(tag, "",
                     "objects of a class the model does not have: all their values in yox_extra");
        if (!createLayer(l)) {
            failed_ = true;
            return nullptr;
        }
        return &l;
    }

    OGRSpatialReference *srsFor(const Element &e, const std::string &layerName) {
        // A system given by the user applies to every layer, whatever the model says.
        if (haveUserSrs_) return &userSrs_;
        if (e.srid == 0) {
            report("no coordinate reference system for " + layerName + "." + e.name +
                   ": its coordinate domain is not a known one; give one with --srs EPSG:N");
            return nullptr;
        }
        // One object for each EPSG code, shared by the layers that use it. The map owns it, and
        // callers get a plain pointer.
        auto &srs = srsById_[e.srid];
        if (!srs) {
            srs = std::make_unique<OGRSpatialReference>();
            srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
            if (srs->importFromEPSG(e.srid) != OGRERR_NONE) return nullptr;
        }
        return srs.get();
    }

    // A surface with arcs becomes wkbCurvePolygon, or wkbPolygon when the dataset holds no curves.
    // A third dimension then adds Z to whichever type was chosen. Anything that is neither Coord
    // nor Line is treated as a surface, so callers pass geometry elements only.
    OGRwkbGeometryType geometryType(const Element &e) const {
        OGRwkbGeometryType t = e.column == Column::Coord ? wkbPoint
                               : e.column == Column::Line
                                   ? (e.arcs ? wkbCompoundCurve : wkbLineString)
                                   : (e.arcs ? wkbCurvePolygon : wkbPolygon);
        if (!curves_) t = OGR_GT_GetLinear(t);
        return e.dimension == 3 ? OGR_GT_SetZ(t) : t;
    }

    // The first geometry element of the class becomes the geometry of the layer; further ones
    // become text columns with WKT. Columns are made in the order tid, bid, the attributes,
    // yox_seq, yox_extra, and their indexes are kept in l for writing the objects. False means
    // that the layer or a column it needs could not be made.
    bool createLayer(Layer &l) {
        l.name = yox_gdal_layername(l.tag.c_str(), maxNameBytes(driverName_));
        l.curves = curves_;
        const Element *geometry = nullptr;
        if (l.info)
            for (const Element &e : l.info->elements)
                if (e.column == Column::Coord || e.column == Column::Line ||
                    e.column == Column::Surface) {
                    geometry = &e;
                    break;
                }
        CPLStringList options;
        if (geometry) options.SetNameValue("GEOMETRY_NAME", geometry->name.c_str());
        if (driverName_ == "PostgreSQL") {
            // Without this the driver would change names, for example to lower case, and they
            // would no longer match those in the bookkeeping tables.
            options.SetNameValue("LAUNDER", "NO");
            // Layer names contain dots: "M.Land.Parcel" must stay one table name and not be read
            // as a schema M with a table in it.
            options.SetNameValue("EXTRACT_SCHEMA_FROM_LAYER_NAME", "NO");
            // Replaces only a table of the same name; the rest of the database is left alone.
            if (options_.overwrite) options.SetNameValue("OVERWRITE", "YES");
        }
        // Registers a table without geometry as a GeoPackage attributes table.
        if (driverName_ == "GPKG" && !geometry)
            options.SetNameValue("ASPATIAL_VARIANT", "GPKG_ATTRIBUTES");
        OGRSpatialReference *srs = geometry ? srsFor(*geometry, l.name) : nullptr;
        l.layer = ds_->CreateLayer(l.name.c_str(), srs,
                                   geometry ? geometryType(*geometry) : wkbNone, options.List());
        if (!l.layer) {
            report("cannot create the layer " + l.name);
            return false;
        }
        // Asks the layer as created, since the driver may have dropped the Z that was requested.
        // The count of 0 makes this one note for the layer, printed without a number of values.
        if (geometry && geometry->dimension == 3 && !OGR_GT_HasZ(l.layer->GetGeomType()))
            noteLoss(l.name, geometry->name, "the format holds no third ordinate: heights dropped",
                     0);
        // Adds a column and gives its index, or -1 when the driver refuses it or it cannot be
        // found again under the name asked for.
        auto field = [&](const std::string &name, OGRFieldType type,
                         OGRFieldSubType sub = OFSTNone) {
            OGRFieldDefn defn(name.c_str(), type);
            defn.SetSubType(sub);
            if (l.layer->CreateField(&defn) != OGRERR_NONE) return -1;
            return l.layer->GetLayerDefn()->GetFieldIndex(name.c_str());
        };
        l.tidField = field(kTid, OFTString);
        l.bidField = field(kBid, OFTString);
        if (l.info) {
            for (const Element &e : l.info->elements) {
                Placed p{&e};
                switch (e.column) {
                case Column::Boolean: p.field = field(e.name, OFTInteger, OFSTBoolean); break;
                case Column::Integer: p.field = field(e.name, OFTInteger64); break;
                case Column::Real: p.field = field(e.name, OFTReal); break;
                case Column::Date: p.field = field(e.name, OFTDate); break;
                case Column::DateTime: p.field = field(e.name, OFTDateTime); break;
                case Column::Time: p.field = field(e.name, OFTTime); break;
                case Column::Json: p.field = field(e.name, OFTString, OFSTJSON); break;
                case Column::Reference:
                    p.field = field(e.name, OFTString);
                    // A reference needs the target's BID as well as its TID, so it takes two
                    // columns.
                    p.bidField = field(e.name + "_bid", OFTString);
                    break;
                case Column::Coord:
                case Column::Line:
                case Column::Surface:
                    // Compares addresses, so just the one element chosen above goes to the layer
                    // geometry, even if others have the same kind.
                    if (&e == geometry) p.layerGeometry = true;
                    else p.field = field(e.name, OFTString);  // ISO WKT
                    break;
                case Column::Text: p.field = field(e.name, OFTString); break;
                }
                if (!p.layerGeometry && p.field < 0) {
                    report("cannot create the column " + e.name + " of the layer " + l.name);
                    return false;
                }
                l.placed.push_back(p);
            }
        }
        l.seqField = field(kSeq, OFTInteger64);
        l.extraField = field(kExtra, OFTString, OFSTJSON);
        if (l.tidField < 0 || l.bidField < 0 || l.seqField < 0 || l.extraField < 0) {
            report("cannot create the columns of the layer " + l.name);
            return false;
        }
        return true;
    }

    // ----- objects ------------------------------------------------------------------------

    void object(yox_object o) {
        // Taken before the layer is looked up, so a skipped object uses up a number too. The
        // numbers follow the order of the file and may have gaps within the layers.
        const long long seq = seq_++;
        const std::string tag = text(yox_getobjecttag(o));
        Layer *l = layerFor(tag);
        if (!l) return;
        OGRFeature feature(l->layer->GetLayerDefn());
        if (const char *tid = yox_getobjectoid(o)) feature.SetField(l->tidField, tid);
        feature.SetField(l->bidField, bid_.c_str());
        feature.SetField(l->seqField, static_cast<GIntBig>(seq));
        json extra = json::object();
        // The '@' keeps these keys apart from attribute names. They are written only when they are
        // not 0.
        if (int op = yox_getobjectoperation(o)) extra["@operation"] = op;
        if (int c = yox_getobjectconsistency(o)) extra["@consistency"] = c;
        std::set<std::string> known;
        for (const Placed &p : l->placed) {
            known.insert(p.element->name);
            // When place() returns false, the column may still hold a usable value; yox_extra then
            // has the complete one beside it.
            if (!place(*l, p, o, feature))
                extra[p.element->name] = valuesToJson(o, p.element->name.c_str());
        }
        // Picks up the attributes that no column stands for. For a class the model does not have,
        // placed is empty, so all its attributes end up here.
        for (int i = 0; i < yox_getattrcount(o); ++i) {
            const std::string name = text(yox_getattrname(o, i));
            if (known.count(name)) continue;
            extra[name] = valuesToJson(o, name.c_str());
            // For an unknown class the loss was noted when its layer was made, so it is not
            // repeated for each attribute.
            if (l->info)
                noteLoss(l->name, name,
                         "an attribute the model does not have for the class: kept in yox_extra");
        }
        // Stays null when the columns give everything back, so a filled yox_extra marks an object
        // with something more to restore.
        if (!extra.empty()) feature.SetField(l->extraField, extra.dump().c_str());
        if (l->layer->CreateFeature(&feature) != OGRERR_NONE) {
            report("cannot write the object " + text(yox_getobjectoid(o)) + " to the layer " +
                   l->name);
            failed_ = true;
            return;
        }
        ++l->features;
        commitSometimes();
    }

    // Puts the element's value into its column. False when the column cannot give the value
    // back as it is: the caller keeps the whole value in yox_extra as well.
    bool place(Layer &l, const Placed &p, yox_object o, OGRFeature &f) {
        const Element &e = *p.element;
        const char *name = e.name.c_str();
        const int n = yox_getattrvaluecount(o, name);
        // No value leaves the column null, and nothing is lost by that.
        if (n == 0) return true;
        if (e.column == Column::Json) {
            json values = valuesToJson(o, name);
            // An attribute that may have many values is written as an array, even with one value.
            // Otherwise a single value is written bare. Several values where the model allows one
            // give an array too, but then false is returned, so that yox_extra keeps them as well.
            f.SetField(p.field, (e.many ? values : n == 1 ? values[0] : values).dump().c_str());
            return e.many || n == 1;
        }
        if (n > 1) {
            noteLoss(l.name, e.name, "more than one value: kept in yox_extra");
            return false;
        }
        const char *prim = yox_getattrprim(o, name, 0);
        // A value is either a text or an object, so the object is asked for only when there is no
        // text.
        Object value(prim ? nullptr : yox_getattrobj(o, name, 0));
        switch (e.column) {
        case Column::Reference: return reference(l, p, value.get(), f);
        case Column::Coord:
        case Column::Line:
        case Column::Surface: return geometry(l, p, value.get(), f);
        default: break;
        }
        if (!prim) {
            noteLoss(l.name, e.name,
                     "a structure where the model has a " + e.typeKind + ": kept in yox_extra");
            return false;
        }
        return scalar(l, p, prim, f);
    }

    // Parses the text into the type of the column, then writes the parsed value out again and
    // compares. "007" in an Integer column is stored as 7, but its canonical text "7" differs, so
    // the result is false and yox_extra keeps "007". This is not noted as a loss, because the
    // column has the value; only a text that does not parse is.
    bool scalar(Layer &l, const Placed &p, const char *v, OGRFeature &f) {
        const Element &e = *p.element;
        std::string canonical;
        bool ok = true;
        switch (e.column) {
        case Column::Boolean:
            ok = std::string(v) == "true" || std::string(v) == "false";
            if (ok) f.SetField(p.field, std::string(v) == "true" ? 1 : 0);
            canonical = v;
            break;
        case Column::Integer: {
            char *end = nullptr;
            errno = 0;
            const long long x = std::strtoll(v, &end, 10);
            // Rejects a text with no digits, one with something after the number, and one outside
            // the range of long long. Leading blanks or a plus sign do parse, and show up in the
            // comparison at the end.
            ok = end != v && *end == '\0' && errno != ERANGE;
            if (ok) {
                f.SetField(p.field, static_cast<GIntBig>(x));
                canonical = std::to_string(x);
            }
            break;
        }
        case Column::Real: {
            char *end = nullptr;
            errno = 0;
            const double x = std::strtod(v, &end);
            // The same three tests as for integers; here the range is that of a double.
            ok = end != v && *end == '\0' && errno != ERANGE;
            if (ok) {
                f.SetField(p.field, x);
                canonical = formatNumber(x, e.precision);
            }
            break;
        }
        case Column::Date: {
            int y, m, d;
            char tail;
            // The extra %c catches trailing text: "2020-01-05" fills three fields, "2020-01-05Z"
            // fills four and is refused.
            ok = std::sscanf(v, "%4d-%2d-%2d%c", &y, &m, &d, &tail) == 3 && m >= 1 && m <= 12 &&
                 d >= 1 && d <= 31;
            if (ok) {
                f.SetField(p.field, y, m, d);
                canonical = dateText(y, m, d);
            }
            break;
        }
        case Column::DateTime: {
            int y, m, d, h, mi;
            float s;
            char tail;
            // Seconds up to just below 61 are let through, which leaves room for a leap second.
            ok = std::sscanf(v, "%4d-%2d-%2dT%2d:%2d:%f%c", &y, &m, &d, &h, &mi, &s, &tail) == 6 &&
                 m >= 1 && m <= 12 && d >= 1 && d <= 31 && h >= 0 && h < 24 && mi >= 0 && mi < 60 &&
                 s >= 0 && s < 61;
            if (ok) {
                // The final 0 tells GDAL that the time zone is unknown.
                f.SetField(p.field, y, m, d, h, mi, s, 0);
                canonical = dateText(y, m, d) + "T" + timeText(h, mi, s);
            }
            break;
        }
        case Column::Time: {
            int h, mi;
            float s;
            char tail;
            ok = std::sscanf(v, "%2d:%2d:%f%c", &h, &mi, &s, &tail) == 3 && h >= 0 && h < 24 &&
                 mi >= 0 && mi < 60 && s >= 0 && s < 61;
            if (ok) {
                // A time field has no date, so year, month and day are passed as 0.
                f.SetField(p.field, 0, 0, 0, h, mi, s, 0);
                canonical = timeText(h, mi, s);
            }
            break;
        }
        // Text goes in unchanged, so there is nothing to compare.
        default: f.SetField(p.field, v); return true;
        }
        if (!ok) {
            noteLoss(l.name, e.name,
                     "a text that is no " + e.typeKind + " value: kept in yox_extra");
            return false;
        }
        return canonical == v;
    }

    // Fills the two columns from the reference. False can mean that the value was no reference, or
    // that it carries more than its target; in the second case the columns are filled all the same
    // and no loss is noted.
    bool reference(Layer &l, const Placed &p, yox_object value, OGRFeature &f) {
        const Element &e = *p.element;
        const char *ref = value ? yox_getobjectrefoid(value) : nullptr;
        if (!ref) {
            noteLoss(l.name, e.name, "a value that is no reference: kept in yox_extra");
            return false;
        }
        f.SetField(p.field, ref);
        if (const char *bid = yox_getobjectrefbid(value)) f.SetField(p.bidField, bid);
        // An ordered position, an embedded link's attributes: the column has no room.
        return yox_getobjectreforderpos(value) == 0 && yox_getattrcount(value) == 0 &&
               !yox_getobjectoid(value);
    }

    // Converts the value and puts it into the layer geometry or a WKT column. The result is true
    // only if nothing was dropped and no arc was stroked; otherwise the converted geometry is
    // still written, and yox_extra keeps the original beside it.
    bool geometry(Layer &l, const Placed &p, yox_object value, OGRFeature &f) {
        const Element &e = *p.element;
        if (!value) {
            noteLoss(l.name, e.name,
                     "a text where the model has a " + e.typeKind + ": kept in yox_extra");
            return false;
        }
        GeometryResult g = toOgr(value, e, !l.curves);
        if (!g.geometry) {
            noteLoss(l.name, e.name, "not a geometry (" + g.error + "): kept in yox_extra");
            return false;
        }
        bool exact = g.lost.empty();
        if (!exact)
            noteLoss(l.name, e.name, g.lost + " not kept in the geometry (kept in yox_extra)");
        // Arcs can be stroked even in a layer that holds curves, namely when the model's line form
        // does not allow them; the message tells the two cases apart.
        if (g.stroked) {
            noteLoss(l.name, e.name,
                     std::string("arcs stroked to straight segments, ") +
                         (l.curves ? "the model's line form has no ARCS"
                                   : "the format holds no curves") +
                         " (kept in yox_extra)");
            exact = false;
        }
        if (p.layerGeometry) {
            g.geometry->assignSpatialReference(l.layer->GetSpatialRef());
            // The feature takes ownership of the geometry, hence the release().
            f.SetGeometryDirectly(g.geometry.release());
        } else {
            char *wkt = nullptr;
            if (g.geometry->exportToWkt(&wkt, wkbVariantIso) == OGRERR_NONE && wkt)
                f.SetField(p.field, wkt);
            // GDAL allocates the text, so its own function frees it. A null pointer is allowed
            // here.
            CPLFree(wkt);
        }
        return exact;
    }

    // ----- the end ------------------------------------------------------------------------

    void finish() {
        if (inTransaction_ && ds_->CommitTransaction() != OGRERR_NONE) failed_ = true;
        inTransaction_ = false;
        if (driverName_ == "GPKG" || driverName_ == "PostgreSQL" || driverName_ == "SQLite")
            indexes();
        // A format with a single layer ends here. This is reported, but the export still counts as
        // successful.
        if (!ds_->TestCapability(ODsCCreateLayer)) {
            report("the format " + driverName_ + " holds one layer: no tables " + kLayersTable +
                   ", " + kColumnsTable + ", " + kBasketsTable + " and " + kHeaderTable +
                   " written, so yox import cannot read it back");
            return;
        }
        metadata();
    }

    // Tries a unique index on the TID alone for each layer and falls back to TID and BID together.
    // Success is read from GDAL's last error, so that has to be cleared before each first attempt.
    void indexes() {
        for (auto &entry : layers_) {
            Layer &l = entry.second;
            if (!l.layer) continue;
            char h[16];
            // The hash is cut to 32 bits, at most eight hex digits, so an index name has at most
            // 16 characters and keeps well within the limit of 63. Each layer needs its own name,
            // because PostgreSQL keeps the index names of a schema in one namespace.
            std::snprintf(h, sizeof h, "%zx", std::hash<std::string>()(l.name) & 0xffffffffu);
            const std::string index = std::string("yox_tid_") + h;
            const std::string sql = "CREATE UNIQUE INDEX " + sqlName(index) + " ON " +
                                    sqlName(l.name) + " (" + sqlName(kTid) + ")";
            GdalMessages::reset();
            CPLErrorReset();
            // Hides the failure of the first attempt, which is expected when TIDs repeat. The
            // second attempt runs under the normal handler again, so its failure is issued as an
            // error.
            CPLPushErrorHandler(CPLQuietErrorHandler);
            ds_->ReleaseResultSet(ds_->ExecuteSQL(sql.c_str(), nullptr, nullptr));
            CPLPopErrorHandler();
            if (CPLGetLastErrorType() == CE_Failure) {
                CPLErrorReset();
                // TIDs repeat across the baskets of an XTF 2.2 file: unique per basket.
                ds_->ReleaseResultSet(ds_->ExecuteSQL(
                    ("CREATE UNIQUE INDEX " + sqlName(index) + " ON " + sqlName(l.name) + " (" +
                     sqlName(kTid) + ", " + sqlName(kBid) + ")")
                        .c_str(),
                    nullptr, nullptr));
            }
        }
    }

    // Creates a bookkeeping table without geometry, with the same options as the object layers so
    // that its names stay as given. Null means the driver refused the table.
    OGRLayer *table(const char *name,
                    const std::vector<std::pair<const char *, OGRFieldType>> &fields) {
        CPLStringList options;
        if (driverName_ == "PostgreSQL") {
            options.SetNameValue("LAUNDER", "NO");
            if (options_.overwrite) options.SetNameValue("OVERWRITE", "YES");
        }
        if (driverName_ == "GPKG") options.SetNameValue("ASPATIAL_VARIANT", "GPKG_ATTRIBUTES");
        OGRLayer *t = ds_->CreateLayer(name, nullptr, wkbNone, options.List());
        if (!t) return nullptr;
        for (const auto &fd : fields) {
            OGRFieldDefn defn(fd.first, fd.second);
            t->CreateField(&defn);
        }
        return t;
    }

    // A row that fails marks the export as failed, but the remaining rows are still tried.
    void put(OGRLayer &table, OGRFeature *f) {
        if (table.CreateFeature(f) != OGRERR_NONE) failed_ = true;
    }

    // Runs after all objects, as the feature counts and the lists of layers and baskets are
    // complete only then. It uses a transaction of its own, the one for the objects being closed
    // already.
    void metadata() {
        inTransaction_ = ds_->StartTransaction() == OGRERR_NONE;
        OGRLayer *layers = table(
            kLayersTable, {{"layer", OFTString}, {"class", OFTString}, {"features", OFTInteger64}});
        OGRLayer *columns = table(kColumnsTable, {{"layer", OFTString},
                                                  {"column", OFTString},
                                                  {"attribute", OFTString},
                                                  {"kind", OFTString},
                                                  {"target_class", OFTString},
                                                  {"target_layer", OFTString}});
        OGRLayer *baskets = table(kBasketsTable, {{"seq", OFTInteger64},
                                                  {"bid", OFTString},
                                                  {"topic", OFTString},
                                                  {"consistency", OFTInteger},
                                                  {"kind", OFTInteger},
                                                  {"topics", OFTString},
                                                  {"startstate", OFTString},
                                                  {"endstate", OFTString}});
        OGRLayer *header = table(kHeaderTable, {{"key", OFTString}, {"value", OFTString}});
        if (!layers || !columns || !baskets || !header) {
            report("cannot write the tables yox_layers, yox_columns, yox_baskets and yox_header");
            failed_ = true;
            return;
        }
        for (const auto &entry : layers_) {
            const Layer &l = entry.second;
            // Classes that got no layer have no rows in the tables either.
            if (!l.layer) continue;
            OGRFeature f(layers->GetLayerDefn());
            f.SetField("layer", l.name.c_str());
            f.SetField("class", l.tag.c_str());
            f.SetField("features", static_cast<GIntBig>(l.features));
            put(*layers, &f);
            for (const Placed &p : l.placed) {
                const Element &e = *p.element;
                // Writes one row for a column. The target layer is worked out with the same
                // function and limit that name the layers, so it matches the real name even when
                // that layer was created later.
                auto row = [&](const std::string &column, const char *kind) {
                    OGRFeature c(columns->GetLayerDefn());
                    c.SetField("layer", l.name.c_str());
                    c.SetField("column", column.c_str());
                    c.SetField("attribute", e.name.c_str());
                    c.SetField("kind", kind);
                    if (e.column == Column::Reference) {
                        c.SetField("target_class", e.target.c_str());
                        c.SetField("target_layer",
                                   yox_gdal_layername(e.target.c_str(), maxNameBytes(driverName_)));
                    }
                    put(*columns, &c);
                };
                // A reference gives two rows with the same attribute and different kinds. For the
                // others the kind says how the column is encoded: as the layer geometry, WKT, JSON
                // or a plain value.
                if (e.column == Column::Reference) {
                    row(e.name, "reference");
                    row(e.name + "_bid", "reference_bid");
                } else if (p.layerGeometry) {
                    row(e.name, "geometry");
                } else if (e.column == Column::Coord || e.column == Column::Line ||
                           e.column == Column::Surface) {
                    row(e.name, "wkt");
                } else {
                    row(e.name, e.column == Column::Json ? "json" : "value");
                }
            }
        }
        for (const BasketRow &b : baskets_) {
            OGRFeature f(baskets->GetLayerDefn());
            f.SetField("seq", static_cast<GIntBig>(b.seq));
            f.SetField("bid", b.bid.c_str());
            f.SetField("topic", b.topic.c_str());
            f.SetField("consistency", b.consistency);
            f.SetField("kind", b.kind);
            // Empty texts are left out, so the column is null for them.
            if (!b.topics.empty()) f.SetField("topics", b.topics.c_str());
            if (!b.startState.empty()) f.SetField("startstate", b.startState.c_str());
            if (!b.endState.empty()) f.SetField("endstate", b.endState.c_str());
            put(*baskets, &f);
        }
        for (auto it = header_.begin(); it != header_.end(); ++it) {
            OGRFeature f(header->GetLayerDefn());
            f.SetField("key", it.key().c_str());
            // Texts are stored as they are; calling dump() on them would add quotes. Other values,
            // such as the list of models, are stored as JSON.
            f.SetField("value", it.value().is_string() ? it.value().get<std::string>().c_str()
                                                       : it.value().dump().c_str());
            put(*header, &f);
        }
        if (inTransaction_ && ds_->CommitTransaction() != OGRERR_NONE) failed_ = true;
        inTransaction_ = false;
    }

    // What a layer's column could not hold, counted: reported once each at the end.
    void noteLoss(const std::string &layer, const std::string &attr, const std::string &what,
                  long add = 1) {
        // Equal messages share one key, so a loss that recurs in thousands of objects becomes one
        // line with a count, such as "M.Land.Parcel.Area: ...: 3 values".
        const std::string key = (attr.empty() ? layer : layer + "." + attr) + ": " + what;
        auto it = losses_.find(key);
        if (it == losses_.end()) {
            // The map sorts its keys; this list remembers the order in which the losses first
            // appeared.
            lossOrder_.push_back(key);
            losses_[key] = add;
        } else {
            it->second += add;
        }
    }

    void reportLosses() {
        for (const std::string &key : lossOrder_) {
            const long n = losses_[key];
            // A count of 0 belongs to a note about a whole layer, so the text is printed without a
            // number.
            report(n > 0 ? key + ": " + std::to_string(n) + (n == 1 ? " value" : " values") : key);
        }
    }

    const ModelInfo &model_;
    std::string out_;
    const yox_gdal_options &options_;
    std::string driverName_;
    Dataset ds_;
    bool curves_ = true;
    bool inTransaction_ = false;
    long sinceCommit_ = 0;
    bool failed_ = false;
    bool headerDone_ = false;
    OGRSpatialReference userSrs_;
    bool haveUserSrs_ = false;
    std::map<int, std::unique_ptr<OGRSpatialReference>> srsById_;
    // Ordered by class tag, which is also the order of the rows in the layers table. Layer
    // pointers handed out rely on the elements not moving.
    std::map<std::string, Layer> layers_;
    std::vector<BasketRow> baskets_;
    json header_ = json::object();
    std::string bid_;
    long long seq_ = 0;
    std::map<std::string, long> losses_;
    std::vector<std::string> lossOrder_;
};

}  // namespace

}  // namespace yoxgdal

// The entry point for C callers: whatever is thrown inside is caught and reported here, and the
// result is then YOX_ERR_WRITE. A model is required, while null options stand for the defaults.
extern "C" int yox_gdal_export(const char *in, yox_basket model, const char *out,
                               const yox_gdal_options *options) {
    using namespace yoxgdal;
    try {
        if (!model) {
            report("yox_gdal_export: no model");
            return YOX_ERR_NOMODEL;
        }
        if (!in || !out) {
            report("yox_gdal_export: no input or no output named");
            return YOX_ERR_WRITE;
        }
        GDALAllRegister();
        // Declared before the exporter and so destroyed after it. Messages GDAL gives while the
        // dataset is being closed still reach the library.
        GdalMessages messages;
        // The exporter keeps a reference to the options, so these defaults must live as long as it
        // does.
        yox_gdal_options defaults{};
        ModelInfo info(model);
        Exporter exporter(info, out, options ? *options : defaults);
        return exporter.run(in);
    } catch (const std::bad_alloc &) {
        yoxgdal::report("out of memory while exporting");
    } catch (const std::exception &e) {
        yoxgdal::report(std::string("yox_gdal_export: ") + e.what());
    } catch (...) {
        yoxgdal::report("yox_gdal_export: unexpected failure");
    }
    return YOX_ERR_WRITE;
}
