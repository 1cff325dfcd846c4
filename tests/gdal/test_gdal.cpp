// yox_gdal: export to GeoPackage (read back through GDAL and through SQLite itself),
// GeoJSON, and the import back to a transfer file equal object by object.
#include "roundtrip_support.h"
#include "test_support.h"

#include <yox_gdal.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <sqlite3.h>

#include <cstdlib>
#include <map>
#include <memory>

using namespace yoxtest;

namespace {

// Runs exports and imports of yox_gdal on real transfer files and judges the results from outside,
// by reading the output with GDAL or plain SQLite and by comparing text descriptions of the
// transfer files. The Gdal fixture prepares the environment for the tests that compile models, and
// GdalCorpus adds the file parameter for the corpus runs. A typical test compiles the models,
// asserts that the handle is not null, exports, inspects the output, imports it again with the
// same model and compares. Each dataset that a test opens on a GeoPackage before editing or
// counting is closed before the import opens the same file. Layer naming needs no model or file
// and is tested without the fixture.
const std::string kCorpus = std::string(YOX_TEST_DATA) + "/corpus/";
// Has no trailing slash, unlike kCorpus: write kData + "/name" here, but kCorpus + "name" there.
const std::string kData = YOX_GDAL_TEST_DATA;

// The environment is shared by the whole process, so what SetUp changes in PATH has to be put back
// by TearDown, or later tests would run with it.
class Gdal : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        const char *old = std::getenv("PATH");
        // Copied into a string before setenv runs, because the pointer from getenv may no longer
        // be valid once the variable is changed. The library directory goes in front of the old
        // value, so its programs are found first.
        oldPath_ = old ? old : "";
        ::setenv("PATH", (std::string(YOX_QARV_DIR) + ":" + oldPath_).c_str(), 1);
        // GDAL finds no driver, neither for opening nor by name, until the drivers are registered.
        GDALAllRegister();
    }
    void TearDown() override {
        ::setenv("PATH", oldPath_.c_str(), 1);
        LibraryTest::TearDown();
    }

    // The pointers in argv point into the strings of models, which have to stay unchanged until
    // the call returns. The order of the list is passed on as it stands. Callers put the result in
    // a BasketRef and assert that its handle is not null before using it.
    static yox_basket compile(const std::vector<std::string> &models) {
        std::vector<const char *> argv;
        for (const std::string &m : models) argv.push_back(m.c_str());
        return yox_compileIli(static_cast<int>(argv.size()), argv.data());
    }

    // The number of objects of each class in a transfer file.
    static std::map<std::string, long> objectsPerClass(const std::string &path) {
        // A class gets an entry only when its first object is met, so classes without objects are
        // absent rather than zero. The comparison with the layers depends on this.
        std::map<std::string, long> counts;
        FileRef f(yox_open(path.c_str(), 0, nullptr));
        IterRef baskets(yox_iteratorbasket(f));
        while (yox_basket b = yox_nextbasket(baskets)) {
            IterRef objects(yox_iteratorobject(b));
            while (yox_object o = yox_nextobject(objects)) {
                ++counts[str(yox_getobjecttag(o))];
                // The loop gives back each object and each basket it fetched; the tag has been
                // turned into a string key before that.
                yox_releaseobject(o);
            }
            yox_releasebasket(b);
        }
        return counts;
    }

    // Both sides of a round trip go through this function, so equal text stands for equal content.
    // Anything that describe leaves out is not compared.
    static std::string describeFile(const std::string &path) {
        FileRef f(yox_open(path.c_str(), 0, nullptr));
        return describe(f);
    }

    // The first line where two descriptions differ, for the failure message.
    static std::string firstDifference(const std::string &a, const std::string &b) {
        // Index of the first differing character, or the length of the shorter text if that is a
        // prefix of the longer. For "x\nab" and "x\nac" it is 3.
        std::size_t i = 0;
        while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
        // Steps back to the start of the line that holds the difference. Starting at i - 1 matters
        // when the difference is itself a newline: the line before it is shown, not the empty
        // start of the next. In the example above the newline at 1 is found, so both excerpts
        // start at 2. Up to that point the texts are the same, so one offset serves both.
        std::size_t from = a.rfind('\n', i == 0 ? 0 : i - 1);
        from = from == std::string::npos ? 0 : from + 1;
        return "\n  original:  " + a.substr(from, 200) + "\n  round trip: " + b.substr(from, 200);
    }

    std::string oldPath_;
};

