// Streaming: the reader that hands out one object at a time gives what yox_open gives
// (errors, positions, read result, content), and the writer that takes one object at a
// time writes what yox_save writes.
#include "test_support.h"

#include "roundtrip_support.h"

#include <sys/stat.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace yoxtest;

namespace {

// Reads inputs once whole through yox_open and again piece by piece through a stream, and compares
// the two as plain text; then writes the same data through yox_save and through a writer and
// compares bytes and reports. A stream is used in a fixed order: take a basket, take its objects
// until null, go on to the next basket, and ask for the read result after the last one. Both ways
// report into the same error capture, so it is emptied between runs. StreamRef closes its stream
// when it goes out of scope, also when an ASSERT leaves the test early.
struct StreamRef {
    yox_stream h;
    explicit StreamRef(yox_stream s) : h(s) {}
    ~StreamRef() { yox_streamclose(h); }
    operator yox_stream() const { return h; }
};

// The comment holds an entity, so a reader has to give back "c & d" and not the raw text.
std::string header(const char *sender = "s") {
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\">\n"
               "<HEADERSECTION VERSION=\"2.2\" SENDER=\"") +
           sender + "\"><ALIAS/><COMMENT>c &amp; d</COMMENT></HEADERSECTION>\n";
}

// A transfer file: the header and `baskets` in the data section.
std::string doc(const std::string &baskets) {
    return header() + "<DATASECTION>\n" + baskets + "\n</DATASECTION>\n</TRANSFER>\n";
}

// Two objects that cover a plain attribute, a structure, a reference with an order position and a
// coordinate. The ids are read back without the leading x, so "x1" is looked up as "1".
const std::string kObjects =
    "<M.T.C TID=\"x1\"><A>v</A><S><M.S><B>b</B></M.S></S></M.T.C>\n"
    "<M.T.C TID=\"x2\"><R REF=\"x1\" "
    "ORDER_POS=\"3\"/><P><COORD><C1>1</C1><C2>2</C2></COORD></P></M.T.C>\n";

// Position and kind are part of the text, so two runs with equal messages at different places
// still compare as different.
std::string errorText(const Error &e) {
    return e.tag + "|" + e.message + "|" + e.kind + "|" + e.line + ":" + e.col;
}

// Describes the basket without its objects, because a streamed basket has none to show. Both
// readers add the objects themselves, right after this line.
std::string basketText(yox_basket b) {
    std::ostringstream out;
    out << "basket " << str(yox_getbaskettag(b)) << " bid=" << str(yox_getbasketoid(b))
        << " cons=" << yox_getbasketconsistency(b) << " at " << yox_getbasketline(b) << ":"
        << yox_getbasketcol(b) << "\n";
    return out.str();
}

// The position goes in front of the content, so the comparison also covers where each object was
// found.
std::string objectText(yox_object o) {
    std::ostringstream out;
    out << "at " << yox_getobjectline(o) << ":" << yox_getobjectcol(o) << "\n";
    describeObject(o, out, 1);
    return out.str();
}

// What yox_open gives for a file: errors, read result, header and content.
struct Outcome {
    // Kept in the order of reporting, so a changed order counts as a difference.
    std::vector<std::string> errors;
    int result = 0;
    // Stays empty when there is no file record or no stream, which makes a failed open compare as
    // equal on both sides.
    std::string content;
};

class StreamTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // For a parameterised test the name includes the input's name, so each input has a
        // directory name of its own.
        dir = tempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    std::string write(const std::string &content, const std::string &name = "in.xtf") {
        std::string path = dir + "/" + name;
        writeFile(path, content);
        return path;
    }
    // Hands over the captured errors and empties both the capture and the library's own list.
    // Without that the next run would start with the reports of the one before, and the comparison
    // would fail.
    std::vector<std::string> takeErrors() {
        std::vector<std::string> out;
        for (const Error &e : errors->errors()) out.push_back(errorText(e));
        errors->clear();
        yox_clearerrors();
        return out;
    }

    // Builds its text in the same layout as streamed: one header line, then each basket followed
    // by its objects. A change to one of the two needs the same change in the other.
    Outcome opened(const std::string &path) {
        Outcome r;
        yox_file f = yox_open(path.c_str(), 0, nullptr);
        r.errors = takeErrors();
        // Asked before the null check, so the result for a file that could not be opened is
        // compared as well.
        r.result = yox_getreadresult(f);
        if (!f) return r;
        r.content = "version=" + str(yox_getheadversion(f)) +
                    " sender=" + str(yox_getheadsender(f)) +
                    " comment=" + str(yox_getheadcomment(f)) + "\n";
        IterRef it(yox_iteratorbasket(f));
        while (yox_basket b = yox_nextbasket(it)) {
            r.content += basketText(b);
            IterRef io(yox_iteratorobject(b));
            while (yox_object o = yox_nextobject(io)) {
                r.content += objectText(o);
                // Each object and basket an iterator hands out is released by the caller once its
                // text has been taken.
                yox_releaseobject(o);
            }
            yox_releasebasket(b);
        }
        yox_close(f);
        return r;
    }

    // The same through a stream; with takeObjects false only the baskets are taken.
    Outcome streamed(const std::string &path, bool takeObjects = true) {
        Outcome r;
        StreamRef s(yox_streamopen(path.c_str()));
        // Collected apart from the header line, which is put in front only when the stream has
        // been read.
        std::string content;
        while (yox_basket b = yox_streamnextbasket(s)) {
            content += basketText(b);
            // "1" is the id of the first object in kObjects, so the lookup would find something if
            // the stream had kept objects in the basket.
            EXPECT_EQ(yox_getobject(b, "1"), nullptr) << "a streamed basket holds no objects";
            // The basket is released before its objects are read; the stream does not need the
            // caller's handle to go on.
            yox_releasebasket(b);
            // Going straight to the next basket makes the stream read past the objects not taken.
            if (!takeObjects) continue;
            while (yox_object o = yox_streamnext(s)) {
                content += objectText(o);
                yox_releaseobject(o);
            }
        }
        // A stream reports while it reads, so its errors are complete only after the loop, whereas
        // yox_open has reported everything when it returns.
        r.errors = takeErrors();
        r.result = yox_streamreadresult(s);
        if (s.h)
            r.content = "version=" + str(yox_streamheadversion(s)) +
                        " sender=" + str(yox_streamheadsender(s)) +
                        " comment=" + str(yox_streamheadcomment(s)) + "\n" + content;
        return r;
    }

    std::string dir;
};

// ---------------------------------------------------------------------------------------
// Reading: the same as yox_open, input by input.

struct Input {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char *name;
    std::string content;  // written to the file; "" with `path` set: a special path
    // Null means that `content` is written to a file. Otherwise it is "DIR" for the test directory
    // itself, a path under "corpus/" in the test data, or a name in the test directory that is not
    // created.
    const char *path = nullptr;
    // Makes GoogleTest show an input by its name instead of printing its contents.
    friend void PrintTo(const Input &c, std::ostream *os) { *os << c.name; }
};

// Each level adds two elements, and the closing tags are put in front so that they mirror the
// opening ones. Two levels give <S><M.S><S><M.S> and </M.S></S></M.S></S>; 140 levels put 280
// elements inside the object.
std::string deepNesting(int levels) {
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
        open += "<S><M.S>";
        close = "</M.S></S>" + close;
    }
    return doc("<M.T BID=\"xb\"><M.T.C TID=\"x1\">" + open + close + "</M.T.C></M.T>");
}

class SameAsOpen : public StreamTest, public ::testing::WithParamInterface<Input> {};

TEST_P(SameAsOpen, ErrorsPositionsResultAndContent) {
    const Input &in = GetParam();
    std::string path;
    // The order of the branches matters: the last one takes any other name as a file in the test
    // directory, and since nothing is written there, "missing.xtf" does not exist.
    if (!in.path) path = write(in.content);
    else if (std::string(in.path) == "DIR") path = dir;
    else if (std::string(in.path).rfind("corpus/", 0) == 0)
        path = std::string(YOX_TEST_DATA) + "/" + in.path;
    else path = dir + "/" + in.path;

    const Outcome o = opened(path);
    const Outcome s = streamed(path);
    EXPECT_EQ(s.errors, o.errors);
    EXPECT_EQ(s.result, o.result);
    // A basket the document breaks off in is not in yox_open's file; a stream has handed
    // out its start and its complete objects before the break.
    if (o.result == YOX_OK) EXPECT_EQ(s.content, o.content);
    else EXPECT_EQ(s.content.substr(0, o.content.size()), o.content);
    // Baskets taken without their objects: the objects are still read, with their errors.
    const Outcome skipped = streamed(path, false);
    // The content is not compared here, as it lacks the objects on purpose.
    EXPECT_EQ(skipped.errors, o.errors);
    EXPECT_EQ(skipped.result, o.result);
}

