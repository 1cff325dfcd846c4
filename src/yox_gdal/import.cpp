// yox_gdal_import: a dataset of yox_gdal_export (edited or not) back into a transfer file.
#include "dataset.h"
#include "geometry_ogr.h"
#include "handles.h"
#include "json_value.h"
#include "model_info.h"

#include <yox_gdal.h>

#include <ogrsf_frmts.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <queue>

namespace yoxgdal {

using nlohmann::json;

namespace {

using Feature = std::unique_ptr<OGRFeature, void (*)(OGRFeature *)>;
// Serves as the deleter of Feature: GDAL wants its features given back through DestroyFeature, so
// that the library that allocated the memory also frees it.
void destroyFeature(OGRFeature *f) { OGRFeature::DestroyFeature(f); }

// Where one model element is found in a layer. Inside the unnamed namespace this name hides the
// enum yoxgdal::Column, which is why Importer reaches the enum as Column_. An index of -1 means
// that there is no such field to read.
struct Column {
    // Points into the ModelInfo, which must outlive the sources.
    const Element *element;
    int field = -1;     // the attribute field, -1: the layer geometry
    int bidField = -1;  // references: the target's BID
    int geomField = -1;
};

// One layer being read, feature by feature in the order it was written.
struct Source {
    OGRLayer *layer = nullptr;
    std::string tag;
    const ClassInfo *info = nullptr;
    std::vector<Column> columns;
    // Each stays at -1 when the layer lacks the column: build then sets no TID or takes no extra
    // values, and next puts the features at the end.
    int tidField = -1, seqField = -1, extraField = -1;
    Feature current{nullptr, destroyFeature};
    long long seq = LLONG_MAX;

    // Loads the next feature and its place in the transfer. A feature without a sequence number,
    // such as one added in an editor, gets LLONG_MAX and so sorts after the numbered ones. At the
    // end of the layer current is null and the source must not go back into the queue.
    bool next() {
        current.reset(layer->GetNextFeature());
        if (!current) return false;
        seq = seqField >= 0 && current->IsFieldSetAndNotNull(seqField)
                  ? current->GetFieldAsInteger64(seqField)
                  : LLONG_MAX;
        return true;
    }
};

// A missing column, an unset field and a null all give an empty text, so callers can't tell them
// apart.
std::string field(OGRFeature &f, const char *name) {
    const int i = f.GetFieldIndex(name);
    return i >= 0 && f.IsFieldSetAndNotNull(i) ? f.GetFieldAsString(i) : "";
}

// Merges the layers back into one stream of objects. run reads the baskets, opens a Source per
// layer, makes the header record and then opens the writer. From there a queue of sources yields
// the feature with the lowest seq, build turns it into an object, and startBasket is called in
// between when a basket's own seq is reached. Values that don't fit the model are reported and
// left out while the import goes on.
class Importer {
public:
    Importer(const ModelInfo &model, yox_basket modelBasket, const std::string &in,
             const std::string &out)
        : model_(model), modelBasket_(modelBasket), in_(in), out_(out) {}