// Opens for reading only and closes at the end of the scope. A failed open leaves ds null, so
// tests assert on it before use. Layers taken from it belong to the dataset and must not be used
// after the scope ends.
struct GdalDataset {
    GDALDataset *ds;
    explicit GdalDataset(const std::string &name)
        : ds(GDALDataset::Open(name.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY)) {}
    ~GdalDataset() { GDALClose(ds); }
};

// One row of an SQL query on a GeoPackage through SQLite itself, columns joined by '|';
// the rows joined by '\n'.
std::string sqlite(const std::string &file, const std::string &sql) {
    // Errors come back as text instead of being thrown, so a query that fails shows its reason in
    // the failed comparison.
    sqlite3 *db = nullptr;
    std::string out;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails, and it has to be closed
        // too.
        sqlite3_close(db);
        return "cannot open";
    }
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            if (!out.empty()) out += "\n";
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                // The pointer holds only until the next step or finalize, so the text is copied at
                // once. An SQL null gives a null pointer and is written as NULL, which keeps it
                // apart from an empty text.
                const unsigned char *t = sqlite3_column_text(st, c);
                out += (c ? "|" : "") + std::string(t ? reinterpret_cast<const char *>(t) : "NULL");
            }
        }
    } else {
        // The message belongs to the connection and has to be copied before the close below.
        out = std::string("SQL error: ") + sqlite3_errmsg(db);
    }
    // After a failed prepare st is still null, and finalizing null does nothing.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// One corpus run: the transfer file and the models it needs, all relative to kCorpus. A model that
// builds on another is listed after it.
struct CorpusFile {
    const char *data;
    std::vector<std::string> models;
    // GoogleTest finds this function through the argument type and prints the file name for the
    // parameter; without it the report would show raw bytes.
    friend void PrintTo(const CorpusFile &f, std::ostream *os) { *os << f.data; }
};

class GdalCorpus : public Gdal, public ::testing::WithParamInterface<CorpusFile> {};