// The inputs go from well-formed documents through broken XML and wrong content to paths that are
// no readable file. "Binary" gives its length of 16 because the text holds zero bytes; taken as a
// plain C string it would end after 8.
INSTANTIATE_TEST_SUITE_P(
    Stream, SameAsOpen,
    ::testing::Values(
        Input{"Clean", doc("<M.T BID=\"xb1\">" + kObjects +
                           "</M.T>\n<M.T BID=\"xb2\" CONSISTENCY=\"INCOMPLETE\"></M.T>"
                           "\n<M.U BID=\"xb3\"><M.U.D TID=\"x9\"/></M.U>")},
        Input{"XmlErrorInTheSecondBasket",
              doc("<M.T BID=\"xb1\">" + kObjects +
                  "</M.T>\n<M.T BID=\"xb2\"><M.T.C TID=\"x3\"></M.T.D></M.T>")},
        Input{"EndsInsideABasket", header() + "<DATASECTION><M.T BID=\"xb1\">" + kObjects},
        Input{"Empty", ""}, Input{"Binary", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)},
        Input{"Text", "just some words\n"},
        Input{"OtherRoot",
              "<?xml version=\"1.0\"?>\n<OTHER><M.T><M.T.C TID=\"x1\" "
              "OPERATION=\"X\"/></M.T></OTHER>"},
        Input{"Interlis24",
              "<?xml version=\"1.0\"?>\n<ili:transfer "
              "xmlns:ili=\"http://www.interlis.ch/xtf/2.4/INTERLIS\"/>"},
        Input{
            "ContentErrors",
            "<?xml version=\"1.0\"?>\n<TRANSFER xmlns=\"http://www.interlis.ch/INTERLIS2.2\">"
            "<HEADERSECTION VERSION=\"2.3\"/><DATASECTION>\n<M.T CONSISTENCY=\"BAD\" KIND=\"X\">\n"
            "<M.T.C TID=\"x1\" OPERATION=\"MODIFY\" CONSISTENCY=\"x\"><R REF=\"x2\" "
            "ORDER_POS=\"0\"/></M.T.C>\n"
            "</M.T></DATASECTION></TRANSFER>"},
        Input{"LeftOut", doc("text <Other/> <M.T BID=\"xb1\" FOO=\"1\">words\n<M.T.C TID=\"x1\" "
                             "BAR=\"2\" BAZ=\"3\">between"
                             "<A>t<X/></A><S><M.S TID=\"x5\"><B>b</B></M.S>text</S><R "
                             "REF=\"x2\">in ref</R></M.T.C>\n"
                             "more words</M.T>")},
        // Reported once per object: also for an object made where the one before was freed.
        Input{"TextBetweenTheAttributesOfEachObject",
              doc("<M.T BID=\"xb1\"><M.T.C TID=\"x1\">one<A>v</A>two</M.T.C>\n<M.T.C "
                  "TID=\"x2\">three<A>w</A></M.T.C>\n"
                  "<M.T.C TID=\"x3\">four<A>w</A></M.T.C></M.T>")},
        Input{"MalformedGeometry",
              doc("<M.T BID=\"xb1\"><M.T.C TID=\"x1\"><P><COORD><C2>1</C2></COORD></P>"
                  "<L><POLYLINE><COORD><C1>1</C1></COORD><ARC><C1>2</C1></ARC></POLYLINE></L>"
                  "<G><SURFACE><BOUNDARY></BOUNDARY></SURFACE></G><A>after</A></M.T.C>"
                  "<M.T.C TID=\"x2\"><A>next</A></M.T.C></M.T>")},
        Input{"SecondHeaderAndUnknownElements",
              header() + "<HEADERSECTION/><FOO/><DATASECTION><M.T BID=\"xb\">" + kObjects +
                  "</M.T></DATASECTION><BAR/></TRANSFER>"},
        Input{"NestedTooDeeply", deepNesting(140)}, Input{"MissingFile", "", "missing.xtf"},
        Input{"Directory", "", "DIR"},
        Input{"CorpusGrundstuecksbeschrieb", "", "corpus/grundstuecksbeschrieb.xtf"},
        Input{"CorpusNpExample", "", "corpus/NP_Example.xtf"},
        Input{"CorpusRoadsExdm2ien", "", "corpus/RoadsExdm2ien.xml"},
        Input{"CorpusObuc", "", "corpus/Obuc_Mutation_948_2014_07_17.xml"}),
    [](const ::testing::TestParamInfo<Input> &i) { return i.param.name; });

