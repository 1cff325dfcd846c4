// Error objects, the error list and the default listener's lines.
#include "test_support.h"

#include "boundary.h"
#include "object.h"

#include <cstdio>
#include <string>

using namespace yoxtest;

namespace {

using ErrorTest = LibraryTest;

// Captures what the default listener writes to standard error.
std::string stderrOf(void (*issue)()) {
    // Capturing starts before the swap and the previous listener is put back before the text is
    // fetched, so only issue() runs with the default listener and the caller's own listener is in
    // place again afterwards.
    testing::internal::CaptureStderr();
    yox_listener old = yox_seterrlistener(yox_stderrlistener);
    issue();
    yox_seterrlistener(old);
    return testing::internal::GetCapturedStderr();
}

TEST_F(ErrorTest, ErrorObjectsCarryTagNumberAndAttributes) {
    yox_issueerr("plain");
    yox_issuesemerr("sem", "B1", nullptr);
    yox_issueparserr("parse", 1, 12, 4);
    const auto &e = errors->errors();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].tag, "yoxerr04.errors.Error");
    EXPECT_EQ(e[1].tag, "yoxerr04.errors.SemanticError");
    EXPECT_EQ(e[2].tag, "yoxerr04.errors.XmlParseError");
    // The numbers are compared with the first one and not with 1, because the counter runs on from
    // earlier tests in the same process.
    int n0 = std::stoi(e[0].oid);
    EXPECT_EQ(std::stoi(e[1].oid), n0 + 1);
    EXPECT_EQ(std::stoi(e[2].oid), n0 + 2);
    EXPECT_EQ(e[2].kind, "Missing");
    EXPECT_EQ(e[2].line, "12");
    EXPECT_EQ(e[2].col, "4");
}

TEST_F(ErrorTest, KindCodesNameTheirKind) {
    // Codes 0 to 2 have names of their own; 3 and -1 lie beyond either end and both give "Other".
    const std::pair<int, const char *> cases[] = {
        {0, "XmlParser"}, {1, "Missing"}, {2, "Invalid"}, {3, "Other"}, {-1, "Other"}};
    for (auto [code, text] : cases) {
        // Emptying the list first makes index 0 this round's error.
        errors->clear();
        yox_issueparserr("m", code, -3, 0);
        ASSERT_EQ(errors->errors().size(), 1u);
        EXPECT_EQ(errors->errors()[0].kind, text) << code;
        EXPECT_EQ(errors->errors()[0].line, "-3");
    }
}

TEST_F(ErrorTest, DefaultListenerWritesOneLinePerKind) {
    // The lambdas capture nothing, which lets them convert to the plain function pointer that
    // stderrOf takes.
    EXPECT_EQ(stderrOf([] { yox_issueerr("File 'x' doesn't exist"); }), "File 'x' doesn't exist\n");
    EXPECT_EQ(stderrOf([] { yox_issueparserr("m", 1, 12, 4); }), "Missing, 12, 4: m\n");
    EXPECT_EQ(stderrOf([] { yox_issuesemerr("m", "B", nullptr); }), "basket B: m\n");
    EXPECT_EQ(stderrOf([] { yox_issuesemerr("m", "B", "O"); }), "basket B, object O: m\n");
    EXPECT_EQ(stderrOf([] { yox_issueerr("Z\xC3\xBCrich"); }), "Z\xC3\xBCrich\n");
}

TEST_F(ErrorTest, DefaultListenerDumpsObjectsOfOtherTags) {
    FileRef f(newFile(""));
    BasketRef b(yox_newbasket(f));
    ObjectRef o(yox_newobject(b, "my.Error", nullptr));
    yox_setattrvalue(o, "what", "x");
    testing::internal::CaptureStderr();
    yox_stderrlistener(o);
    std::string out = testing::internal::GetCapturedStderr();
    // rfind with start 0 can only match at the very beginning, so this tests for a prefix; the
    // attribute line below is matched by its end alone.
    EXPECT_EQ(out.rfind("ERROR: my.Error\n", 0), 0u) << out;
    EXPECT_NE(out.find(", what\n"), std::string::npos) << out;
}

TEST_F(ErrorTest, IssueAnyErrKeepsTheObjectUnnumbered) {
    yox_issueerr("a");
    FileRef f(newFile(""));
    BasketRef b(yox_newbasket(f));
    ObjectRef mine(yox_newobject(b, "my.Error", nullptr));
    yox_issueanyerr(mine);
    yox_issueerr("b");
    const auto &e = errors->errors();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[1].tag, "my.Error");
    EXPECT_EQ(e[1].oid, "<null>");
    // With "a" numbered n, "b" gets n + 1: the object in between used up no number.
    EXPECT_EQ(std::stoi(e[2].oid), std::stoi(e[0].oid) + 1);
}

TEST_F(ErrorTest, UntaggedErrorObjectIsReportedNotAborted) {
    // Built directly, the object has no tag at all; it is then listed under the tag of a plain
    // error.
    yox::yox_ptr<yox::yox_object> untagged(new yox::yox_object());
    yox_issueanyerr(yox::handle(untagged.get()));
    ASSERT_EQ(errors->errors().size(), 1u);
    EXPECT_EQ(errors->errors()[0].tag, "yoxerr04.errors.Error");
    EXPECT_EQ(untagged->refcount, 1) << "the error list did not keep it";
    yox_issueanyerr(nullptr);
    EXPECT_EQ(errors->errors().size(), 1u);
}

TEST_F(ErrorTest, ListenerSwapReturnsThePreviousOne) {
    yox_listener mine = yox_seterrlistener(yox_stderrlistener);
    yox_listener back = yox_seterrlistener(nullptr);
    EXPECT_EQ(back, yox_stderrlistener);
    testing::internal::CaptureStderr();
    yox_issueerr("silent");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The listener found at the start goes back in, so that the one set here does not outlive the
    // test.
    yox_seterrlistener(mine);
}

}  // namespace