    // Gives YOX_ERR_READ when the dataset, its three yox tables or a listed layer can't be found,
    // and YOX_ERR_WRITE when the header, the writer or the scratch record can't be made or closing
    // the writer fails.
    int run() {
        // PostgreSQL lists the tables without geometry only when asked to.
        const char *const openOptions[] = {"LIST_ALL_TABLES=YES", nullptr};
        const bool pg = in_.compare(0, 3, "PG:") == 0;
        ds_.reset(GDALDataset::Open(in_.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr,
                                    pg ? openOptions : nullptr));
        if (!ds_) {
            report("cannot open '" + in_ + "' as a GDAL dataset");
            return YOX_ERR_READ;
        }
        OGRLayer *layers = ds_->GetLayerByName(kLayersTable);
        OGRLayer *baskets = ds_->GetLayerByName(kBasketsTable);
        OGRLayer *header = ds_->GetLayerByName(kHeaderTable);
        if (!layers || !baskets || !header) {
            report("'" + in_ +
                   "' has no tables yox_layers, yox_baskets and yox_header: not written by yox "
                   "export");
            return YOX_ERR_READ;
        }
        readBaskets(*baskets);
        // Comes before the writer is opened, so a missing layer ends the import with no output
        // begun.
        if (!openSources(*layers)) return YOX_ERR_READ;
        File head(headerRecord(*header));
        if (!head) return YOX_ERR_WRITE;
        Writer writer(yox_writeropenhead(out_.c_str(), modelBasket_, head.get()));
        if (!writer) return YOX_ERR_WRITE;
        // A record whose attribute holds the object being built, replaced by the next one.
        File scratchFile(yox_open(scratchName().c_str(), YOX_OPEN_ALLOW_MISSING, nullptr));
        Basket scratchBasket(scratchFile ? yox_newbasket(scratchFile.get()) : nullptr);
        Object holder(scratchBasket ? yox_newobject(scratchBasket.get(), "yox.Holder", nullptr)
                                    : nullptr);
        if (!holder) return YOX_ERR_WRITE;

        // A priority_queue puts the greatest element on top; the reversed comparison makes that
        // the source with the lowest seq.
        auto later = [](const Source *a, const Source *b) { return a->seq > b->seq; };
        std::priority_queue<Source *, std::vector<Source *>, decltype(later)> queue(later);
        for (Source &s : sources_)
            if (s.next()) queue.push(&s);
        std::size_t nextBasket = 0;
        while (!queue.empty()) {
            // The source leaves the queue before next changes its seq. Changing the sort key of a
            // queued source would break the heap order.
            Source *s = queue.top();
            queue.pop();
            // Starts the baskets due before this object; several can be due at once, and empty
            // ones are not lost. With baskets at seq 1 and 50, an object at 49 still goes into the
            // first, and one at 50 opens the second. The first basket is started whatever its seq,
            // since an object needs a basket around it. Objects at LLONG_MAX end up in the last
            // basket.
            while (nextBasket < baskets_.size() &&
                   (nextBasket == 0 || baskets_[nextBasket].seq <= s->seq))
                startBasket(writer.get(), baskets_[nextBasket++]);
            Object o(yox_changeattrobj(holder.get(), "object", 0, s->tag.c_str()));
            build(*s, *s->current, o.get());
            yox_writerobject(writer.get(), o.get());
            ++objects_;
            if (s->next()) queue.push(s);
        }
        while (nextBasket < baskets_.size()) startBasket(writer.get(), baskets_[nextBasket++]);
        // release gives up ownership before the explicit close, so the writer isn't closed a
        // second time on leaving, and the result of the close can be returned.
        return yox_writerclose(writer.release()) == YOX_OK ? YOX_OK : YOX_ERR_WRITE;
    }

private:
    // Makes a file name for the in-memory records. If no temporary name is to be had, the fallback
    // is a path that isn't expected to exist. The name from yox_gettmpnam is freed here after it
    // has been copied.
    static std::string scratchName() {
        char *name = yox_gettmpnam();
        std::string s = name ? name : "/nonexistent/yox-scratch";
        std::free(name);
        return s;
    }

    void readBaskets(OGRLayer &t) {
        t.ResetReading();
        while (OGRFeature *raw = t.GetNextFeature()) {
            Feature f(raw, destroyFeature);
            BasketRow b;
            b.seq = f->GetFieldAsInteger64("seq");
            b.bid = field(*f, "bid");
            b.topic = field(*f, "topic");
            b.topics = field(*f, "topics");
            b.startState = field(*f, "startstate");
            b.endState = field(*f, "endstate");
            b.consistency = f->GetFieldAsInteger("consistency");
            b.kind = f->GetFieldAsInteger("kind");
            baskets_.push_back(b);
        }
        // run walks the baskets once, front to back, and so needs them by ascending seq; the table
        // may give its rows in another order. Rows with equal seq keep their table order.
        std::stable_sort(baskets_.begin(), baskets_.end(),
                         [](const BasketRow &a, const BasketRow &b) { return a.seq < b.seq; });
    }

    // The writer takes a basket's properties from a basket object, so one is built in a scratch
    // file, handed over and dropped on return. Optional texts that are empty are not set.
    void startBasket(yox_writer w, const BasketRow &row) {
        File f(yox_open(scratchName().c_str(), YOX_OPEN_ALLOW_MISSING, nullptr));
        Basket b(f ? yox_newbasket(f.get()) : nullptr);
        if (!b) return;
        yox_setbaskettag(b.get(), row.topic.c_str());
        yox_setbasketoid(b.get(), row.bid.empty() ? nullptr : row.bid.c_str());
        yox_setbasketconsistency(b.get(), row.consistency);
        yox_setbasketkind(b.get(), row.kind);
        if (!row.topics.empty()) yox_setbaskettopics(b.get(), row.topics.c_str());
        if (!row.startState.empty()) yox_setbasketstartstate(b.get(), row.startState.c_str());
        if (!row.endState.empty()) yox_setbasketendstate(b.get(), row.endState.c_str());
        yox_writerbasketof(w, b.get());
    }