TEST_F(StreamTest, ObjectsComeBasketByBasketAndOutliveTheStream) {
    // Three baskets: one with two objects, one empty, and one whose only object the test never
    // takes.
    const std::string path = write(doc("<M.T BID=\"xb1\">" + kObjects +
                                       "</M.T>\n<M.T BID=\"xb2\"></M.T>\n<M.T BID=\"xb3\">"
                                       "<M.T.C TID=\"x7\"><A>last</A></M.T.C></M.T>"));
    StreamRef s(yox_streamopen(path.c_str()));
    ASSERT_NE(s.h, nullptr);
    EXPECT_EQ(yox_streamnext(s), nullptr) << "no object before the first basket";
    EXPECT_EQ(yox_streambasket(s), nullptr);
    BasketRef b1(yox_streamnextbasket(s));
    EXPECT_EQ(str(yox_getbasketoid(b1)), "b1");
    // The header can be read as soon as the first basket has been handed out.
    EXPECT_EQ(str(yox_streamheadsender(s)), "s");
    EXPECT_EQ(str(yox_streamheadcomment(s)), "c & d");
    // Until the end is reached the result is the same code as for a failed read, so a caller must
    // not judge by it before yox_streamnextbasket has given null.
    EXPECT_EQ(yox_streamreadresult(s), YOX_ERR_READ) << "not known before the end";
    ObjectRef o1(yox_streamnext(s));
    EXPECT_EQ(str(yox_getobjectoid(o1)), "1");
    {
        BasketRef current(yox_streambasket(s));
        // The stream hands out the same record again, and this handle too is given back by its
        // BasketRef.
        EXPECT_EQ(current.h, b1.h);
        IterRef io(yox_iteratorobject(current));
        EXPECT_EQ(yox_nextobject(io), nullptr) << "the basket keeps no objects";
    }
    ObjectRef o2(yox_streamnext(s));
    EXPECT_EQ(str(yox_getobjectoid(o2)), "2");
    EXPECT_EQ(yox_streamnext(s), nullptr) << "end of the first basket";
    // Asking again after the end of a basket gives null once more and does not slip into the next
    // basket.
    EXPECT_EQ(yox_streamnext(s), nullptr);
    BasketRef b2(yox_streamnextbasket(s));
    EXPECT_EQ(str(yox_getbasketoid(b2)), "b2");
    EXPECT_EQ(yox_streamnext(s), nullptr) << "an empty basket";
    BasketRef b3(yox_streamnextbasket(s));
    EXPECT_EQ(str(yox_getbasketoid(b3)), "b3");
    EXPECT_EQ(yox_streamnextbasket(s), nullptr) << "the untaken object is skipped";
    EXPECT_EQ(yox_streambasket(s), nullptr);
    EXPECT_EQ(yox_streamreadresult(s), YOX_OK);
    // The end is lasting as well: a further call gives null and leaves the stream usable for
    // closing.
    EXPECT_EQ(yox_streamnextbasket(s), nullptr);
    yox_streamclose(s.h);
    // Cleared because StreamRef closes its handle on leaving the test, and the stream must not be
    // closed twice. Closing null is allowed.
    s.h = nullptr;
    // The objects handed out belong to the caller.
    EXPECT_EQ(str(yox_getattrvalue(o1, "A")), "v");
    // The reference's REF="x1" comes back as "1", read after the stream is closed, so the nested
    // record lives on with its object.
    ObjectRef ref(yox_getattrobj(o2, "R", 0));
    EXPECT_EQ(str(yox_getobjectrefoid(ref)), "1");
    EXPECT_EQ(str(yox_getbaskettag(b3)), "M.T");
}

