// Geometry values as numbers and WKB: yox_getcoord, yox_getwkb (arcs kept and stroked),
// yox_newgeometry and the setters. The WKB the library writes is read back here by a
// small decoder of the test's own, and WKB the test builds byte by byte is read by the
// library, so that neither direction checks itself.
#include "test_support.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace yoxtest;

namespace {

using Bytes = std::vector<unsigned char>;

constexpr double PI = 3.14159265358979323846;

// Without a precision, to_chars gives the shortest text that reads back as the same double, so
// comparing texts compares the numbers exactly. It picks the shorter of plain and exponent form:
// 1200000.125 stays as it is, but 100000 becomes "1e+05", which matters when writing an expected
// string. The longest such text is far below 64 characters.
std::string num(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// ---------------------------------------------------------------------------------------
// The test's WKB decoder: ISO WKB, either byte order, as text naming every nested type:
// "CURVEPOLYGON(COMPOUNDCURVE(CIRCULARSTRING(0 0,1 1,2 0),LINESTRING(2 0,0 0)))". A
// Polygon's rings are "(...)". Also collects the points of point lists.
class Decoder {
public:
    explicit Decoder(Bytes b) : b_(std::move(b)) {}
    // Reads one geometry with its header and calls itself for nested ones, which carry headers of
    // their own. The read position and the byte order are members, so a call continues where the
    // last one stopped and each header sets the order for what comes after it.
    std::string geometry() {
        // Reading goes through at(), so bytes that end too early throw std::out_of_range and fail
        // the test instead of being read past the end.
        const unsigned char order = b_.at(p_++);
        big_ = order == 0;
        const std::uint32_t code = u32();
        // ISO WKB adds 1000 to the type for Z: 1003 splits into Z and type 3, a polygon with
        // heights. The flag bits of the extended form are not understood here, so output using
        // them would show up as "?" or a wrong name.
        const bool z = code / 1000 == 1;
        const std::uint32_t type = code % 1000;
        // Indexed by the type number. The empty entries at 0, 4 and 7 keep the later names at
        // their places; the range check below guards the table against numbers from 13 on.
        static const char *names[] = {"",
                                      "POINT",
                                      "LINESTRING",
                                      "POLYGON",
                                      "",
                                      "MULTILINESTRING",
                                      "MULTIPOLYGON",
                                      "",
                                      "CIRCULARSTRING",
                                      "COMPOUNDCURVE",
                                      "CURVEPOLYGON",
                                      "MULTICURVE",
                                      "MULTISURFACE"};
        std::string s = std::string(type < 13 ? names[type] : "?") + (z ? " Z" : "") + "(";
        if (type == 1) {
            s += point(z);
        } else if (type == 2 || type == 8) {
            // Line strings and circular strings have the same layout, a count and then bare
            // points; only the type tells whether every second point is an arc point.
            s += points(z);
        } else if (type == 3) {
            // The rings of a polygon have no header, just a count and points, which is why they
            // are read here and not by a nested geometry() call.
            const std::uint32_t n = u32();
            for (std::uint32_t i = 0; i < n; ++i) s += (i ? ",(" : "(") + points(z) + ")";
        } else {
            // The remaining types are a count followed by complete geometries. This includes the
            // rings of a curve polygon, so they are described with their type, unlike the bare
            // "(...)" of a polygon's rings.
            const std::uint32_t n = u32();
            for (std::uint32_t i = 0; i < n; ++i) s += (i ? "," : "") + geometry();
        }
        return s + ")";
    }
    // To be asked after geometry(): false then means that bytes follow the value.
    bool atEnd() const { return p_ == b_.size(); }
    std::vector<std::vector<double>> pts;  // every point, in order

private:
    Bytes b_;
    std::size_t p_ = 0;
    bool big_ = false;
    // Puts n bytes together into a number. In big-endian order the first byte goes to the top: for
    // n = 4 its shift is 8 * 3 = 24, while in little-endian order it is 0. Each byte is widened to
    // 64 bits first, as a shift of up to 56 would not fit an int.
    std::uint64_t bytes(int n) {
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) {
            const std::uint64_t c = b_.at(p_++);
            v |= big_ ? c << (8 * (n - 1 - i)) : c << (8 * i);
        }
        return v;
    }
    std::uint32_t u32() { return static_cast<std::uint32_t>(bytes(4)); }
    double f64() {
        const std::uint64_t v = bytes(8);
        double d;
        // The bit pattern is copied and not converted: the integer holds the bits of the double,
        // and a cast would turn its value into a number.
        std::memcpy(&d, &v, sizeof d);
        return d;
    }
    std::string point(bool z) {
        // Inside braces the calls run from left to right, so x is taken from the bytes before y.
        // As arguments of an ordinary function call their order would be open.
        std::vector<double> p{f64(), f64()};
        if (z) p.push_back(f64());
        // Points are added in reading order across all nested parts, so where one piece of a
        // compound curve meets the next, the shared point is listed twice.
        pts.push_back(p);
        std::string s = num(p[0]) + " " + num(p[1]);
        if (z) s += " " + num(p[2]);
        return s;
    }
    std::string points(bool z) {
        const std::uint32_t n = u32();
        std::string s;
        for (std::uint32_t i = 0; i < n; ++i) s += (i ? "," : "") + point(z);
        return s;
    }
};

std::string describe(const Bytes &wkb) {
    if (wkb.empty()) return "<none>";
    Decoder d(wkb);
    std::string s = d.geometry();
    return d.atEnd() ? s : s + " <bytes left>";
}

// The WKB of a value (flags as yox_getwkb takes them), through a size query first.
Bytes wkbOf(yox_object g, int flags = 0, double tolerance = 0) {
    // With no buffer the call only returns the size needed. The second call has to return the same
    // size for a buffer of exactly that length; it is skipped for 0, where there is nothing to
    // fetch.
    const size_t n = yox_getwkb(g, flags, tolerance, nullptr, 0);
    Bytes b(n);
    if (n) EXPECT_EQ(yox_getwkb(g, flags, tolerance, b.data(), b.size()), n);
    return b;
}

// ---------------------------------------------------------------------------------------
// The test's WKB builder (little endian unless told otherwise).
struct W {
    Bytes b;
    // Applies to what is written from then on, so it has to be set before the first head(); the
    // order byte and the numbers after it then agree.
    bool big = false;
    // Keeps the low eight bits of v, which is what lets u32 and f64 pass shifted values without
    // masking them. Returning the object allows the calls to be chained in the order of the bytes.
    W &byte(unsigned v) {
        b.push_back(static_cast<unsigned char>(v));
        return *this;
    }
    W &u32(std::uint32_t v) {
        // For the value 1 this gives 01 00 00 00, or 00 00 00 01 when big is set.
        for (int i = 0; i < 4; ++i) byte(big ? v >> (8 * (3 - i)) : v >> (8 * i));
        return *this;
    }
    W &f64(double d) {
        std::uint64_t v;
        std::memcpy(&v, &d, sizeof d);
        for (int i = 0; i < 8; ++i)
            byte(static_cast<unsigned>(big ? v >> (8 * (7 - i)) : v >> (8 * i)));
        return *this;
    }
    // The type goes in as given, so a test can ask for Z with 1000 added, for flag bits, or for
    // numbers that do not exist.
    W &head(std::uint32_t type) { return byte(big ? 0 : 1).u32(type); }
    // Writes the count and then the ordinates. The number of ordinates in each point is not
    // checked against the type, so points after head(1002) need three values. Polygon rings use it
    // without a head of their own.
    W &pts(std::initializer_list<std::initializer_list<double>> ps) {
        u32(static_cast<std::uint32_t>(ps.size()));
        for (auto &p : ps)
            for (double d : p) f64(d);
        return *this;
    }
};

// ---------------------------------------------------------------------------------------
// Transfer-file fragments.

std::string C(const std::string &x, const std::string &y, const std::string &z = "") {
    // An empty z leaves out C3 and makes a 2D point. The ordinates are texts and not numbers, so
    // that tests can also pass what is no number.
    return "<COORD><C1>" + x + "</C1><C2>" + y + "</C2>" + (z.empty() ? "" : "<C3>" + z + "</C3>") +
           "</COORD>";
}
std::string A(const std::string &x, const std::string &y, const std::string &ax,
              const std::string &ay, const std::string &z = "") {
    // C1 and C2 hold the end of the arc and A1 and A2 a point on the way. The start is the end of
    // the segment before, so an ARC can never come first. There is a height for the end only.
    return "<ARC><C1>" + x + "</C1><C2>" + y + "</C2>" + (z.empty() ? "" : "<C3>" + z + "</C3>") +
           "<A1>" + ax + "</A1><A2>" + ay + "</A2></ARC>";
}
std::string L(const std::string &segments) { return "<POLYLINE>" + segments + "</POLYLINE>"; }
std::string B(const std::string &lines) { return "<BOUNDARY>" + lines + "</BOUNDARY>"; }
std::string S(const std::string &boundaries) { return "<SURFACE>" + boundaries + "</SURFACE>"; }

class GeometryTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        dir = tempDir("geometry");
    }
    std::string dir;

    // Reads a transfer file whose object "o1" has the attribute G with the fragment as its
    // content (XTF 2.2 unless the namespace says otherwise); returns the object.
    yox_object readValue(const std::string &fragment, bool v23 = false) {
        // The running number gives each read its own file, so a test may read several values
        // without one overwriting another.
        const std::string path = dir + "/t" + std::to_string(files_++) + ".xtf";
        const std::string ns =
            v23 ? "http://www.interlis.ch/INTERLIS2.3" : "http://www.interlis.ch/INTERLIS2.2";
        const std::string version = v23 ? "2.3" : "2.2";
        writeFile(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TRANSFER xmlns=\"" + ns +
                            "\"><HEADERSECTION VERSION=\"" + version + "\" SENDER=\"t\">" +
                            (v23 ? "<MODELS><MODEL NAME=\"M\" VERSION=\"1\" URI=\"u\"/></MODELS>"
                                 : "<ALIAS/>") +
                            "</HEADERSECTION><DATASECTION><M.T BID=\"b1\"><M.T.C TID=\"o1\"><G>" +
                            fragment + "</G></M.T.C></M.T></DATASECTION></TRANSFER>\n");
        FileRef f(yox_open(path.c_str(), 0, nullptr));
        // A check that goes on after failing, because ASSERT can only be used in functions that
        // return void. The ordinate tests rely on this too: a text such as "abc" in C2 is no
        // reading error.
        EXPECT_EQ(yox_getreadresult(f), YOX_OK);
        IterRef bi(yox_iteratorbasket(f));
        BasketRef b(yox_nextbasket(bi));
        // File, iterator and basket references end with this return, so the object is used after
        // them. The handle passes to the caller, and the tests take it into an ObjectRef.
        return yox_getobject(b, "o1");
    }

    int files_ = 0;
};