    // Turns the key and value rows into a head record. The caller owns the result, which is null
    // when the scratch file can't be opened.
    yox_file headerRecord(OGRLayer &t) {
        std::map<std::string, std::string> values;
        t.ResetReading();
        while (OGRFeature *raw = t.GetNextFeature()) {
            Feature f(raw, destroyFeature);
            // If a key occurs twice, the later row wins.
            values[field(*f, "key")] = field(*f, "value");
        }
        yox_file head = yox_open(scratchName().c_str(), YOX_OPEN_ALLOW_MISSING, nullptr);
        if (!head) return nullptr;
        const std::string format = values["format"].empty() ? "2.2" : values["format"];
        yox_setheadversion(head, format.c_str());
        // count tells a missing key from an empty value: a row with an empty sender still sets the
        // sender, while no row leaves it unset.
        if (values.count("sender")) yox_setheadsender(head, values["sender"].c_str());
        if (values.count("comment")) yox_setheadcomment(head, values["comment"].c_str());
        if (values.count("alias")) yox_setheadalias(head, values["alias"].c_str());
        if (values.count("oidspaces")) yox_setheadoidspaces(head, values["oidspaces"].c_str());
        // Parsing without exceptions gives a discarded value for malformed text. That is not an
        // array, so the header then simply gets no models.
        json models =
            json::parse(values["models"].empty() ? "[]" : values["models"], nullptr, false);
        if (models.is_array())
            for (const json &m : models) {
                if (!m.is_object() || !m.contains("name")) continue;
                auto get = [&](const char *k) -> std::string {
                    return m.contains(k) && m[k].is_string() ? m[k].get<std::string>()
                                                             : std::string();
                };
                // The texts are held in locals because the pointers passed below must stay valid
                // during the call. A version or uri absent from the JSON is passed as null, one
                // that is present but not a string as an empty text.
                const std::string name = get("name"), version = get("version"), uri = get("uri");
                yox_addheadmodel(head, name.c_str(),
                                 m.contains("version") ? version.c_str() : nullptr,
                                 m.contains("uri") ? uri.c_str() : nullptr);
            }
        return head;
    }

    // Prepares a Source for each row of the layers table and resolves the field indexes once, so
    // that reading a feature needs no lookup by name.
    bool openSources(OGRLayer &t) {
        t.ResetReading();
        std::vector<std::pair<std::string, std::string>> rows;
        while (OGRFeature *raw = t.GetNextFeature()) {
            Feature f(raw, destroyFeature);
            rows.emplace_back(field(*f, "layer"), field(*f, "class"));
        }
        sources_.reserve(rows.size());
        for (const auto &row : rows) {
            OGRLayer *layer = layerNamed(row.first);
            if (!layer) {
                report("'" + in_ + "' has no layer " + row.first + " (of the class " + row.second +
                       ")");
                return false;
            }
            sources_.emplace_back();
            Source &s = sources_.back();
            s.layer = layer;
            s.tag = row.second;
            s.info = model_.find(row.second);
            // A class unknown to the model is reported but its layer is still read. Its objects
            // then carry just the TID and what the extra column holds, as there are no elements to
            // map.
            if (!s.info)
                report("the class " + row.second + " of the layer " + row.first +
                       " is not in the model");
            OGRFeatureDefn *defn = layer->GetLayerDefn();
            s.tidField = defn->GetFieldIndex(kTid);
            s.seqField = defn->GetFieldIndex(kSeq);
            s.extraField = defn->GetFieldIndex(kExtra);
            bool first = true;
            if (s.info)
                for (const Element &e : s.info->elements) {
                    Column c{&e};
                    c.field = defn->GetFieldIndex(e.name.c_str());
                    if (e.column == Column_::Reference)
                        c.bidField = defn->GetFieldIndex((e.name + "_bid").c_str());
                    const bool geometry = e.column == Column_::Coord || e.column == Column_::Line ||
                                          e.column == Column_::Surface;
                    // The first geometry element in model order takes the layer geometry, found by
                    // name or else as geometry field 0. For a point element followed by a surface
                    // element and a single unnamed geometry, the point gets geomField 0 and the
                    // surface is read as WKT from its attribute field. Without a geometry field
                    // the first one is read as WKT too.
                    if (geometry && first) {
                        first = false;
                        c.geomField = defn->GetGeomFieldIndex(e.name.c_str());
                        if (c.geomField < 0 && defn->GetGeomFieldCount() > 0) c.geomField = 0;
                        if (c.geomField >= 0) c.field = -1;
                    }
                    s.columns.push_back(c);
                }
            layer->ResetReading();
        }
        return true;
    }