TEST_F(StreamTest, NullAndMissingGiveTheAbsentResult) {
    EXPECT_EQ(yox_streamopen(nullptr), nullptr);
    EXPECT_EQ(yox_streamnextbasket(nullptr), nullptr);
    EXPECT_EQ(yox_streamnext(nullptr), nullptr);
    EXPECT_EQ(yox_streambasket(nullptr), nullptr);
    EXPECT_EQ(yox_streamheadsender(nullptr), nullptr);
    EXPECT_EQ(yox_streamheadversion(nullptr), nullptr);
    EXPECT_EQ(yox_streamheadcomment(nullptr), nullptr);
    EXPECT_EQ(yox_streamreadresult(nullptr), YOX_ERR_READ);
    yox_streamclose(nullptr);
    // Checked before the missing file is tried, since that does report. Null arguments give their
    // absent result silently.
    EXPECT_TRUE(errors->errors().empty());
    const std::string missing = dir + "/none.xtf";
    EXPECT_EQ(yox_streamopen(missing.c_str()), nullptr);
    EXPECT_EQ(errors->messages(), std::vector<std::string>{"File '" + missing + "' doesn't exist"});
}

TEST_F(StreamTest, ClosingPartWayGivesEverythingBack) {
    std::string objects;
    // With 200 objects and only one taken, the stream is closed with most of the basket still
    // ahead. The handles go in reverse order of declaration: the object, the basket, then the
    // stream.
    for (int i = 0; i < 200; ++i)
        objects += "<M.T.C TID=\"x" + std::to_string(i) + "\"><A>v</A></M.T.C>\n";
    const std::string path = write(doc("<M.T BID=\"xb1\">" + objects + "</M.T>"));
    StreamRef s(yox_streamopen(path.c_str()));
    BasketRef b(yox_streamnextbasket(s));
    ObjectRef o(yox_streamnext(s));
    EXPECT_EQ(str(yox_getobjectoid(o)), "0");
    // The LibraryTest finds any record the stream would leave behind.
}

// ---------------------------------------------------------------------------------------
// Writing: the same bytes as yox_save.

class WriterTest : public StreamTest {
protected:
    // yox_save of `in` with `model` to `saved`, and a stream of `in` through a writer to
    // `written`; returns the errors of each.
    std::pair<std::vector<std::string>, std::vector<std::string>> both(const std::string &in,
                                                                       yox_basket model,
                                                                       const std::string &saved,
                                                                       const std::string &written) {
        // yox_save replaces the file it was opened from, so the input is copied first and stays as
        // it is for the stream.
        writeFile(saved, readFile(in));
        {
            FileRef f(yox_open(saved.c_str(), 0, nullptr));
            // Reports from reading are dropped, so that only those of the save are returned.
            takeErrors();
            yox_setmodel(f, model);
            EXPECT_EQ(yox_save(f), YOX_OK);
        }
        std::vector<std::string> saveErrors = takeErrors();
        std::string sender, comment;
        {
            StreamRef s(yox_streamopen(in.c_str()));
            std::vector<std::pair<yox_basket, std::vector<yox_object>>> parts;
            yox_writer w = nullptr;
            while (yox_basket b = yox_streamnextbasket(s)) {
                // The writer is opened when the first basket has arrived, because the header it
                // copies is known by then.
                if (!w) {
                    // Drops what reading up to the first basket has reported. Reports from reading
                    // further on would stay among the writer's and spoil the comparison, so the
                    // input must read without any from there.
                    takeErrors();
                    FileRef head(yox_streamhead(s));
                    w = yox_writeropenhead(written.c_str(), model, head);
                    EXPECT_NE(w, nullptr);
                }
                EXPECT_EQ(yox_writerbasketof(w, b), YOX_OK);
                // The writer does not need the caller's handle after the call; the objects that
                // follow belong to the basket it was given last.
                yox_releasebasket(b);
                while (yox_object o = yox_streamnext(s)) {
                    EXPECT_EQ(yox_writerobject(w, o), YOX_OK);
                    yox_releaseobject(o);
                }
            }
            // An input without baskets leaves w null, and closing null gives YOX_ERR_WRITE, so the
            // input needs at least one basket.
            EXPECT_EQ(yox_writerclose(w), YOX_OK);
        }
        // The reports of yox_save come first, those of the writer second; the writer's are taken
        // after the close and after the stream is gone.
        return {saveErrors, takeErrors()};
    }
};