// ---------------------------------------------------------------------------------------
// The shapes of the WKB, one case per kind of value.

struct ShapeCase {
    const char *name;
    std::string fragment;
    int flags;
    // Compared as text, so a failing case shows the shape it got. Points are written with single
    // spaces and without a space after the comma.
    std::string wkb;  // as the decoder describes it
    bool v23 = false;
    double tolerance = 0;
};
// Found by GoogleTest through the argument's type; without it a failing case would be printed as
// the raw bytes of the struct.
void PrintTo(const ShapeCase &c, std::ostream *os) { *os << c.name; }

// One fixture gives the files and the error list, the other the case from the table.
class Shapes : public GeometryTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(Shapes, GiveTheirWkb) {
    const ShapeCase &c = GetParam();
    ObjectRef o(readValue(c.fragment, c.v23));
    ASSERT_NE(o.h, nullptr);
    ObjectRef g(yox_getattrobj(o, "G", 0));
    const Bytes wkb = wkbOf(g, c.flags, c.tolerance);
    EXPECT_EQ(describe(wkb), c.wkb);
    // The shortcut by attribute name has to give the same bytes as taking the value out first. The
    // buffer is exactly as long as needed, so a shortcut that wanted more would leave it zeroed
    // and fail below.
    Bytes viaAttr(wkb.size());
    EXPECT_EQ(yox_getattrwkb(o, "G", c.flags, c.tolerance, viaAttr.data(), viaAttr.size()),
              wkb.size());
    EXPECT_EQ(viaAttr, wkb);
    EXPECT_EQ(errors->messages(), std::vector<std::string>{});
}

// Closed outline: the last point repeats the first, as a ring needs it. The points come back in
// the WKB in this same order.
const std::string SQUARE =
    L(C("0", "0") + C("10", "0") + C("10", "10") + C("0", "10") + C("0", "0"));
const std::string HOLE = L(C("2", "2") + C("3", "2") + C("3", "3") + C("2", "2"));
// Outline of a half disc: a straight base and an arc over it.
const std::string HALF_DISC = L(C("0", "0") + C("2", "0") + A("0", "0", "1", "1"));