    using Column_ = yoxgdal::Column;

    // The layer of that exact name: PostgreSQL's GetLayerByName would read the part before
    // a '.' as a schema.
    OGRLayer *layerNamed(const std::string &name) {
        for (OGRLayer *layer : ds_->GetLayers())
            if (name == layer->GetName()) return layer;
        // Reached when no name matches exactly; the driver's own lookup may still find the layer,
        // and null means that it doesn't exist.
        return ds_->GetLayerByName(name.c_str());
    }

    // Fills the object in three steps: TID, then the mapped columns, then the extra values. The
    // extra values come last because they replace what a column has set.
    void build(Source &s, OGRFeature &f, yox_object o) {
        if (s.tidField >= 0 && f.IsFieldSetAndNotNull(s.tidField))
            yox_setobjectoid(o, f.GetFieldAsString(s.tidField));
        for (const Column &c : s.columns) value(s, c, f, o);
        if (s.extraField < 0 || !f.IsFieldSetAndNotNull(s.extraField)) return;
        json extra = json::parse(f.GetFieldAsString(s.extraField), nullptr, false);
        if (!extra.is_object()) {
            report(s.layer->GetName() + std::string(", feature ") + std::to_string(f.GetFID()) +
                   ": yox_extra is not a JSON object: left out");
            return;
        }
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            const std::string &key = it.key();
            if (key == "@operation" && it->is_number_integer())
                yox_setobjectoperation(o, it->get<int>());
            else if (key == "@consistency" && it->is_number_integer())
                yox_setobjectconsistency(o, it->get<int>());
            else if (!key.empty() && key[0] != '@') {
                // Clears the value taken from the column first. addJsonValues accepts a text just
                // for an attribute that is still empty, so without this the extra text would be
                // refused and the column's would stay.
                yox_setattrundefined(o, key.c_str());
                if (!addJsonValues(o, key.c_str(), *it))
                    report(s.layer->GetName() + std::string(".") + key +
                           ": a value of yox_extra is not a value: left out");
            }
        }
    }