TEST_F(WriterTest, CorpusFilesAreWrittenAsYoxSaveWritesThem) {
    // Counts the reports over all files, to show that the shortened models really left something
    // out and the lists were not just equally empty.
    std::size_t leftOutReports = 0;
    for (const char *name :
         {"grundstuecksbeschrieb.xtf", "NP_Example.xtf", "RoadsExdm2ien.xml",
          "Obuc_Mutation_948_2014_07_17.xml", "VOLLZUG_SO0200002401_1531_20180105113131.xml"}) {
        SCOPED_TRACE(name);
        const std::string in = std::string(YOX_TEST_DATA) + "/corpus/" + name;
        FileRef f(yox_open(in.c_str(), 0, nullptr));
        std::vector<std::pair<std::string, std::vector<std::string>>> order = observedOrder(f);
        // One class is erased below and back() needs another one to remain.
        ASSERT_GE(order.size(), 2u);
        // A model that lacks a class and an attribute of another, so that what is left
        // out is reported too.
        order.erase(order.begin());
        // pop_back on an empty list is undefined, so a class without attributes is left as it is.
        if (!order.back().second.empty()) order.back().second.pop_back();
        BasketRef model(buildModel(order));
        const std::string saved = dir + "/saved-" + name, written = dir + "/written-" + name;
        auto errs = both(in, model, saved, written);
        EXPECT_EQ(errs.second, errs.first);
        leftOutReports += errs.first.size();
        const std::string bytes = readFile(saved);
        // Two empty files would also be equal; the minimum size rules that out.
        EXPECT_GT(bytes.size(), 500u);
        EXPECT_TRUE(readFile(written) == bytes) << "the written file differs from the saved one";
    }
    EXPECT_GT(leftOutReports, 3u);
    std::vector<std::string> left = entries(dir);
    // Five inputs with one saved and one written file each make ten entries, so a leftover
    // temporary file would show as an eleventh.
    EXPECT_EQ(left.size(), 10u) << "no temporary file is left behind";
}

TEST_F(WriterTest, BasketsAndObjectsGivenByHandAsYoxSaveWritesThem) {
    BasketRef model(buildModel({{"M.T.C", {"A", "B"}}}));
    const std::string saved = dir + "/saved.xtf", written = dir + "/written.xtf";
    FileRef f(newFile(saved));
    // The same sender goes to the record and to the writer, with markup characters and multi-byte
    // UTF-8 in it, so both have to escape it alike.
    yox_setheadsender(f, "\xC3\xBC <&> \xF0\x9F\x98\x80");
    yox_writer w = yox_writeropen(written.c_str(), model, "\xC3\xBC <&> \xF0\x9F\x98\x80", nullptr);
    ASSERT_NE(w, nullptr);
    // Refusing the call leaves the writer usable: the calls below still succeed on it.
    EXPECT_EQ(yox_writerobject(w, nullptr), YOX_ERR_WRITE);
    // Baskets of one, two and three objects with the ids 0, then 10 and 11, then 20 to 22. The
    // middle one has another topic, and k also serves as the consistency value. Each is given to
    // the record and to the writer in the same order.
    for (int k = 0; k < 3; ++k) {
        const std::string bid = "b" + std::to_string(k);
        BasketRef b(yox_newbasket(f));
        yox_setbaskettag(b, k == 1 ? "M.T2" : "M.T");
        yox_setbasketoid(b, bid.c_str());
        yox_setbasketconsistency(b, k);
        EXPECT_EQ(yox_writerbasket(w, k == 1 ? "M.T2" : "M.T", bid.c_str(), k), YOX_OK);
        for (int i = 0; i < k + 1; ++i) {
            const std::string oid = std::to_string(k * 10 + i);
            ObjectRef o(yox_newobject(b, "M.T.C", oid.c_str()));
            // B is set before A, the reverse of the model's order, and Other has no place in the
            // model, so the comparison also covers attributes that do not arrive as the model
            // lists them.
            yox_setattrvalue(o, "B", "second ]]> \r");
            yox_setattrvalue(o, "A", "first");
            yox_setattrvalue(o, "Other", "not in the model");
            EXPECT_EQ(yox_writerobject(w, o), YOX_OK);
        }
    }
    // A basket without a topic is reported, and left out with its objects, as by yox_save.
    BasketRef untagged(yox_newbasket(f));
    ObjectRef lost(yox_newobject(untagged, "M.T.C", "99"));
    yox_basket bare = untagged;
    // Leaving the basket out is not an error to the caller: this call and the one for its object
    // both return YOX_OK, and only the report tells of it.
    EXPECT_EQ(yox_writerbasketof(w, bare), YOX_OK);
    EXPECT_EQ(yox_writerobject(w, lost), YOX_OK);
    EXPECT_EQ(yox_writerclose(w), YOX_OK);
    // Taken before yox_save runs, as both report into the same capture.
    std::vector<std::string> streamErrors = takeErrors();
    yox_setmodel(f, model);
    EXPECT_EQ(yox_save(f), YOX_OK);
    EXPECT_EQ(streamErrors, takeErrors());
    // Six objects carry the unlisted attribute and one basket has no topic, yet there are two
    // reports, so the attribute is not reported again for every object.
    EXPECT_EQ(streamErrors.size(), 2u);
    EXPECT_TRUE(readFile(written) == readFile(saved)) << readFile(written) << "\n---\n"
                                                      << readFile(saved);
}