// Every corpus file: one layer per class with as many features as the file has objects of
// it, and XTF -> GeoPackage -> XTF gives back the same objects (identifiers, references,
// structures, geometry) in the same baskets and order.
TEST_P(GdalCorpus, GeoPackageHasALayerPerClassAndImportGivesBackTheSameObjects) {
    const std::string dir = tempDir("corpus");
    const std::string in = kCorpus + GetParam().data;
    std::vector<std::string> models;
    for (const std::string &m : GetParam().models) models.push_back(kCorpus + m);
    BasketRef model(compile(models));
    ASSERT_NE(model.h, nullptr);
    const std::string gpkg = dir + "/out.gpkg";
    // The braces set the options that are not named here to zero or null.
    yox_gdal_options options{};
    options.srs = "EPSG:2056";
    ASSERT_EQ(yox_gdal_export(in.c_str(), model, gpkg.c_str(), &options), YOX_OK);

    const std::map<std::string, long> expected = objectsPerClass(in);
    {
        GdalDataset ds(gpkg);
        ASSERT_NE(ds.ds, nullptr);
        std::map<std::string, long> found;
        for (OGRLayer *layer : ds.ds->GetLayers()) {
            const std::string name = layer->GetName();
            // The tables the export adds for its own bookkeeping, such as yox_layers, are no
            // classes. The comparison also works for names shorter than four characters, which
            // just don't match.
            if (name.compare(0, 4, "yox_") == 0) continue;
            found[name] = layer->GetFeatureCount();
        }
        // Compares names and counts in both directions: a missing layer fails, and so does an
        // extra one, even with 0 features, because expected holds no zero entries.
        EXPECT_EQ(found, expected);
    }
    const std::string back = dir + "/back.xtf";
    ASSERT_EQ(yox_gdal_import(gpkg.c_str(), model, back.c_str(), nullptr), YOX_OK);
    const std::string original = describeFile(in), roundTrip = describeFile(back);
    EXPECT_EQ(original, roundTrip) << firstDifference(original, roundTrip);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, GdalCorpus,
    ::testing::Values(CorpusFile{"grundstuecksbeschrieb.xtf", {"KS3-20060703.ili"}},
                      CorpusFile{"Obuc_Mutation_948_2014_07_17.xml", {"KS3-20060703.ili"}},
                      CorpusFile{"VOLLZUG_SO0200002401_1531_20180105113131.xml",
                                 {"KS3-20060703.ili"}},
                      CorpusFile{"NP_Example.xtf", {"NP_73_CH_de_ili2.ili"}},
                      CorpusFile{"RoadsExdm2ien.xml", {"RoadsExdm2ben.ili", "RoadsExdm2ien.ili"}},
                      CorpusFile{"TheCity_V1-beszel.xtf", {"TheCityAndTheCity_V1.ili"}}),
    [](const ::testing::TestParamInfo<CorpusFile> &i) {
        // GoogleTest accepts only letters, digits and underscores in these names, and they must be
        // unique within the suite. The name is cut at the first dot and the rest replaced:
        // "TheCity_V1-beszel.xtf" becomes "TheCity_V1_beszel". Two files that differ only after
        // the dot would collide.
        std::string n = i.param.data;
        n = n.substr(0, n.find('.'));
        for (char &c : n)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

// The arcs fixture in a GeoPackage, looked at with SQLite alone: curve geometry types, the
// SRID from the LV95 domain, the unique TID index, natural column types, the reference's
// target layer in yox_columns, and the values the columns cannot hold in yox_extra.
TEST_F(Gdal, GeoPackageThroughSqliteKeepsCurvesSridTypesAndReferences) {
    const std::string dir = tempDir("sqlite");
    BasketRef model(compile({kData + "/Arcs.ili"}));
    ASSERT_NE(model.h, nullptr);
    const std::string gpkg = dir + "/arcs.gpkg";
    ASSERT_EQ(yox_gdal_export((kData + "/arcs.xtf").c_str(), model, gpkg.c_str(), nullptr), YOX_OK);

    // The layer name contains dots, so SQL needs it in double quotes to read it as one table name.
    const std::string parcel = "\"Arcs.Shapes.Parcel\"";
    // Each query stands alone, with its rows in the form that sqlite() returns. Some belong
    // together: parcel 2 has NULL in Since because 2021-13-01 is no date, and a later query finds
    // that text in yox_extra. Only Outline is a registered geometry column; Border and Spot are
    // read as WKT text. The 33 characters taken from Border are just the length of "COMPOUNDCURVE
    // Z (CIRCULARSTRING Z", so that query checks the curve types and not the coordinates.
    struct Query {
        std::string sql, expected;
    } queries[] = {
        {"SELECT table_name, column_name, geometry_type_name, srs_id, z FROM gpkg_geometry_columns",
         "Arcs.Shapes.Parcel|Outline|CURVEPOLYGON|2056|0"},
        {"SELECT data_type FROM gpkg_contents WHERE table_name = 'Arcs.Shapes.Owner'",
         "attributes"},
        {"SELECT tid, bid, Name, Area, Count, Valid, Since, Owner, yox_seq FROM " + parcel +
             " ORDER BY tid",
         "1|B1|Round|12.5|7|1|2020-02-29|10|1\n2|B1|Odd|3.5|NULL|0|NULL|10|2"},
        {"SELECT name FROM pragma_table_info('Arcs.Shapes.Parcel') WHERE type = 'DATE' OR type = "
         "'BOOLEAN' "
         "OR type = 'INTEGER' OR type = 'REAL' ORDER BY cid",
         "fid\nArea\nCount\nValid\nSince\nyox_seq"},
        {"SELECT il.\"unique\", ii.name FROM pragma_index_list('Arcs.Shapes.Parcel') il, "
         "pragma_index_info(il.name) ii WHERE ii.name = 'tid'",
         "1|tid"},
        {"SELECT Notes FROM " + parcel + " WHERE tid = '1'",
         R"([{"@tag":"Arcs.Note","Text":"first"},{"@tag":"Arcs.Note","Text":"<second>"}])"},
        {"SELECT substr(Border, 1, 33), Spot FROM " + parcel + " WHERE tid = '1'",
         "COMPOUNDCURVE Z (CIRCULARSTRING Z|POINT (2600005 1200005)"},
        {"SELECT json_extract(yox_extra, '$.Since[0]'), json_extract(yox_extra, "
         "'$.Border[0].sequence.segment[1].R') FROM " +
             parcel + " WHERE tid = '2'",
         "2021-13-01|10.000"},
        {"SELECT Name FROM \"Arcs.Shapes.Owner\"", "Anna & Bö 🌳"},
        {"SELECT kind, target_class, target_layer FROM yox_columns WHERE column = 'Owner'",
         "reference|Arcs.Shapes.Owner|Arcs.Shapes.Owner"},
        {"SELECT layer, class, features FROM yox_layers ORDER BY layer",
         "Arcs.Shapes.Owner|Arcs.Shapes.Owner|1\nArcs.Shapes.Parcel|Arcs.Shapes.Parcel|2"},
        {"SELECT seq, bid, topic FROM yox_baskets", "0|B1|Arcs.Shapes"},
    };
    for (const Query &q : queries) EXPECT_EQ(sqlite(gpkg, q.sql), q.expected) << q.sql;

    // The geometry as GDAL reads it: the arc is a CircularString of the ARC's points.
    GdalDataset ds(gpkg);
    ASSERT_NE(ds.ds, nullptr);
    OGRLayer *layer = ds.ds->GetLayerByName("Arcs.Shapes.Parcel");
    ASSERT_NE(layer, nullptr);
    // GetNextFeature hands the feature over to the caller, unlike GetLayerByName, whose layer
    // stays with the dataset.
    std::unique_ptr<OGRFeature> f(layer->GetNextFeature());
    ASSERT_NE(f, nullptr);
    char *wkt = nullptr;
    ASSERT_EQ(f->GetGeometryRef()->exportToWkt(&wkt, wkbVariantIso), OGRERR_NONE);
    // The outer ring keeps its straight parts and its arc as separate members, each starting where
    // the last one ended: the arc runs from (2600010 1200000) through (2600012 1200005) to
    // (2600010 1200010). The inner ring has no arc and stays a plain list of points.
    EXPECT_STREQ(
        wkt,
        "CURVEPOLYGON (COMPOUNDCURVE ((2600000 1200000,2600010 1200000),CIRCULARSTRING "
        "(2600010 1200000,2600012 1200005,2600010 1200010),(2600010 1200010,2600000 1200000)),"
        "(2600002 1200002,2600004 1200002,2600003 1200004,2600002 1200002))");
    // GDAL allocated the text, so it has to be freed with GDAL's own function.
    CPLFree(wkt);

    // What the columns cannot hold is said, with a count.
    const std::vector<std::string> messages = errors->messages();
    // The whole message has to match, including the count at its end, so a change of wording in
    // the library needs a change here.
    for (const char *m :
         {"Arcs.Shapes.Parcel.Since: a text that is no DATE value: kept in yox_extra: 1 value",
          "Arcs.Shapes.Parcel.Border: the radius R of arcs not kept in the geometry (kept in "
          "yox_extra): 1 value"})
        EXPECT_NE(std::find(messages.begin(), messages.end(), m), messages.end()) << m;

    // And everything comes back.
    const std::string back = dir + "/back.xtf";
    ASSERT_EQ(yox_gdal_import(gpkg.c_str(), model, back.c_str(), nullptr), YOX_OK);
    const std::string original = describeFile(kData + "/arcs.xtf"), roundTrip = describeFile(back);
    EXPECT_EQ(original, roundTrip) << firstDifference(original, roundTrip);
}

// Edited in a GIS: a changed value, a new feature (without yox_seq) and a deleted one come
// back as such.
TEST_F(Gdal, EditsInTheGeoPackageComeBack) {
    const std::string dir = tempDir("edits");
    BasketRef model(compile({kData + "/Arcs.ili"}));
    ASSERT_NE(model.h, nullptr);
    const std::string gpkg = dir + "/arcs.gpkg";
    ASSERT_EQ(yox_gdal_export((kData + "/arcs.xtf").c_str(), model, gpkg.c_str(), nullptr), YOX_OK);
    {
        // Opened directly because GdalDataset is read-only, which also means that it has to be
        // closed by hand.
        GDALDataset *ds = GDALDataset::Open(gpkg.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE);
        ASSERT_NE(ds, nullptr);
        OGRLayer *owners = ds->GetLayerByName("Arcs.Shapes.Owner");
        OGRLayer *parcels = ds->GetLayerByName("Arcs.Shapes.Parcel");
        ASSERT_TRUE(owners && parcels);
        std::unique_ptr<OGRFeature> owner(owners->GetNextFeature());
        owner->SetField("Name", "Anna Muster");
        EXPECT_EQ(owners->SetFeature(owner.get()), OGRERR_NONE);
        // Sets neither bid nor yox_seq, as a feature drawn by a user would. The import has to find
        // a basket and a place for it by itself.
        OGRFeature added(owners->GetLayerDefn());
        added.SetField("tid", "11");
        added.SetField("Name", "Ben");
        EXPECT_EQ(owners->CreateFeature(&added), OGRERR_NONE);
        // Narrows the layer to parcel 2, so the next feature read is the one to delete. Deletion
        // goes by GDAL's feature id, not by the tid.
        parcels->SetAttributeFilter("tid = '2'");
        std::unique_ptr<OGRFeature> odd(parcels->GetNextFeature());
        ASSERT_NE(odd, nullptr);
        EXPECT_EQ(parcels->DeleteFeature(odd->GetFID()), OGRERR_NONE);
        // Closing writes pending changes to the file; the import below opens it anew and would
        // otherwise risk missing them.
        GDALClose(ds);
    }
    const std::string back = dir + "/back.xtf";
    ASSERT_EQ(yox_gdal_import(gpkg.c_str(), model, back.c_str(), nullptr), YOX_OK);
    FileRef f(yox_open(back.c_str(), 0, nullptr));
    BasketRef basket(yox_getbasket(f, "B1"));
    ASSERT_NE(basket.h, nullptr);
    std::vector<std::string> objects;
    IterRef it(yox_iteratorobject(basket));
    while (yox_object o = yox_nextobject(it)) {
        objects.push_back(str(yox_getobjectoid(o)) + " " + str(yox_getattrvalue(o, "Name")));
        yox_releaseobject(o);
    }
    // The order counts too. The numbered objects keep their order across layers, owner 10 before
    // parcel 1, and the new owner 11 without a number comes last although it shares a layer with
    // 10. Parcel 2 is gone.
    EXPECT_EQ(objects, (std::vector<std::string>{"10 Anna Muster", "1 Round", "11 Ben"}));
}

// GeoJSON holds no curves: arcs are stroked, and the export says so.
TEST_F(Gdal, GeoJsonGetsStrokedArcsAndSaysSo) {
    const std::string dir = tempDir("geojson");
    BasketRef model(compile({kData + "/Arcs.ili"}));
    ASSERT_NE(model.h, nullptr);
    // GeoJSON holds one layer: a file with one class.
    const std::string in = dir + "/one.xtf";
    std::string xtf = readFile(kData + "/arcs.xtf");
    const std::size_t owner = xtf.find("<Arcs.Shapes.Owner");
    // The 20 is the length of "</Arcs.Shapes.Owner>", so the closing tag goes as well. The fixture
    // has a single owner, so one cut leaves only parcels. They still refer to the removed owner
    // 10, and the export is expected to succeed all the same.
    xtf.erase(owner, xtf.find("</Arcs.Shapes.Owner>") + 20 - owner);
    writeFile(in, xtf);
    const std::string out = dir + "/out.geojson";
    yox_gdal_options options{};
    options.format = "GeoJSON";
    EXPECT_EQ(yox_gdal_export(in.c_str(), model, out.c_str(), &options), YOX_OK);
    const std::vector<std::string> messages = errors->messages();
    EXPECT_NE(
        std::find(
            messages.begin(), messages.end(),
            "Arcs.Shapes.Parcel.Outline: arcs stroked to straight segments, the format holds no "
            "curves (kept in yox_extra): 1 value"),
        messages.end());
    GdalDataset ds(out);
    ASSERT_NE(ds.ds, nullptr);
    OGRLayer *layer = ds.ds->GetLayer(0);
    ASSERT_NE(layer, nullptr);
    std::unique_ptr<OGRFeature> f(layer->GetNextFeature());
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->GetGeometryRef(), nullptr);
    // wkbFlatten drops the Z and M marks, so the check holds for a polygon of any dimension. It
    // also covers the next line, where toPolygon is right only for a real polygon.
    EXPECT_EQ(wkbFlatten(f->GetGeometryRef()->getGeometryType()), wkbPolygon);
    // Joining the corner points and the middle of the arc with straight lines would give a closed
    // ring of 5 points. More than 10 shows that the arc was really approximated.
    EXPECT_GT(f->GetGeometryRef()->toPolygon()->getExteriorRing()->getNumPoints(), 10);
}

// Refusals: each is reported and gives its result code; nothing throws.
TEST_F(Gdal, RefusalsAreReportedWithTheirCodes) {
    const std::string dir = tempDir("refusals");
    BasketRef model(compile({kData + "/Arcs.ili"}));
    ASSERT_NE(model.h, nullptr);
    const std::string xtf = kData + "/arcs.xtf";
    const std::string existing = dir + "/existing.gpkg";
    // Serves as the output that must not be overwritten and as the input that GDAL can't open.
    writeFile(existing, "not a geopackage");
    yox_gdal_options unknownSrs{};
    unknownSrs.srs = "EPSG:999999";
    yox_gdal_options unknownDriver{};
    unknownDriver.format = "NoSuchDriver";
    // The calls are stored as lambdas that capture by reference and run only in the loop below, so
    // the paths, options and model they use have to live until then.
    struct Case {
        const char *what;
        int result;
        std::string message;
        std::function<int()> call;
    } cases[] = {
        {"no model", YOX_ERR_NOMODEL, "yox_gdal_export: no model",
         [&] { return yox_gdal_export(xtf.c_str(), nullptr, (dir + "/a.gpkg").c_str(), nullptr); }},
        {"missing input", YOX_ERR_READ, "File '" + dir + "/missing.xtf' doesn't exist",
         [&] {
             return yox_gdal_export((dir + "/missing.xtf").c_str(), model,
                                    (dir + "/b.gpkg").c_str(), nullptr);
         }},
        {"unknown driver", YOX_ERR_WRITE, "GDAL has no driver 'NoSuchDriver'",
         [&] {
             return yox_gdal_export(xtf.c_str(), model, (dir + "/c.gpkg").c_str(), &unknownDriver);
         }},
        {"unknown coordinate reference system", YOX_ERR_WRITE,
         "the coordinate reference system 'EPSG:999999' is not known",
         [&] {
             return yox_gdal_export(xtf.c_str(), model, (dir + "/e.gpkg").c_str(), &unknownSrs);
         }},
        {"existing output", YOX_ERR_WRITE, "'" + existing + "' exists; not overwritten",
         [&] { return yox_gdal_export(xtf.c_str(), model, existing.c_str(), nullptr); }},
        {"import of a foreign file", YOX_ERR_READ,
         "cannot open '" + existing + "' as a GDAL dataset",
         [&] {
             return yox_gdal_import(existing.c_str(), model, (dir + "/d.xtf").c_str(), nullptr);
         }},
        {"import without output", YOX_ERR_WRITE, "yox_gdal_import: no input or no output named",
         [&] { return yox_gdal_import(existing.c_str(), model, nullptr, nullptr); }},
    };
    for (Case &c : cases) {
        // Without this, a message left by an earlier case could satisfy a later one.
        errors->clear();
        EXPECT_EQ(c.call(), c.result) << c.what;
        const std::vector<std::string> m = errors->messages();
        // The expected message may be one of several. On failure the first one reported is shown,
        // if there is one.
        EXPECT_NE(std::find(m.begin(), m.end(), c.message), m.end())
            << c.what << ": " << (m.empty() ? "" : m[0]);
    }
    // A matching result code alone would not show that the existing file was left untouched.
    EXPECT_EQ(readFile(existing), "not a geopackage");

    // A file that breaks off: reported, and no half-written GeoPackage is left.
    const std::string broken = dir + "/broken.xtf";
    const std::string whole = readFile(xtf);
    // Cuts the text just before the second parcel, so complete objects come first and the closing
    // tags are missing. The export therefore fails after it has had objects to read, not at the
    // start. If the marker were ever renamed in the fixture, find would give npos, the whole file
    // would be written and the expected error would not come.
    writeFile(broken, whole.substr(0, whole.find("<Arcs.Shapes.Parcel TID=\"x2\"")));
    errors->clear();
    EXPECT_EQ(yox_gdal_export(broken.c_str(), model, (dir + "/broken.gpkg").c_str(), nullptr),
              YOX_ERR_READ);
    const std::vector<std::string> m = errors->messages();
    EXPECT_NE(std::find(m.begin(), m.end(),
                        "'" + broken + "' was not read in full; '" + dir +
                            "/broken.gpkg' was not written"),
              m.end());
    EXPECT_FALSE(yox_fileexists((dir + "/broken.gpkg").c_str()));
    // These are the outputs of the refused exports above; each refusal has to leave nothing behind
    // under its target name.
    for (const char *left : {"/a.gpkg", "/b.gpkg", "/c.gpkg", "/e.gpkg"})
        EXPECT_FALSE(yox_fileexists((dir + left).c_str())) << left;
}

// Names longer than a format allows: a hash of the whole name and the tail that fits.
TEST(GdalLayerName, LongNamesGetAHashAndTheirTail) {
    // A max of 0 means no limit. "M.T.C" has 5 characters and stays as it is at a limit of 5,
    // while "Model.Topic.Class" has 17 and is one too long for 16.
    struct Case {
        const char *name;
        int max;
        std::string expected;
    } cases[] = {
        {"M.T.C", 0, "M.T.C"},
        {"M.T.C", 5, "M.T.C"},
        {"Model.Topic.Class", 16, "h"},  // checked by its form below
    };
    for (const Case &c : cases) {
        const std::string got = yox_gdal_layername(c.name, c.max);
        // Here "h" is a marker and not the full expected name: the shortened name has to fit,
        // start with h and still end in the class name.
        if (c.expected == "h") {
            EXPECT_LE(got.size(), static_cast<std::size_t>(c.max)) << got;
            EXPECT_EQ(got.substr(0, 1), "h") << got;
            EXPECT_EQ(got.substr(got.size() - 5), "Class") << got;
        } else {
            EXPECT_EQ(got, c.expected);
        }
    }
    // The parts that fit exactly are kept whole.
    const std::string exact = yox_gdal_layername("ABCDEFGHIJKLMNOP.CD.EF", 15);
    EXPECT_EQ(exact.substr(exact.size() - 6), "_CD.EF") << exact;
    EXPECT_EQ(exact.size(), 15u) << exact;
    // Both names end in the same class of 32 characters and differ only in the topic, so a name
    // cut down to its tail alone would be the same for both.
    const std::string a =
        yox_gdal_layername("Nutzungsplanung.Nutzungsplanung.Grundnutzung_Zonenflaeche_Typ_Kt", 40);
    const std::string b = yox_gdal_layername(
        "Nutzungsplanung.Rechtsvorschriften.Grundnutzung_Zonenflaeche_Typ_Kt", 40);
    EXPECT_LE(a.size(), 40u);
    EXPECT_NE(a, b) << "two classes of the same name in different topics must not share a layer";
    // A null name gives null back, so the result must not be put in a std::string unless the name
    // is known to be set.
    EXPECT_EQ(yox_gdal_layername(nullptr, 10), nullptr);
}

}  // namespace