    // Reads one element from the layer geometry or from its attribute field. A null field or an
    // empty geometry leaves the attribute undefined without a report.
    void value(Source &s, const Column &c, OGRFeature &f, yox_object o) {
        const Element &e = *c.element;
        const char *name = e.name.c_str();
        if (c.geomField >= 0) {
            const OGRGeometry *g = f.GetGeomFieldRef(c.geomField);
            if (g && !g->IsEmpty() && !fromOgr(*g, e, o)) mismatch(s, e, g->getGeometryName());
            // Returns even when the geometry was empty or didn't fit; the attribute field is not
            // tried instead.
            return;
        }
        if (c.field < 0 || !f.IsFieldSetAndNotNull(c.field)) return;
        const int i = c.field;
        int y, m, d, h, mi, tz;
        float sec;
        switch (e.column) {
        case Column_::Boolean:
            yox_setattrvalue(o, name, f.GetFieldAsInteger(i) ? "true" : "false");
            break;
        case Column_::Integer:
            yox_setattrvalue(o, name, std::to_string(f.GetFieldAsInteger64(i)).c_str());
            break;
        case Column_::Real:
            yox_setattrvalue(o, name, formatNumber(f.GetFieldAsDouble(i), e.precision).c_str());
            break;
        case Column_::Date:
            // One call fills all the parts; the Date, DateTime and Time cases differ in which of
            // them they put into the text.
            f.GetFieldAsDateTime(i, &y, &m, &d, &h, &mi, &sec, &tz);
            yox_setattrvalue(o, name, dateText(y, m, d).c_str());
            break;
        case Column_::DateTime:
            f.GetFieldAsDateTime(i, &y, &m, &d, &h, &mi, &sec, &tz);
            yox_setattrvalue(o, name, (dateText(y, m, d) + "T" + timeText(h, mi, sec)).c_str());
            break;
        case Column_::Time:
            f.GetFieldAsDateTime(i, &y, &m, &d, &h, &mi, &sec, &tz);
            yox_setattrvalue(o, name, timeText(h, mi, sec).c_str());
            break;
        case Column_::Json: {
            json v = json::parse(f.GetFieldAsString(i), nullptr, false);
            // Malformed text yields a discarded value, which has to be caught before it is taken
            // for JSON content.
            if (v.is_discarded() || !addJsonValues(o, name, v))
                mismatch(s, e, "text that is not its JSON");
            break;
        }
        case Column_::Reference: {
            // A reference is an object value of its own, tagged REF, that holds the target's TID.
            // The BID is added when the layer has the column and the feature fills it.
            Object ref(yox_addattrobj(o, name, "REF"));
            yox_setobjectrefoid(ref.get(), f.GetFieldAsString(i));
            if (c.bidField >= 0 && f.IsFieldSetAndNotNull(c.bidField))
                yox_setobjectrefbid(ref.get(), f.GetFieldAsString(c.bidField));
            break;
        }
        case Column_::Coord:
        case Column_::Line:
        case Column_::Surface: {
            OGRGeometry *g = nullptr;
            const char *wkt = f.GetFieldAsString(i);
            if (OGRGeometryFactory::createFromWkt(wkt, nullptr, &g) != OGRERR_NONE || !g) {
                mismatch(s, e, "text that is not WKT");
                break;
            }
            // createFromWkt leaves the new geometry to the caller. held frees it at the end of the
            // case, after the message has used its name.
            std::unique_ptr<OGRGeometry> held(g);
            if (!g->IsEmpty() && !fromOgr(*g, e, o)) mismatch(s, e, g->getGeometryName());
            break;
        }
        case Column_::Text: yox_setattrvalue(o, name, f.GetFieldAsString(i)); break;
        }
    }

    // Words the report; the caller simply goes on. A point in a surface attribute gives
    // "Layer.Attribute: a POINT where the model has a SURFACE: left out".
    void mismatch(Source &s, const Element &e, const std::string &what) {
        report(s.layer->GetName() + std::string(".") + e.name + ": a " + what +
               " where the model has a " + e.typeKind + ": left out");
    }

    const ModelInfo &model_;
    yox_basket modelBasket_;
    std::string in_, out_;
    // Declared before sources_ because members are destroyed in reverse order: the features still
    // held there must go before the dataset that owns their layers.
    Dataset ds_;
    std::vector<BasketRow> baskets_;
    // The queue in run keeps pointers to these elements, so the vector must not grow or be
    // reordered once the merge has begun.
    std::vector<Source> sources_;
    long objects_ = 0;
};

}  // namespace

}  // namespace yoxgdal

// Entry point for C callers. Exceptions must not cross this boundary, so each one is turned into a
// report and YOX_ERR_WRITE.
extern "C" int yox_gdal_import(const char *in, yox_basket model, const char *out,
                               const yox_gdal_options *options) {
    using namespace yoxgdal;
    (void)options;
    try {
        if (!model) {
            report("yox_gdal_import: no model");
            return YOX_ERR_NOMODEL;
        }
        if (!in || !out) {
            report("yox_gdal_import: no input or no output named");
            return YOX_ERR_WRITE;
        }
        // The drivers have to be registered before run can open a dataset.
        GDALAllRegister();
        GdalMessages messages;
        ModelInfo info(model);
        Importer importer(info, model, in, out);
        return importer.run();
    } catch (const std::bad_alloc &) {
        // This handler stands before the one for std::exception, the base class, which would
        // otherwise take the exception first.
        yoxgdal::report("out of memory while importing");
    } catch (const std::exception &e) {
        yoxgdal::report(std::string("yox_gdal_import: ") + e.what());
    } catch (...) {
        yoxgdal::report("yox_gdal_import: unexpected failure");
    }
    return YOX_ERR_WRITE;
}