TEST_F(WriterTest, AbortAndFailuresLeaveTheTargetAsItWas) {
    BasketRef model(buildModel({{"M.T.C", {"A"}}}));
    const std::string target = dir + "/out.xtf";
    writeFile(target, "old");
    yox_writer w = yox_writeropen(target.c_str(), model, "s", "c");
    ASSERT_NE(w, nullptr);
    // A writer creates its temporary file on opening, not on closing; the target keeps its old
    // content meanwhile.
    EXPECT_EQ(entries(dir).size(), 2u) << "the temporary file beside the target";
    EXPECT_EQ(yox_writerbasket(w, "M.T", "b", 0), YOX_OK);
    // Gives the writer back and removes the temporary file, although a basket has already been
    // begun.
    yox_writerabort(w);
    EXPECT_EQ(readFile(target), "old");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"out.xtf"});

    EXPECT_EQ(yox_writeropen(target.c_str(), nullptr, "s", "c"), nullptr);
    // The capture is not emptied between these failures, so back() picks the latest message.
    EXPECT_EQ(errors->messages().back(), "model required to save data");
    const std::string nowhere = dir + "/no such dir/out.xtf";
    EXPECT_EQ(yox_writeropen(nowhere.c_str(), model, "s", "c"), nullptr);
    EXPECT_EQ(errors->messages().back(),
              "cannot write file '" + nowhere + "': No such file or directory");
    EXPECT_EQ(yox_writeropen(nullptr, model, "s", "c"), nullptr);
    EXPECT_EQ(yox_writerbasket(nullptr, "M.T", "b", 0), YOX_ERR_WRITE);
    EXPECT_EQ(yox_writerbasketof(nullptr, nullptr), YOX_ERR_WRITE);
    EXPECT_EQ(yox_writerobject(nullptr, nullptr), YOX_ERR_WRITE);
    EXPECT_EQ(yox_writerclose(nullptr), YOX_ERR_WRITE);
    yox_writerabort(nullptr);
    // None of the refused calls may have touched the target or left a file beside it.
    EXPECT_EQ(readFile(target), "old");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"out.xtf"});

    // A writer given no basket writes a file without baskets; an object before the first
    // basket is refused.
    w = yox_writeropen(target.c_str(), model, nullptr, nullptr);
    // This record only supplies an object to offer to the writer. It is not saved, so x.xtf is not
    // written.
    FileRef f(newFile(dir + "/x.xtf"));
    BasketRef b(yox_newbasket(f));
    ObjectRef o(yox_newobject(b, "M.T.C", "1"));
    EXPECT_EQ(yox_writerobject(w, o), YOX_ERR_WRITE);
    // The refused object does not spoil the writer: closing still succeeds and replaces the old
    // content with a file that reads without error.
    EXPECT_EQ(yox_writerclose(w), YOX_OK);
    FileRef back(yox_open(target.c_str(), 0, nullptr));
    EXPECT_EQ(yox_getreadresult(back), YOX_OK);
    IterRef it(yox_iteratorbasket(back));
    EXPECT_EQ(yox_nextbasket(it), nullptr);
}

}  // namespace