INSTANTIATE_TEST_SUITE_P(
    Values, Shapes,
    ::testing::Values(
        ShapeCase{"Point2D", C("2600000.000", "1200000.125"), 0, "POINT(2600000 1200000.125)"},
        ShapeCase{"Point3D", C("1", "2", "-3.5"), 0, "POINT Z(1 2 -3.5)"},
        ShapeCase{"PointMultiFlagStaysPoint", C("1", "2"), YOX_WKB_MULTI, "POINT(1 2)"},
        ShapeCase{"Line", L(C("0", "0") + C("1", "0") + C("1", "1")), 0, "LINESTRING(0 0,1 0,1 1)"},
        ShapeCase{"Line3D", L(C("0", "0", "5") + C("1", "0", "6")), 0, "LINESTRING Z(0 0 5,1 0 6)"},
        ShapeCase{"ArcsOnly", L(C("0", "0") + A("2", "0", "1", "1") + A("4", "0", "3", "-1")), 0,
                  "CIRCULARSTRING(0 0,1 1,2 0,3 -1,4 0)"},
        ShapeCase{"ArcThenStraight", L(C("0", "0") + A("2", "0", "1", "1") + C("3", "0")), 0,
                  "COMPOUNDCURVE(CIRCULARSTRING(0 0,1 1,2 0),LINESTRING(2 0,3 0))"},
        ShapeCase{"RunsOfEachKind",
                  L(C("0", "0") + C("1", "0") + C("2", "0") + A("4", "0", "3", "1") +
                    A("6", "0", "5", "-1") + C("7", "0") + A("9", "0", "8", "1")),
                  0,
                  "COMPOUNDCURVE(LINESTRING(0 0,1 0,2 0),CIRCULARSTRING(2 0,3 1,4 0,5 -1,6 0),"
                  "LINESTRING(6 0,7 0),CIRCULARSTRING(7 0,8 1,9 0))"},
        // In 3D the arc point gets the height between the ends by its angle: half way
        // round a half circle, half way up.
        ShapeCase{"Arc3D", L(C("0", "0", "0") + A("2", "0", "1", "1", "10")), 0,
                  "CIRCULARSTRING Z(0 0 0,1 1 5,2 0 10)"},
        ShapeCase{"LineWithArcAsMulti", L(C("0", "0") + A("2", "0", "1", "1")), YOX_WKB_MULTI,
                  "MULTICURVE(CIRCULARSTRING(0 0,1 1,2 0))"},
        ShapeCase{"ClippedLine",
                  "<POLYLINE><CLIPPED>" + C("0", "0") + C("1", "1") + "</CLIPPED><CLIPPED>" +
                      C("5", "5") + C("6", "6") + "</CLIPPED></POLYLINE>",
                  0, "MULTILINESTRING(LINESTRING(0 0,1 1),LINESTRING(5 5,6 6))"},
        ShapeCase{"ClippedLineWithArc",
                  "<POLYLINE><CLIPPED>" + C("0", "0") + A("2", "0", "1", "1") +
                      "</CLIPPED><CLIPPED>" + C("5", "5") + C("6", "6") + "</CLIPPED></POLYLINE>",
                  0, "MULTICURVE(CIRCULARSTRING(0 0,1 1,2 0),LINESTRING(5 5,6 6))"},
        ShapeCase{"SurfaceWithHole", S(B(SQUARE) + B(HOLE)), 0,
                  "POLYGON((0 0,10 0,10 10,0 10,0 0),(2 2,3 2,3 3,2 2))"},
        // A ring of two lines: the point where they meet is written once.
        ShapeCase{"RingOfTwoLines",
                  S(B(L(C("0", "0") + C("4", "0") + C("4", "4")) +
                      L(C("4", "4") + C("0", "4") + C("0", "0")))),
                  0, "POLYGON((0 0,4 0,4 4,0 4,0 0))"},
        ShapeCase{"SurfaceWithArcAndStraightHole", S(B(HALF_DISC) + B(HOLE)), 0,
                  "CURVEPOLYGON(COMPOUNDCURVE(LINESTRING(0 0,2 0),CIRCULARSTRING(2 0,1 1,0 0)),"
                  "LINESTRING(2 2,3 2,3 3,2 2))"},
        ShapeCase{"SurfaceWithArcsOnly",
                  S(B(L(C("0", "0") + A("2", "0", "1", "1") + A("0", "0", "1", "-1")))), 0,
                  "CURVEPOLYGON(CIRCULARSTRING(0 0,1 1,2 0,1 -1,0 0))"},
        ShapeCase{"SurfaceAsMulti", S(B(SQUARE)), YOX_WKB_MULTI,
                  "MULTIPOLYGON(POLYGON((0 0,10 0,10 10,0 10,0 0)))"},
        ShapeCase{"ClippedSurface",
                  "<SURFACE><CLIPPED>" + B(SQUARE) + "</CLIPPED><CLIPPED>" + B(HALF_DISC) +
                      "</CLIPPED></SURFACE>",
                  0,
                  "MULTISURFACE(POLYGON((0 0,10 0,10 10,0 10,0 0)),CURVEPOLYGON(COMPOUNDCURVE("
                  "LINESTRING(0 0,2 0),CIRCULARSTRING(2 0,1 1,0 0))))"},
        // Stroked, arcs are straight: a half circle of radius 1 within 0.3 is two chords.
        ShapeCase{"StrokedLine", L(C("0", "0") + A("2", "0", "1", "1") + C("3", "0")),
                  YOX_WKB_STROKE, "LINESTRING(0 0,1 1,2 0,3 0)", false, 0.3},
        ShapeCase{"StrokedSurface", S(B(HALF_DISC)), YOX_WKB_STROKE | YOX_WKB_MULTI,
                  "MULTIPOLYGON(POLYGON((0 0,2 0,1 1,0 0)))", false, 0.3},
        ShapeCase{"Surface23", S(B(HALF_DISC) + B(HOLE)), 0,
                  "CURVEPOLYGON(COMPOUNDCURVE(LINESTRING(0 0,2 0),CIRCULARSTRING(2 0,1 1,0 0)),"
                  "LINESTRING(2 2,3 2,3 3,2 2))",
                  true}),
    [](const ::testing::TestParamInfo<ShapeCase> &i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------
// Ordinates: what is a number, and what is reported for what is not.

struct OrdinateCase {
    const char *name;
    std::string fragment;
    // Also chooses the branch of the test: above 0 the numbers are compared, at 0 the message is.
    int dims;             // what yox_getcoord returns
    double x, y;          // when dims > 0
    std::string message;  // when dims == 0
};
void PrintTo(const OrdinateCase &c, std::ostream *os) { *os << c.name; }

class Ordinates : public GeometryTest, public ::testing::WithParamInterface<OrdinateCase> {};

TEST_P(Ordinates, AreNumbersOrReported) {
    const OrdinateCase &c = GetParam();
    ObjectRef o(readValue(c.fragment));
    ObjectRef g(yox_getattrobj(o, "G", 0));
    ASSERT_NE(g.h, nullptr);
    // From here on the list holds only what yox_getcoord itself reports.
    errors->clear();
    // Filled with a number that no case expects, so an ordinate that was not written can be
    // recognised.
    double xyz[3] = {-7, -7, -7};
    EXPECT_EQ(yox_getcoord(g, xyz), c.dims);
    if (c.dims > 0) {
        EXPECT_EQ(xyz[0], c.x);
        EXPECT_EQ(xyz[1], c.y);
        // A 2D point sets the third ordinate to NaN, so a caller can tell "no height" from height
        // 0.
        EXPECT_EQ(std::isnan(xyz[2]), c.dims == 2);
        EXPECT_EQ(errors->messages(), std::vector<std::string>{});
        return;
    }
    // This also holds when only C2 or C3 is at fault: the first ordinate is not handed out before
    // all of them have been read.
    EXPECT_EQ(xyz[0], -7) << "left unchanged on error";
    EXPECT_EQ(errors->messages(), std::vector<std::string>{c.message});
    // The WKB of the value reports the same and gives nothing.
    errors->clear();
    // Even the size query reads the numbers, so a faulty value is noticed before any buffer is
    // there.
    EXPECT_EQ(yox_getwkb(g, 0, 0, nullptr, 0), 0u);
    EXPECT_EQ(errors->messages(), std::vector<std::string>{c.message});
}

// Accepted are decimal numbers with a sign, an exponent, a point at either end and white space
// around them. Refused are an empty text, a comma, anything left over after the number, hex,
// infinity, NaN and numbers beyond the range of a double, such as 1e999. The message names the
// first ordinate at fault and quotes at most 40 characters: of the 46 in the last case, "x" and 39
// digits remain, followed by "...".
INSTANTIATE_TEST_SUITE_P(
    Values, Ordinates,
    ::testing::Values(
        OrdinateCase{"Plain", C("2600000.000", "-1200000.5"), 2, 2600000, -1200000.5, ""},
        OrdinateCase{"SignsExponentsPoints", C("+1.5e3", ".25"), 2, 1500, 0.25, ""},
        OrdinateCase{"WhiteSpaceAround", C(" \n\t12 ", "3."), 2, 12, 3, ""},
        OrdinateCase{"NotANumber", C("1", "abc"), 0, 0, 0,
                     "C2 of a COORD value is not a number: 'abc'"},
        OrdinateCase{"Empty", C("", "1"), 0, 0, 0, "C1 of a COORD value is not a number: ''"},
        OrdinateCase{"Comma", C("1,5", "1"), 0, 0, 0, "C1 of a COORD value is not a number: '1,5'"},
        OrdinateCase{"Trailing", C("1", "2m"), 0, 0, 0,
                     "C2 of a COORD value is not a number: '2m'"},
        OrdinateCase{"Infinity", C("inf", "1"), 0, 0, 0,
                     "C1 of a COORD value is not a number: 'inf'"},
        OrdinateCase{"NaN", C("1", "nan"), 0, 0, 0, "C2 of a COORD value is not a number: 'nan'"},
        OrdinateCase{"Hex", C("0x10", "1"), 0, 0, 0, "C1 of a COORD value is not a number: '0x10'"},
        OrdinateCase{"OutOfRange", C("1e999", "1"), 0, 0, 0,
                     "C1 of a COORD value is not a number: '1e999'"},
        OrdinateCase{"TwoSigns", C("+-1", "1"), 0, 0, 0,
                     "C1 of a COORD value is not a number: '+-1'"},
        OrdinateCase{"BadHeight", C("1", "2", "high"), 0, 0, 0,
                     "C3 of a COORD value is not a number: 'high'"},
        OrdinateCase{"LongTextQuotedShort",
                     C("1", "x123456789012345678901234567890123456789012345"), 0, 0, 0,
                     "C2 of a COORD value is not a number: "
                     "'x123456789012345678901234567890123456789...'"}),
    [](const ::testing::TestParamInfo<OrdinateCase> &i) { return std::string(i.param.name); });

// XTF 2.3 has no multi-surface type: models make one of a BAG of a structure with one
// SURFACE attribute. Each part gives its polygon.
TEST_F(GeometryTest, MultiSurfaceOfXtf23IsABagOfStructures) {
    const std::string part = "<M.Part><Surface>" + S(B(SQUARE)) + "</Surface></M.Part>";
    ObjectRef o(
        readValue(part + "<M.Part><Surface>" + S(B(HALF_DISC)) + "</Surface></M.Part>", true));
    // The two structures in the bag are two values of G, reached by index; the geometry is one
    // level further down, in the Surface attribute of each.
    ASSERT_EQ(yox_getattrvaluecount(o, "G"), 2);
    ObjectRef first(yox_getattrobj(o, "G", 0)), second(yox_getattrobj(o, "G", 1));
    // The vectors are created with the size that the first query returns and filled by the same
    // calls below. Flags and tolerance have to match between the two calls, since stroking changes
    // the size.
    Bytes a(yox_getattrwkb(first, "Surface", 0, 0, nullptr, 0));
    Bytes b(yox_getattrwkb(second, "Surface", YOX_WKB_STROKE, 0.3, nullptr, 0));
    yox_getattrwkb(first, "Surface", 0, 0, a.data(), a.size());
    yox_getattrwkb(second, "Surface", YOX_WKB_STROKE, 0.3, b.data(), b.size());
    EXPECT_EQ(describe(a), "POLYGON((0 0,10 0,10 10,0 10,0 0))");
    EXPECT_EQ(describe(b), "POLYGON((0 0,2 0,1 1,0 0))");
    EXPECT_EQ(errors->messages(), std::vector<std::string>{});
}

// Values the WKB cannot be made of, built through the interface (the reader drops most of
// them), each with its message.
TEST_F(GeometryTest, ValuesThatAreNoGeometryAreReported) {
    struct Case {
        const char *name;
        // Run in the loop and not while the table is built: most of these functions replace the
        // same attribute G of the same owner, so only one of the values can be in place at a time.
        std::function<yox_object()> make;
        std::string message;
    };
    yox_file scratch = newFile("");
    yox_basket basket = yox_newbasket(scratch);
    // The file handle is given back at once; the basket goes on being used for making objects
    // until it is released at the end.
    yox_close(scratch);
    yox_object owner = yox_newobject(basket, "M.T.C", "o1");
    auto coordIn = [](yox_object seq, const char *x, const char *y, const char *z) {
        // The reference ends with the lambda but the COORD stays, as it is part of seq by then.
        ObjectRef c(yox_addattrobj(seq, "segment", "COORD"));
        yox_setattrvalue(c, "C1", x);
        yox_setattrvalue(c, "C2", y);
        if (z) yox_setattrvalue(c, "C3", z);
    };
    // Puts a new POLYLINE in place of the first value of G, so nothing from the case before is
    // left in it, and lets fill add the segments. The handle is returned unreleased; the loop
    // below takes it over.
    auto line = [&](std::function<void(yox_object)> fill) {
        yox_object l = yox_changeattrobj(owner, "G", 0, "POLYLINE");
        ObjectRef seq(yox_addattrobj(l, "sequence", "SEGMENTS"));
        fill(seq);
        return l;
    };
    const std::vector<Case> cases = {
        {"ClassObject", [&] { return yox_newobject(basket, "M.T.C", "o2"); },
         "a 'M.T.C' object is not a geometry value"},
        {"Segments",
         [&] {
             // The line's handle ends here and the run of segments is returned alone: it is a part
             // of a geometry but no value by itself.
             ObjectRef l(line([&](yox_object s) { coordIn(s, "0", "0", nullptr); }));
             return yox_getattrobj(l, "sequence", 0);
         },
         "a 'SEGMENTS' object is not a geometry value"},
        {"LineWithoutPoints", [&] { return yox_changeattrobj(owner, "G", 0, "POLYLINE"); },
         "a POLYLINE value without points"},
        {"LineOfOnePoint",
         [&] { return line([&](yox_object s) { coordIn(s, "0", "0", nullptr); }); },
         "a POLYLINE value with fewer than two points"},
        {"MixedDimensions",
         [&] {
             return line([&](yox_object s) {
                 coordIn(s, "0", "0", "1");
                 coordIn(s, "1", "0", nullptr);
             });
         },
         "a POLYLINE value with points of 2 and 3 ordinates"},
        {"StartingWithArc",
         [&] {
             return line([&](yox_object s) {
                 ObjectRef a(yox_addattrobj(s, "segment", "ARC"));
                 // The end point is left incomplete on purpose: the message about the leading ARC
                 // shows that the order of segments is checked before these ordinates are missed.
                 yox_setattrvalue(a, "C1", "1");
             });
         },
         "a POLYLINE value starting with an ARC"},
        {"ArcWithoutArcPoint",
         [&] {
             return line([&](yox_object s) {
                 coordIn(s, "0", "0", nullptr);
                 ObjectRef a(yox_addattrobj(s, "segment", "ARC"));
                 yox_setattrvalue(a, "C1", "1");
                 yox_setattrvalue(a, "C2", "1");
                 // A1 is there and A2 is not, so the message has to name the one ordinate that is
                 // absent.
                 yox_setattrvalue(a, "A1", "0.5");
             });
         },
         "A2 of an ARC value is missing"},
        {"OtherSegment",
         [&] {
             return line([&](yox_object s) {
                 coordIn(s, "0", "0", nullptr);
                 ObjectRef a(yox_addattrobj(s, "segment", "M.Spline"));
             });
         },
         "a POLYLINE value with a segment 'M.Spline'"},
        {"TextAmongSegments",
         [&] {
             yox_object l = yox_changeattrobj(owner, "G", 0, "POLYLINE");
             // The attribute that should hold runs of segments gets a plain text, so it has a
             // value but no object to go into.
             yox_setattrvalue(l, "sequence", "x");
             return l;
         },
         "a POLYLINE value with a text among its runs of segments"},
        {"SurfaceWithoutParts", [&] { return yox_changeattrobj(owner, "G", 0, "MULTISURFACE"); },
         "a MULTISURFACE value without SURFACE"},
        {"PartWithoutBoundary",
         [&] {
             yox_object m = yox_changeattrobj(owner, "G", 0, "MULTISURFACE");
             // The reference only serves to add the part and ends with the lambda; the value keeps
             // its SURFACE.
             ObjectRef s(yox_addattrobj(m, "surface", "SURFACE"));
             return m;
         },
         "a MULTISURFACE value with a SURFACE without BOUNDARY"},
        {"BoundaryWithoutLine",
         [&] {
             yox_object m = yox_changeattrobj(owner, "G", 0, "MULTISURFACE");
             ObjectRef s(yox_addattrobj(m, "surface", "SURFACE"));
             ObjectRef b(yox_addattrobj(s, "boundary", "BOUNDARY"));
             return m;
         },
         "a MULTISURFACE value with a BOUNDARY without POLYLINE"},
        {"MissingC1",
         [&] {
             yox_object c = yox_changeattrobj(owner, "G", 0, "COORD");
             yox_setattrvalue(c, "C2", "1");
             return c;
         },
         "C1 of a COORD value is missing"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ObjectRef g(c.make());
        // Building a value may leave errors of its own; only those of the two calls below are
        // compared.
        errors->clear();
        EXPECT_EQ(yox_getwkb(g, 0, 0, nullptr, 0), 0u);
        EXPECT_EQ(yox_getwkb(g, YOX_WKB_STROKE, 0, nullptr, 0), 0u);
        // The message is expected twice, once from the plain call and once from the stroked one:
        // both have to refuse the value with the same words.
        EXPECT_EQ(errors->messages(), (std::vector<std::string>{c.message, c.message}));
    }
    // These two are plain handles without a reference class around them, so they are released by
    // hand, the object before its basket.
    yox_releaseobject(owner);
    yox_releasebasket(basket);
}

// Absence is no error here: getters return 0 or null, setters return YOX_ERR_VALUE, and the error
// list stays empty to the end. A text attribute asked for as geometry counts as absent too. This
// differs from the test above, where an object is present but malformed.
TEST_F(GeometryTest, NullAndAbsentGiveNothingUnreported) {
    double xyz[3];
    unsigned char buf[64];
    EXPECT_EQ(yox_getcoord(nullptr, xyz), 0);
    EXPECT_EQ(yox_getwkb(nullptr, 0, 0, buf, sizeof buf), 0u);
    EXPECT_EQ(yox_getattrwkb(nullptr, "G", 0, 0, buf, sizeof buf), 0u);
    EXPECT_EQ(yox_newgeometry(nullptr, 10, -1), nullptr);
    EXPECT_EQ(yox_setattrobj(nullptr, "G", nullptr), YOX_ERR_VALUE);
    EXPECT_EQ(yox_setattrwkb(nullptr, "G", buf, sizeof buf, -1), YOX_ERR_VALUE);
    ObjectRef o(readValue(C("1", "2")));
    ObjectRef g(yox_getattrobj(o, "G", 0));
    EXPECT_EQ(yox_getcoord(g, nullptr), 0);
    EXPECT_EQ(yox_getattrwkb(o, nullptr, 0, 0, buf, sizeof buf), 0u);
    EXPECT_EQ(yox_getattrwkb(o, "Absent", 0, 0, buf, sizeof buf), 0u);
    yox_setattrvalue(o, "Text", "1 2");
    EXPECT_EQ(yox_getattrwkb(o, "Text", 0, 0, buf, sizeof buf), 0u);
    EXPECT_EQ(yox_setattrobj(o, nullptr, g), YOX_ERR_VALUE);
    EXPECT_EQ(yox_setattrwkb(o, "G", nullptr, 0, -1), YOX_ERR_VALUE);
    EXPECT_EQ(errors->messages(), std::vector<std::string>{});
}

// A buffer too small gets nothing written; the size is still returned.
TEST_F(GeometryTest, WritesOnlyWhenTheBufferIsLargeEnough) {
    ObjectRef o(readValue(L(C("0", "0") + C("1", "1"))));
    const size_t n = yox_getattrwkb(o, "G", 0, 0, nullptr, 0);
    // One byte for the order, four for the type and four for the count make 9, and each of the two
    // points takes two doubles of 8 bytes: 41 in all.
    ASSERT_EQ(n, 9u + 2 * 16);
    // Four bytes more than needed and a known filling make it visible if anything is written in
    // the refused call or beyond the end in the accepted one.
    Bytes buf(n + 4, 0xAB);
    // One byte too few: the return value is the size needed and not the number of bytes written,
    // so callers have to compare it with their buffer.
    EXPECT_EQ(yox_getattrwkb(o, "G", 0, 0, buf.data(), n - 1), n);
    EXPECT_EQ(buf, Bytes(n + 4, 0xAB));
    EXPECT_EQ(yox_getattrwkb(o, "G", 0, 0, buf.data(), n), n);
    EXPECT_EQ(buf[0], 1);     // little endian
    EXPECT_EQ(buf[n], 0xAB);  // nothing beyond
}

// ---------------------------------------------------------------------------------------
// Stroking: every stroked point on the arc, every chord within the tolerance of the arc,
// the ends exact, the way round through the arc point, and no more chords than needed.

struct ArcCase {
    const char *name;
    double x0, y0, mx, my, x1, y1;  // start, arc point, end
    // Kept apart from the points so that the test does not use the library's way of finding the
    // circle. The sweep is in radians here, although onCircle takes degrees.
    double cx, cy, r, sweep;        // the circle, worked out by hand; sweep > 0 anticlockwise
};
void PrintTo(const ArcCase &c, std::ostream *os) { *os << c.name; }

// The start, arc point and end at angles a0, am, a1 (degrees) on a circle.
ArcCase onCircle(const char *name, double cx, double cy, double r, double a0, double am, double a1,
                 double sweep) {
    auto px = [&](double a) { return cx + r * std::cos(a * PI / 180); };
    auto py = [&](double a) { return cy + r * std::sin(a * PI / 180); };
    // The sweep is passed on, not derived from the three angles: 0, 180, 90 means 270 degrees
    // clockwise, which the difference of the end angles alone would not show. A new case has to
    // give a sweep that fits its arc point.
    return {name, px(a0), py(a0), px(am), py(am), px(a1), py(a1), cx, cy, r, sweep * PI / 180};
}

class Stroking : public GeometryTest, public ::testing::WithParamInterface<ArcCase> {
protected:
    yox_object arc(const ArcCase &c) {
        W w;
        // Type 8 with three points is a single arc: start, arc point, end. Handing it over as WKB
        // keeps the doubles exactly, without a detour through ordinate texts.
        w.head(8).pts({{c.x0, c.y0}, {c.mx, c.my}, {c.x1, c.y1}});
        return yox_newgeometry(w.b.data(), w.b.size(), -1);
    }
};

TEST_P(Stroking, StaysWithinTheToleranceOfTheArc) {
    const ArcCase &c = GetParam();
    ObjectRef g(arc(c));
    ASSERT_NE(g.h, nullptr);
    // From a third of the radius, which gives a few chords, down to 1e-7. For the smallest circle
    // 0.01 is the radius itself.
    for (double tol : {c.r / 3, 0.01, 1e-4, 1e-7}) {
        SCOPED_TRACE("tolerance " + num(tol));
        Decoder d(wkbOf(g, YOX_WKB_STROKE, tol));
        // This call also fills d.pts, so it has to come before the points are looked at.
        ASSERT_EQ(d.geometry().rfind("LINESTRING(", 0), 0u);
        const auto &p = d.pts;
        ASSERT_GE(p.size(), 2u);
        // The ends are compared exactly, not within the slack: they have to be the given points
        // and not ones worked out again from centre, radius and angle, or neighbouring pieces
        // would no longer meet.
        EXPECT_EQ(p.front()[0], c.x0);
        EXPECT_EQ(p.front()[1], c.y0);
        EXPECT_EQ(p.back()[0], c.x1);
        EXPECT_EQ(p.back()[1], c.y1);
        // Rounding errors grow with the size of the coordinates, so the allowance does too: near 0
        // it is 1e-9, and for the circle around 2600050 1200000 it is about 0.0038.
        const double slack = 1e-9 * std::max(1.0, std::fabs(c.cx) + std::fabs(c.cy) + c.r);
        double turned = 0, prev = std::atan2(p[0][1] - c.cy, p[0][0] - c.cx);
        const std::size_t n = p.size() - 1;
        for (std::size_t i = 1; i <= n; ++i) {
            EXPECT_NEAR(std::hypot(p[i][0] - c.cx, p[i][1] - c.cy), c.r, slack) << "point " << i;
            const double a = std::atan2(p[i][1] - c.cy, p[i][0] - c.cx);
            // atan2 jumps from PI to -PI, so the difference is brought back into that range: from
            // 170 to -170 degrees gives -340, which becomes 20. The sign then tells the direction
            // of the chord.
            double step = a - prev;
            while (step > PI) step -= 2 * PI;
            while (step < -PI) step += 2 * PI;
            EXPECT_GT(step * c.sweep, 0) << "chord " << i << " goes the wrong way round";
            // The arc over a chord is farthest from it at its middle: r (1 - cos(step / 2)).
            EXPECT_LE(c.r * (1 - std::cos(step / 2)), tol + slack) << "chord " << i;
            turned += step;
            prev = a;
        }
        // The steps add up to the signed sweep, so going the short way round between the right
        // ends fails: for "LongWayRound" the sum has to be -270 degrees and not 90.
        EXPECT_NEAR(turned, c.sweep, 1e-9) << "the chords cover the arc through its arc point";
        // With n - 1 chords each would span sweep / (n - 1), and half of that enters the formula.
        // A quarter circle of radius 1 within 0.01 takes 6 chords: at 6 the distance is 1 -
        // cos(7.5 degrees) = 0.0086, at 5 it would be 1 - cos(9 degrees) = 0.0123. A single chord
        // cannot be reduced, so it is left out.
        if (n > 1) {  // one chord fewer would be too far from the arc
            EXPECT_GT(c.r * (1 - std::cos(c.sweep / (2.0 * static_cast<double>(n - 1)))),
                      tol * (1 - 1e-9));
        }
    }
    EXPECT_EQ(errors->messages(), std::vector<std::string>{});
}

// The numbers are centre x and y, radius, the angles of start, arc point and end, and the sweep,
// all angles in degrees. From 0 by way of 180 to -1 is 359 degrees anticlockwise. The flat arc
// rises only about 0.0137 above its chord although its radius is 100000, so within 0.01 it still
// needs two chords.
INSTANTIATE_TEST_SUITE_P(
    Arcs, Stroking,
    ::testing::Values(onCircle("QuarterAnticlockwise", 0, 0, 1, 0, 45, 90, 90),
                      onCircle("QuarterClockwise", 0, 0, 1, 90, 45, 0, -90),
                      onCircle("ArcPointNearTheStart", 0, 0, 1, 0, 5, 90, 90),
                      // Through the arc point the long way round: 270 degrees clockwise.
                      onCircle("LongWayRound", 0, 0, 1, 0, 180, 90, -270),
                      onCircle("NearlyWholeCircle", 3, -4, 10, 0, 180, -1, 359),
                      onCircle("HalfCircleInLv95", 2600050, 1200000, 50, 180, 90, 0, -180),
                      onCircle("FlatArcOfLargeRadius", 2600000, 1100000, 100000, 89.97, 90, 90.03,
                               0.06),
                      onCircle("SmallRadius", 2, 2, 0.01, 10, 100, 190, 180)),
    [](const ::testing::TestParamInfo<ArcCase> &i) { return std::string(i.param.name); });

TEST_F(Stroking, OfThreePointsOnALineIsOneChordAndAWholeCircleGoesRound) {
    W line;
    // No circle goes through three points on a line. The value is drawn as one chord and the
    // middle point disappears, since it adds nothing to the shape.
    line.head(8).pts({{0, 0}, {1, 1}, {3, 3}});
    ObjectRef g(yox_newgeometry(line.b.data(), line.b.size(), -1));
    EXPECT_EQ(describe(wkbOf(g, YOX_WKB_STROKE, 0.1)), "LINESTRING(0 0,3 3)");
    // A whole circle: back at the start, through the opposite arc point.
    W circle;
    // Start and end are the same point, so three points do not fix a circle by themselves; the arc
    // point is taken as the opposite end of a diameter. That makes the centre 1 0 and the radius
    // 1, which the loop below checks.
    circle.head(8).pts({{0, 0}, {2, 0}, {0, 0}});
    ObjectRef whole(yox_newgeometry(circle.b.data(), circle.b.size(), -1));
    Decoder d(wkbOf(whole, YOX_WKB_STROKE, 0.01));
    d.geometry();
    ASSERT_GT(d.pts.size(), 8u);
    // The largest x shows that the chords really reach the far side. The arc point 2 0 need not be
    // a corner itself, hence the margin of one tolerance.
    double maxX = 0;
    for (const auto &p : d.pts) {
        EXPECT_NEAR(std::hypot(p[0] - 1, p[1]), 1, 1e-12);
        maxX = std::max(maxX, p[0]);
    }
    EXPECT_NEAR(maxX, 2, 0.01);
    EXPECT_EQ(d.pts.back(), (std::vector<double>{0, 0}));
}

// The tolerance <= 0 is the documented default; a tolerance no arc can meet ends at the
// documented number of chords.
TEST_F(Stroking, DefaultToleranceAndLimit) {
    const ArcCase c = onCircle("half", 0, 0, 100, 0, 90, 180, 180);
    ObjectRef g(arc(c));
    const Bytes byDefault = wkbOf(g, YOX_WKB_STROKE, 0);
    EXPECT_EQ(wkbOf(g, YOX_WKB_STROKE, -5), byDefault);
    // NaN is neither above 0 nor below or equal to it, so it needs its own place in the rule: it
    // counts as no tolerance given.
    EXPECT_EQ(wkbOf(g, YOX_WKB_STROKE, std::nan("")), byDefault);
    EXPECT_EQ(wkbOf(g, YOX_WKB_STROKE, YOX_STROKE_TOLERANCE), byDefault);
    // Shows that the argument has an effect at all; otherwise the equalities above would hold for
    // a function that ignores it.
    EXPECT_NE(wkbOf(g, YOX_WKB_STROKE, 0.01), byDefault);
    // No number of chords gets a half circle this close, so the limit for a single arc decides:
    // that many chords have one point more.
    Decoder d(wkbOf(g, YOX_WKB_STROKE, 1e-300));
    d.geometry();
    EXPECT_EQ(d.pts.size(), YOX_STROKE_MAX_SEGMENTS + 1u);
}

// Stroking costs at most a fixed number of segments per vertex of the value: a value
// whose arcs at a tolerance would need more is refused with a message, not written.
TEST_F(Stroking, StaysWithinItsBudget) {
    auto arcs = [](int n) {
        W w;
        // One start point and two more points for each arc, its arc point and its end. The count
        // is written by hand because the points are added in a loop.
        w.head(8).u32(static_cast<std::uint32_t>(1 + 2 * n)).f64(0).f64(0);
        for (int i = 0; i < n; ++i) {
            const double x = 2e6 * i;
            w.f64(x + 1e6).f64(1e6).f64(x + 2e6).f64(0);  // half circles of radius 1e6
        }
        return w.b;
    };
    // At 1e-9 a half circle of radius 1e6 would need some 35 million chords, so each arc stops at
    // its own limit of 65536. 15 arcs make 983040 segments, below 2^20 = 1048576; 17 make 1114112,
    // above it. 16 would meet the total exactly.
    const Bytes few = arcs(15), many = arcs(17);  // 65536 segments each, 2^20 at most
    ObjectRef ok(yox_newgeometry(few.data(), few.size(), -1));
    ObjectRef tooMany(yox_newgeometry(many.data(), many.size(), -1));
    Decoder d(wkbOf(ok, YOX_WKB_STROKE, 1e-9));
    d.geometry();
    EXPECT_EQ(d.pts.size(), 15 * 65536u + 1);
    EXPECT_EQ(errors->messages(), std::vector<std::string>{});
    // Refused at the size query already, so no caller is led to allocate a buffer for it.
    EXPECT_EQ(yox_getwkb(tooMany, YOX_WKB_STROKE, 1e-9, nullptr, 0), 0u);
    EXPECT_EQ(errors->messages(),
              std::vector<std::string>{"stroking a POLYLINE value within 1e-09 gives more than "
                                       "1048576 segments: a larger tolerance is needed"});
    // The value itself is in order: a coarser tolerance keeps it within the budget, and without
    // YOX_WKB_STROKE the tolerance plays no part and the arcs are written as arcs.
    EXPECT_GT(yox_getwkb(tooMany, YOX_WKB_STROKE, 1, nullptr, 0), 0u);
    EXPECT_GT(yox_getwkb(tooMany, 0, 1e-9, nullptr, 0), 0u);
}

// In 3D the heights of stroked points run evenly from the start's to the end's.
TEST_F(Stroking, InterpolatesHeights) {
    W w;
    // The arc point is given height 0, well off the line from 10 to 20. It does not come back: an
    // ARC has no place for it, so both outputs below use heights worked out from the ends.
    w.head(1008).pts({{1, 0, 10}, {0, 1, 0}, {-1, 0, 20}});
    ObjectRef g(yox_newgeometry(w.b.data(), w.b.size(), -1));
    Decoder d(wkbOf(g, YOX_WKB_STROKE, 0.01));
    EXPECT_EQ(d.geometry().rfind("LINESTRING Z(", 0), 0u);
    const std::size_t n = d.pts.size() - 1;
    for (std::size_t i = 0; i <= n; ++i)
        EXPECT_NEAR(d.pts[i][2], 10 + 10.0 * static_cast<double>(i) / static_cast<double>(n), 1e-9);
    // The arc point's height written with the curve: half way round, half way up.
    EXPECT_EQ(describe(wkbOf(g)), "CIRCULARSTRING Z(1 0 10,0 1 15,-1 0 20)");
}

// ---------------------------------------------------------------------------------------
// WKB to a geometry value and back.

// The geometry tree of a value as text: tags, consistency, the parts that hold geometry
// and the ordinate texts.
std::string tree(yox_object o) {
    std::string s = str(yox_getobjecttag(o));
    // A consistency other than 0 is written after the tag, as in "POLYLINE!1"; this is how the
    // trees of lines in several parts differ from ordinary ones.
    if (yox_getobjectconsistency(o)) s += "!" + std::to_string(yox_getobjectconsistency(o));
    s += "{";
    const int n = yox_getattrcount(o);
    for (int i = 0; i < n; ++i) {
        const std::string name = str(yox_getattrname(o, i));
        // These two attributes are left out of the text, so the expected trees neither need nor
        // check them.
        if (name == "lineattr" || name == "R") continue;
        s += name + "=";
        const int m = yox_getattrvaluecount(o, name.c_str());
        for (int k = 0; k < m; ++k) {
            // A value is either a text or an object: no text at this index means that there is an
            // object to go into. Values of one attribute are separated by commas and each
            // attribute ends with a semicolon.
            if (const char *t = yox_getattrprim(o, name.c_str(), k)) {
                s += t;
            } else {
                ObjectRef v(yox_getattrobj(o, name.c_str(), k));
                s += tree(v);
            }
            s += k + 1 < m ? "," : "";
        }
        s += ";";
    }
    return s + "}";
}

struct WkbCase {
    const char *name;
    // Called twice, for a little-endian and a big-endian W, so it must go through the methods of W
    // and not push bytes itself.
    std::function<void(W &)> build;  // the WKB as yox_getwkb writes it
    // Needed where the value does not remember the form: a multi geometry of one part is written
    // as the part alone unless YOX_WKB_MULTI is given.
    int flags;                       // with which it writes it
    std::string tree;                // what yox_newgeometry makes of it (empty: not checked)
};
void PrintTo(const WkbCase &c, std::ostream *os) { *os << c.name; }

class FromWkb : public GeometryTest, public ::testing::WithParamInterface<WkbCase> {};

// WKB -> value -> WKB gives the same bytes; the same WKB in big-endian order gives the
// same value.
TEST_P(FromWkb, GivesBackTheSameBytes) {
    const WkbCase &c = GetParam();
    W w;
    c.build(w);
    ObjectRef g(yox_newgeometry(w.b.data(), w.b.size(), -1));
    ASSERT_NE(g.h, nullptr) << ::testing::PrintToString(errors->messages());
    if (!c.tree.empty()) EXPECT_EQ(tree(g), c.tree);
    // The text comes first because its difference can be read; the bytes below are the stricter
    // check, as they also cover byte order and the type numbers.
    EXPECT_EQ(describe(wkbOf(g, c.flags)), describe(w.b));
    EXPECT_EQ(wkbOf(g, c.flags), w.b);
    W big;
    // Set before building, so that the order byte and all numbers of every nested part are turned
    // round.
    big.big = true;
    c.build(big);
    ObjectRef fromBig(yox_newgeometry(big.b.data(), big.b.size(), -1));
    // Compared with the little-endian bytes: the value does not keep the byte order it was read
    // from.
    EXPECT_EQ(wkbOf(fromBig, c.flags), w.b);
    EXPECT_EQ(errors->messages(), std::vector<std::string>{});
}

// A polygon becomes a MULTISURFACE of one SURFACE and each ring a BOUNDARY with one POLYLINE. A
// curve of any kind becomes one run of segments: the first point is a COORD, and in the circular
// string the points 1 1 and 2 0 together make ARC{C1=2;C2=0;A1=1;A2=1;}. The points shared by the
// pieces of a compound curve are kept once and repeated again on writing. Several lines become
// several SEGMENTS in a POLYLINE with consistency 1.
INSTANTIATE_TEST_SUITE_P(
    Values, FromWkb,
    ::testing::Values(
        WkbCase{"Point", [](W &w) { w.head(1).f64(2600000.5).f64(0.1); }, 0,
                "COORD{C1=2600000.5;C2=0.1;}"},
        WkbCase{"PointZ", [](W &w) { w.head(1001).f64(1).f64(-2).f64(1e-7); }, 0,
                "COORD{C1=1;C2=-2;C3=0.0000001;}"},
        WkbCase{"LineString",
                [](W &w) {
                    w.head(2).pts({{0, 0}, {1, 2}, {3, 4}});
                },
                0,
                "POLYLINE{sequence=SEGMENTS{segment=COORD{C1=0;C2=0;},COORD{C1=1;C2=2;},"
                "COORD{C1=3;C2=4;};};}"},
        WkbCase{"LineStringZ",
                [](W &w) {
                    w.head(1002).pts({{0, 0, 1}, {1, 2, 3}});
                },
                0, ""},
        WkbCase{"CircularString",
                [](W &w) {
                    w.head(8).pts({{0, 0}, {1, 1}, {2, 0}, {3, -1}, {4, 0}});
                },
                0,
                "POLYLINE{sequence=SEGMENTS{segment=COORD{C1=0;C2=0;},"
                "ARC{C1=2;C2=0;A1=1;A2=1;},ARC{C1=4;C2=0;A1=3;A2=-1;};};}"},
        // 3D arcs come back as written when the arc point has the height between the ends.
        WkbCase{"CircularStringZ",
                [](W &w) {
                    // All heights are equal, since the arc point's own height is not kept: any
                    // other middle than the one between the ends would come back changed.
                    w.head(1008).pts({{0, 0, 7}, {1, 1, 7}, {2, 0, 7}});
                },
                0, ""},
        WkbCase{"CompoundCurve",
                [](W &w) {
                    w.head(9).u32(3);
                    w.head(2).pts({{0, 0}, {1, 0}});
                    w.head(8).pts({{1, 0}, {2, 1}, {3, 0}});
                    w.head(2).pts({{3, 0}, {4, 0}, {5, 5}});
                },
                0,
                "POLYLINE{sequence=SEGMENTS{segment=COORD{C1=0;C2=0;},COORD{C1=1;C2=0;},"
                "ARC{C1=3;C2=0;A1=2;A2=1;},COORD{C1=4;C2=0;},COORD{C1=5;C2=5;};};}"},
        WkbCase{
            "Polygon",
            [](W &w) {
                w.head(3).u32(2);
                w.pts({{0, 0}, {4, 0}, {4, 4}, {0, 0}});
                w.pts({{1, 1}, {2, 1}, {2, 2}, {1, 1}});
            },
            0,
            "MULTISURFACE{surface=SURFACE{boundary=BOUNDARY{polyline=POLYLINE{sequence="
            "SEGMENTS{segment=COORD{C1=0;C2=0;},COORD{C1=4;C2=0;},COORD{C1=4;C2=4;},"
            "COORD{C1=0;C2=0;};};};},BOUNDARY{polyline=POLYLINE{sequence=SEGMENTS{segment="
            "COORD{C1=1;C2=1;},COORD{C1=2;C2=1;},COORD{C1=2;C2=2;},COORD{C1=1;C2=1;};};};};};}"},
        WkbCase{"CurvePolygon",
                [](W &w) {
                    // One ring mixes straight pieces and an arc, the other is all straight, so the
                    // rings of a curve polygon are of different types and each has its own header.
                    w.head(10).u32(2);
                    w.head(9).u32(2);
                    w.head(2).pts({{0, 0}, {2, 0}});
                    w.head(8).pts({{2, 0}, {1, 1}, {0, 0}});
                    w.head(2).pts({{0.5, 0.1}, {1, 0.1}, {1, 0.2}, {0.5, 0.1}});
                },
                0, ""},
        WkbCase{"CurvePolygonZ",
                [](W &w) {
                    w.head(1010).u32(1);
                    w.head(1008).pts({{0, 0, 3}, {1, 1, 3}, {2, 0, 3}, {1, -1, 3}, {0, 0, 3}});
                },
                0, ""},
        WkbCase{"MultiLineString",
                [](W &w) {
                    w.head(5).u32(2);
                    w.head(2).pts({{0, 0}, {1, 1}});
                    w.head(2).pts({{5, 5}, {6, 6}});
                },
                0,
                "POLYLINE!1{sequence=SEGMENTS{segment=COORD{C1=0;C2=0;},COORD{C1=1;C2=1;};},"
                "SEGMENTS{segment=COORD{C1=5;C2=5;},COORD{C1=6;C2=6;};};}"},
        WkbCase{"MultiCurve",
                [](W &w) {
                    w.head(11).u32(2);
                    w.head(8).pts({{0, 0}, {1, 1}, {2, 0}});
                    w.head(2).pts({{5, 5}, {6, 6}});
                },
                0, ""},
        // A multi geometry of one part is its part; with YOX_WKB_MULTI it comes back.
        WkbCase{"MultiPolygonOfOne",
                [](W &w) {
                    // Without the flag this would come back as a plain polygon; the tree below is
                    // the same as for one.
                    w.head(6).u32(1);
                    w.head(3).u32(1).pts({{0, 0}, {4, 0}, {4, 4}, {0, 0}});
                },
                YOX_WKB_MULTI,
                "MULTISURFACE{surface=SURFACE{boundary=BOUNDARY{polyline=POLYLINE{sequence="
                "SEGMENTS{segment=COORD{C1=0;C2=0;},COORD{C1=4;C2=0;},COORD{C1=4;C2=4;},"
                "COORD{C1=0;C2=0;};};};};};}"},
        WkbCase{"MultiPolygonZ",
                [](W &w) {
                    w.head(1006).u32(2);
                    w.head(1003).u32(1).pts({{0, 0, 1}, {4, 0, 1}, {4, 4, 1}, {0, 0, 1}});
                    w.head(1003).u32(1).pts({{9, 9, 2}, {8, 9, 2}, {8, 8, 2}, {9, 9, 2}});
                },
                0, ""},
        WkbCase{"MultiSurface",
                [](W &w) {
                    w.head(12).u32(2);
                    w.head(3).u32(1).pts({{0, 0}, {4, 0}, {4, 4}, {0, 0}});
                    w.head(10).u32(1);
                    w.head(8).pts({{10, 0}, {11, 1}, {12, 0}, {11, -1}, {10, 0}});
                },
                0, ""},
        WkbCase{"MultiCurveOfOne",
                [](W &w) {
                    w.head(11).u32(1);
                    w.head(9).u32(2);
                    w.head(8).pts({{0, 0}, {1, 1}, {2, 0}});
                    w.head(2).pts({{2, 0}, {3, 0}});
                },
                YOX_WKB_MULTI, ""},
        WkbCase{"ExtremeNumbers",
                [](W &w) {
                    // Minus zero, the smallest and the largest double and 1e21. The texts have no
                    // exponent, so the smallest has 323 zeros after the point and the largest is
                    // written with all its digits; the sign of -0 is kept as well, or the bytes
                    // would differ.
                    w.head(2).pts({{-0.0, 5e-324}, {1.7976931348623157e308, 1e21}});
                },
                0,
                "POLYLINE{sequence=SEGMENTS{segment=COORD{C1=-0;C2=0." + std::string(323, '0') +
                    "5;},COORD{C1=179769313486231570814527423731704356798070567525844996598917"
                    "476803157260780028538760589558632766878171540458953514382464"
                    "234321326889464182768467546703537516986049910576551282076245"
                    "490090389328944075868508455133942304583236903222948165808559"
                    "332123348274797826204144723168738177180919299881250404026184124858368;C2="
                    "1000000000000000000000;};};}"}),
    [](const ::testing::TestParamInfo<WkbCase> &i) { return std::string(i.param.name); });

// The extended form (PostGIS): Z as the flag 0x80000000 on every part, an SRID after the
// first type, which is not kept.
TEST_F(GeometryTest, ReadsExtendedWkb) {
    W ext;
    // 0xA0000005 is type 5 with 0x80000000 for Z and 0x20000000 for an SRID, which follows as 2056
    // before the count of 1. The part has only the Z flag; an SRID inside it would be refused.
    ext.head(0xA0000005u).u32(2056).u32(1).head(0x80000002u).pts({{0, 0, 1}, {1, 1, 2}});
    ObjectRef g(yox_newgeometry(ext.b.data(), ext.b.size(), -1));
    // Written back in ISO form, so Z shows as 1000 added to the type. YOX_WKB_MULTI is needed
    // because there is just one line.
    EXPECT_EQ(describe(wkbOf(g, YOX_WKB_MULTI)), "MULTILINESTRING Z(LINESTRING Z(0 0 1,1 1 2))");
    EXPECT_EQ(errors->messages(), std::vector<std::string>{});
}

// With decimals, ordinates are written with that many, rounded.
TEST_F(GeometryTest, WritesTheDecimalsAskedFor) {
    W w;
    w.head(1001).f64(2600000.5).f64(1199999.99951).f64(-3);
    struct Case {
        int decimals;
        // With -1 the shortest text that keeps the number is used. With 0 decimals 2600000.5 lies
        // exactly between two numbers and goes to the even one, 2600000, while 1199999.99951
        // rounds up through all its nines. With 17 the digits of the stored double itself appear,
        // hence ...99950999999418855.
        std::string tree;
    } cases[] = {{-1, "COORD{C1=2600000.5;C2=1199999.99951;C3=-3;}"},
                 {0, "COORD{C1=2600000;C2=1200000;C3=-3;}"},
                 {3, "COORD{C1=2600000.500;C2=1200000.000;C3=-3.000;}"},
                 {17,
                  "COORD{C1=2600000.50000000000000000;C2=1199999.99950999999418855;"
                  "C3=-3.00000000000000000;}"}};
    for (const Case &c : cases) {
        ObjectRef g(yox_newgeometry(w.b.data(), w.b.size(), c.decimals));
        EXPECT_EQ(tree(g), c.tree) << c.decimals;
    }
    // One more than the limit is refused with a message and not cut down to 17.
    EXPECT_EQ(yox_newgeometry(w.b.data(), w.b.size(), 18), nullptr);
    EXPECT_EQ(errors->messages(),
              std::vector<std::string>{"WKB: 18 decimals asked for, at most 17 are written"});
}

// ---------------------------------------------------------------------------------------
// WKB that is refused, with its message. Counts larger than the bytes can hold are
// refused before anything is allocated for them.

struct BadWkbCase {
    const char *name;
    std::function<void(W &)> build;
    std::string message;
};
void PrintTo(const BadWkbCase &c, std::ostream *os) { *os << c.name; }

class BadWkb : public GeometryTest, public ::testing::WithParamInterface<BadWkbCase> {};

TEST_P(BadWkb, IsRefusedWithAMessage) {
    const BadWkbCase &c = GetParam();
    W w;
    c.build(w);
    w.b.reserve(1);  // never a null pointer, also for no bytes
    EXPECT_EQ(yox_newgeometry(w.b.data(), w.b.size(), -1), nullptr);
    EXPECT_EQ(errors->messages(), std::vector<std::string>{c.message});
    // The setter refuses it alike and changes nothing.
    ObjectRef o(readValue(C("1", "2")));
    // readValue works on the same error list, and the setter's message has to stand alone in the
    // next comparison.
    errors->clear();
    EXPECT_EQ(yox_setattrwkb(o, "G", w.b.data(), w.b.size(), -1), YOX_ERR_VALUE);
    EXPECT_EQ(errors->messages(), std::vector<std::string>{c.message});
    // The attribute still gives the point it was read with: the bytes are checked in full before
    // the old value is touched.
    EXPECT_EQ(describe(wkbOf(ObjectRef(yox_getattrobj(o, "G", 0)))), "POINT(1 2)");
}

const double NaN = std::nan("");
const double INF = HUGE_VAL;

// The byte in a message is where the faulty item starts. A header takes 5 bytes, so a count stands
// at 5 and the first point at 9; the second point of a 2D line is at 9 + 16 = 25, where the NaN is
// reported. Nested geometries have their header at 9, after the count.
INSTANTIATE_TEST_SUITE_P(
    Values, BadWkb,
    ::testing::Values(
        BadWkbCase{"Nothing", [](W &) {}, "WKB: cut short in a geometry header at byte 0"},
        BadWkbCase{"ByteOrder", [](W &w) { w.byte(2).u32(1).f64(0).f64(0); },
                   "WKB: byte order 2 (not 0 or 1) at byte 0"},
        BadWkbCase{"MultiPoint", [](W &w) { w.head(4).u32(0); },
                   "WKB: unsupported geometry type 4 (MultiPoint) at byte 0"},
        BadWkbCase{"Collection", [](W &w) { w.head(7).u32(0); },
                   "WKB: unsupported geometry type 7 (GeometryCollection) at byte 0"},
        BadWkbCase{"Triangle", [](W &w) { w.head(17).u32(0); },
                   "WKB: unsupported geometry type 17 (Triangle) at byte 0"},
        BadWkbCase{"UnknownType", [](W &w) { w.head(99); },
                   "WKB: unknown geometry type 99 at byte 0"},
        BadWkbCase{"UnknownVariant", [](W &w) { w.head(4002); },
                   "WKB: unknown geometry type 4002 at byte 0"},
        BadWkbCase{"Measured",
                   [](W &w) {
                       w.head(2002).pts({{0, 0, 0}, {1, 1, 1}});
                   },
                   "WKB: M ordinates are not supported (LineString) at byte 0"},
        BadWkbCase{"MeasuredFlag", [](W &w) { w.head(0x40000001u).f64(0).f64(0).f64(0); },
                   "WKB: M ordinates are not supported (Point) at byte 0"},
        BadWkbCase{"PointCutShort", [](W &w) { w.head(1).f64(1); },
                   "WKB: cut short in a point at byte 5"},
        BadWkbCase{"EmptyPoint", [](W &w) { w.head(1).f64(NaN).f64(NaN); },
                   "WKB: an empty Point at byte 5"},
        BadWkbCase{"InfiniteOrdinate", [](W &w) { w.head(1001).f64(1).f64(2).f64(INF); },
                   "WKB: an ordinate that is not a finite number at byte 5"},
        BadWkbCase{"NaNInLine",
                   [](W &w) {
                       w.head(2).pts({{0, 0}, {NaN, 1}});
                   },
                   "WKB: an ordinate that is not a finite number at byte 25"},
        BadWkbCase{"EmptyLine", [](W &w) { w.head(2).u32(0); },
                   "WKB: an empty LineString at byte 5"},
        BadWkbCase{"LineOfOnePoint",
                   [](W &w) {
                       w.head(2).pts({{0, 0}});
                   },
                   "WKB: a LineString of 1 points at byte 5"},
        BadWkbCase{"HugeLineCount", [](W &w) { w.head(2).u32(0xFFFFFFFFu).f64(0).f64(0); },
                   "WKB: a LineString of 4294967295 items, more than the 16 bytes left can hold "
                   "at byte 5"},
        BadWkbCase{"HugeRingCount", [](W &w) { w.head(3).u32(0x7FFFFFFFu).u32(0); },
                   "WKB: a Polygon of 2147483647 items, more than the 4 bytes left can hold at "
                   "byte 5"},
        BadWkbCase{"HugeRingPoints", [](W &w) { w.head(3).u32(1).u32(0x10000000u); },
                   "WKB: a ring of 268435456 items, more than the 0 bytes left can hold at byte 9"},
        BadWkbCase{"HugePartCount", [](W &w) { w.head(6).u32(0xFFFFFFFFu).head(3); },
                   "WKB: a multi geometry of 4294967295 items, more than the 5 bytes left can "
                   "hold at byte 5"},
        BadWkbCase{"HugeCompoundCount", [](W &w) { w.head(9).u32(100000).head(2); },
                   "WKB: a CompoundCurve of 100000 items, more than the 5 bytes left can hold at "
                   "byte 5"},
        BadWkbCase{"EvenCircularString",
                   [](W &w) {
                       // A circular string is a start and then pairs of arc point and end, so
                       // valid counts are 3, 5, 7 and so on. Four is reported as even, while two,
                       // in the next case, is reported as too few.
                       w.head(8).pts({{0, 0}, {1, 1}, {2, 0}, {3, 3}});
                   },
                   "WKB: a CircularString of an even number of points (4) at byte 5"},
        BadWkbCase{"ShortCircularString",
                   [](W &w) {
                       w.head(8).pts({{0, 0}, {1, 1}});
                   },
                   "WKB: a CircularString of 2 points at byte 5"},
        BadWkbCase{"GapInCompoundCurve",
                   [](W &w) {
                       w.head(9).u32(2);
                       w.head(2).pts({{0, 0}, {1, 0}});
                       // The piece starts at 1 0.5 where the one before ended at 1 0. Its header
                       // is at 5 + 4 for the outer header and count plus 5 + 4 + 32 for the first
                       // line, which is byte 50.
                       w.head(8).pts({{1, 0.5}, {2, 1}, {3, 0}});
                   },
                   "WKB: CompoundCurve piece 2 does not start where the piece before ends at "
                   "byte 50"},
        BadWkbCase{"PolygonInCompoundCurve",
                   [](W &w) {
                       w.head(9).u32(1).head(3).u32(1).pts({{0, 0}, {1, 0}, {0, 0}});
                   },
                   "WKB: unsupported geometry type 3 (Polygon) in this place at byte 9"},
        BadWkbCase{"CurveInMultiLineString",
                   [](W &w) {
                       w.head(5).u32(1).head(8).pts({{0, 0}, {1, 1}, {2, 0}});
                   },
                   "WKB: unsupported geometry type 8 (CircularString) in this place at byte 9"},
        BadWkbCase{"PointInMultiPolygon", [](W &w) { w.head(6).u32(1).head(1).f64(0).f64(0); },
                   "WKB: unsupported geometry type 1 (Point) in this place at byte 9"},
        BadWkbCase{"PartOfOtherDimension",
                   [](W &w) {
                       // The whole says Z with 1005 and the part says 2D with 2. A value has one
                       // number of ordinates throughout, so the part is refused at its header,
                       // before its points are read with the wrong length.
                       w.head(1005).u32(1).head(2).pts({{0, 0}, {1, 1}});
                   },
                   "WKB: a part of another dimension than the whole at byte 9"},
        BadWkbCase{"NestedSrid",
                   [](W &w) { w.head(5).u32(1).head(0x20000002u).u32(2056).pts({{0, 0}, {1, 1}}); },
                   "WKB: an SRID inside a geometry at byte 9"},
        BadWkbCase{"BytesLeftOver", [](W &w) { w.head(1).f64(0).f64(0).byte(0); },
                   "WKB: 1 bytes after the geometry at byte 21"},
        BadWkbCase{"EmptyPolygon", [](W &w) { w.head(3).u32(0); },
                   "WKB: an empty Polygon at byte 5"},
        BadWkbCase{"EmptyMulti", [](W &w) { w.head(12).u32(0); },
                   "WKB: an empty multi geometry at byte 5"}),
    [](const ::testing::TestParamInfo<BadWkbCase> &i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------
// Setting geometry on objects.

TEST_F(GeometryTest, SetAttrObjMakesTheValueTheOnlyOneAndRefusesCycles) {
    ObjectRef o(readValue(C("1", "2")));
    // A second value is added so that the call below has to remove more than it replaces.
    ObjectRef extra(yox_addattrobj(o, "G", "COORD"));
    ASSERT_EQ(yox_getattrvaluecount(o, "G"), 2);
    W w;
    w.head(2).pts({{0, 0}, {5, 5}});
    ObjectRef line(yox_newgeometry(w.b.data(), w.b.size(), -1));
    EXPECT_EQ(yox_setattrobj(o, "G", line), YOX_OK);
    EXPECT_EQ(yox_getattrvaluecount(o, "G"), 1);
    EXPECT_EQ(describe(wkbOf(ObjectRef(yox_getattrobj(o, "G", 0)))), "LINESTRING(0 0,5 5)");
    // A value holding the object, or the object itself, is refused and nothing changes.
    ObjectRef holder(yox_newgeometry(w.b.data(), w.b.size(), -1));
    // This is the run of segments inside holder itself, so setting holder on it would close a
    // ring: holder, inner, holder. Objects are counted by references, and such a ring would keep
    // itself alive for good.
    ObjectRef inner(yox_getattrobj(holder, "sequence", 0));
    EXPECT_EQ(yox_setattrobj(inner, "back", holder), YOX_ERR_VALUE);
    EXPECT_EQ(yox_setattrobj(o, "Self", o), YOX_ERR_VALUE);
    EXPECT_EQ(yox_getattrvaluecount(inner, "back"), 0);
    EXPECT_EQ(yox_getattrvaluecount(o, "Self"), 0);
    EXPECT_EQ(errors->messages(), (std::vector<std::string>{
                                      "yox_setattrobj: the value holds the object it is set on",
                                      "yox_setattrobj: the value holds the object it is set on"}));
    // A single value is replaced; NULL removes the attribute.
    EXPECT_EQ(yox_setattrobj(o, "G", holder), YOX_OK);
    EXPECT_EQ(yox_getattrvaluecount(o, "G"), 1);
    EXPECT_EQ(yox_setattrobj(o, "G", nullptr), YOX_OK);
    EXPECT_EQ(yox_getattrvaluecount(o, "G"), 0);
    // The caller's handle of a value set and removed stays valid.
    EXPECT_EQ(describe(wkbOf(line)), "LINESTRING(0 0,5 5)");
}

// Geometry set from WKB is saved and reads back as the same WKB, the ordinates written
// with the decimals asked for.
TEST_F(GeometryTest, GeometryFromWkbSavesAndReadsBack) {
    const std::string path = dir + "/out.xtf";
    W pos, line, area;
    // The fractions .125, .5 and .25 are exact both in binary and in three decimals. This is what
    // allows the bytes to be compared after the detour through the text of the file.
    pos.head(1001).f64(2600000.125).f64(1200000.5).f64(450);
    line.head(9).u32(2);
    line.head(8).pts({{2600000, 1200000}, {2600010, 1200010}, {2600020, 1200000}});
    line.head(2).pts({{2600020, 1200000}, {2600030, 1200000.25}});
    area.head(10).u32(2);
    area.head(9).u32(2);
    area.head(2).pts({{0, 0}, {20, 0}});
    area.head(8).pts({{20, 0}, {10, 10}, {0, 0}});
    area.head(2).pts({{5, 1}, {6, 1}, {6, 2}, {5, 1}});
    {
        // The block ends the references of the written file before the same path is opened again,
        // so what is read below comes from the disk and not from objects still in hand.
        FileRef f(newFile(path));
        BasketRef b(yox_newbasket(f));
        yox_setbaskettag(b, "M.T");
        yox_setbasketoid(b, "b1");
        ObjectRef o(yox_newobject(b, "M.T.C", "o1"));
        EXPECT_EQ(yox_setattrwkb(o, "Pos", pos.b.data(), pos.b.size(), 3), YOX_OK);
        EXPECT_EQ(yox_setattrwkb(o, "Line", line.b.data(), line.b.size(), 3), YOX_OK);
        EXPECT_EQ(yox_setattrwkb(o, "Area", area.b.data(), area.b.size(), 3), YOX_OK);
        BasketRef m(buildModel({{"M.T.C", {"Pos", "Line", "Area"}}}));
        yox_setmodel(f, m);
        ASSERT_EQ(yox_save(f), YOX_OK);
    }
    const std::string doc = readFile(path);
    // Here the text itself is checked, as reading back would give the same numbers with "450" as
    // with "450.000".
    EXPECT_NE(doc.find("<C1>2600000.125</C1><C2>1200000.500</C2><C3>450.000</C3>"),
              std::string::npos)
        << doc;
    EXPECT_NE(doc.find("<ARC><C1>2600020.000</C1><C2>1200000.000</C2><A1>2600010.000</A1>"
                       "<A2>1200010.000</A2></ARC>"),
              std::string::npos)
        << doc;
    FileRef f(yox_open(path.c_str(), 0, nullptr));
    IterRef bi(yox_iteratorbasket(f));
    BasketRef b(yox_nextbasket(bi));
    ObjectRef o(yox_getobject(b, "o1"));
    auto attrWkb = [&](const char *attr) {
        Bytes out(yox_getattrwkb(o, attr, 0, 0, nullptr, 0));
        yox_getattrwkb(o, attr, 0, 0, out.data(), out.size());
        return out;
    };
    // All three are asked for without flags: point, compound curve and curve polygon come back in
    // the form they were set with, the pieces and rings in the same order.
    EXPECT_EQ(attrWkb("Pos"), pos.b);
    EXPECT_EQ(attrWkb("Line"), line.b);
    EXPECT_EQ(attrWkb("Area"), area.b);
    EXPECT_EQ(errors->messages(), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------
// The geometry of the corpus: every value gives its WKB without a report, its numbers are
// those of the texts, stroked it has no curves, and WKB -> value -> WKB gives it back.

struct CorpusCount {
    int values = 0, points = 0;
};

// Calls f for each outermost geometry in an object and does not look inside it, so the COORDs of a
// line are not counted as points of their own. Values under any other tag are searched further,
// whatever their depth.
void eachGeometry(yox_object o, const std::function<void(yox_object)> &f) {
    const int n = yox_getattrcount(o);
    for (int i = 0; i < n; ++i) {
        const std::string name = str(yox_getattrname(o, i));
        const int m = yox_getattrvaluecount(o, name.c_str());
        for (int k = 0; k < m; ++k) {
            ObjectRef v(yox_getattrobj(o, name.c_str(), k));
            // A plain text value has no object behind it and gives a null handle.
            if (!v.h) continue;
            const std::string tag = str(yox_getobjecttag(v));
            if (tag == "COORD" || tag == "POLYLINE" || tag == "MULTISURFACE") f(v);
            else eachGeometry(v, f);  // structures, references
        }
    }
}

// The numbers of the ordinate texts of a value's COORD objects, in document order. (The
// corpus has neither arcs nor rings of several lines: these are the WKB's ordinates.)
void ordinates(yox_object o, std::vector<double> &out) {
    const std::string tag = str(yox_getobjecttag(o));
    if (tag == "COORD") {
        // A missing ordinate is skipped, so a 2D point adds two numbers and a 3D point three, as
        // in the decoder's points.
        for (const char *part : {"C1", "C2", "C3"})
            if (const char *t = yox_getattrvalue(o, part)) out.push_back(std::strtod(t, nullptr));
        return;
    }
    const int n = yox_getattrcount(o);
    for (int i = 0; i < n; ++i) {
        const std::string name = str(yox_getattrname(o, i));
        // Skipped because points below this attribute are no part of the outline and would have no
        // counterpart in the WKB.
        if (name == "lineattr") continue;
        for (int k = 0; k < yox_getattrvaluecount(o, name.c_str()); ++k) {
            ObjectRef v(yox_getattrobj(o, name.c_str(), k));
            if (v.h) ordinates(v, out);
        }
    }
}

TEST_F(GeometryTest, CorpusGeometry) {
    const std::string corpus = std::string(YOX_TEST_DATA) + "/corpus/";
    // The number tells whether the file is expected to hold geometry; the check at the end of the
    // loop uses it.
    const std::vector<std::pair<std::string, int>> files = {
        {"NP_Example.xtf", 1},
        {"TheCity_V1-beszel.xtf", 1},
        {"RoadsExdm2ien.xml", 1},
        {"grundstuecksbeschrieb.xtf", 0},
        {"Obuc_Mutation_948_2014_07_17.xml", 0},
        {"VOLLZUG_SO0200002401_1531_20180105113131.xml", 0}};
    for (const auto &[name, hasGeometry] : files) {
        SCOPED_TRACE(name);
        FileRef f(yox_open((corpus + name).c_str(), 0, nullptr));
        ASSERT_EQ(yox_getreadresult(f), YOX_OK);
        // What reading the file reported is not the subject here; from now on an entry in the list
        // comes from handling its geometry.
        errors->clear();
        CorpusCount count;
        IterRef bi(yox_iteratorbasket(f));
        while (yox_basket b = yox_nextbasket(bi)) {
            BasketRef basket(b);
            IterRef oi(yox_iteratorobject(basket));
            while (yox_object obj = yox_nextobject(oi)) {
                ObjectRef o(obj);
                eachGeometry(o, [&](yox_object g) {
                    ++count.values;
                    const Bytes wkb = wkbOf(g);
                    // ASSERT returns from the lambda only, so a failure skips the rest of this
                    // value and the loop goes on with the next.
                    ASSERT_FALSE(wkb.empty());
                    Decoder d(wkb);
                    const std::string text = d.geometry();
                    EXPECT_TRUE(d.atEnd());
                    std::vector<double> texts, numbers;
                    ordinates(g, texts);
                    for (const auto &p : d.pts) numbers.insert(numbers.end(), p.begin(), p.end());
                    // Compared as a condition and not with EXPECT_EQ, so that a failure prints the
                    // shape and not two long lists of numbers. The numbers must be equal exactly,
                    // as both sides come from the same texts.
                    EXPECT_TRUE(numbers == texts) << text;
                    count.points += static_cast<int>(d.pts.size());
                    const std::string stroked = describe(wkbOf(g, YOX_WKB_STROKE | YOX_WKB_MULTI));
                    // "CURVE" is part of COMPOUNDCURVE, CURVEPOLYGON and MULTICURVE, so with
                    // "CIRCULAR" below, two searches cover the curve types that the decoder can
                    // name here except MULTISURFACE.
                    EXPECT_EQ(stroked.find("CURVE"), std::string::npos) << stroked;
                    EXPECT_EQ(stroked.find("CIRCULAR"), std::string::npos) << stroked;
                    ObjectRef back(yox_newgeometry(wkb.data(), wkb.size(), -1));
                    EXPECT_EQ(wkbOf(back), wkb) << text;
                });
            }
        }
        EXPECT_EQ(errors->messages(), std::vector<std::string>{});
        // The lower limit keeps the test from passing on nothing: had the search found no geometry
        // in a file that has some, every check inside the lambda would have been skipped. The
        // other files must give none at all.
        if (hasGeometry) EXPECT_GT(count.points, 20);
        else EXPECT_EQ(count.values, 0);
    }
}

}  // namespace
