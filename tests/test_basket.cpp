// Baskets, files and the iterators over them.
#include "test_support.h"

#include "basket.h"
#include "boundary.h"

using namespace yoxtest;

namespace {

using BasketTest = LibraryTest;

// Texts never set read as null, not as empty strings, and numbers read as 0.
TEST_F(BasketTest, NewBasketAndNewFileAreEmpty) {
    FileRef f(newFile("x.xtf"));
    EXPECT_EQ(yox_getheadversion(f), nullptr);
    EXPECT_EQ(yox_getheadsender(f), nullptr);
    EXPECT_EQ(yox_getheadcomment(f), nullptr);
    EXPECT_EQ(yox_getmodel(f), nullptr);
    {
        IterRef it(yox_iteratorbasket(f));
        EXPECT_EQ(yox_nextbasket(it), nullptr);
    }
    BasketRef b(yox_newbasket(f));
    EXPECT_EQ(yox_getbaskettag(b), nullptr);
    EXPECT_EQ(yox_getbasketoid(b), nullptr);
    EXPECT_EQ(yox_getbasketconsistency(b), 0);
    EXPECT_EQ(yox_getbasketline(b), 0);
    EXPECT_EQ(yox_getbasketcol(b), 0);
}

TEST_F(BasketTest, GetObjectFindsTheFirstOfEqualOidsAndEmptyFindsUnnamed) {
    FileRef f(newFile("x.xtf"));
    BasketRef b(yox_newbasket(f));
    ObjectRef first(yox_newobject(b, "M.T.C", "7"));
    ObjectRef second(yox_newobject(b, "M.T.C", "7"));
    ObjectRef unnamed(yox_newobject(b, "M.T.C", nullptr));
    // The lookup hands out a reference of its own, so found and first hold the same object and
    // each releases it once.
    ObjectRef found(yox_getobject(b, "7"));
    EXPECT_EQ(found.h, first.h);
    // An empty oid matches the object created with a null one, although it comes third in the
    // basket.
    ObjectRef empty(yox_getobject(b, ""));
    EXPECT_EQ(empty.h, unnamed.h);
    EXPECT_EQ(yox_getobject(b, "8"), nullptr);
    // An object cannot be created without a tag, whatever its oid.
    EXPECT_EQ(yox_newobject(b, nullptr, "9"), nullptr);
    EXPECT_EQ(yox_getobject(nullptr, "7"), nullptr);
}

TEST_F(BasketTest, TagAndOidSettersReplaceTheCachedText) {
    FileRef f(newFile("x.xtf"));
    BasketRef b(yox_newbasket(f));
    yox_setbaskettag(b, "M.A");
    EXPECT_EQ(str(yox_getbaskettag(b)), "M.A");
    // The first tag has already been read, so a getter that kept its earlier text would still
    // answer M.A.
    yox_setbaskettag(b, "M.B");
    EXPECT_EQ(str(yox_getbaskettag(b)), "M.B");
    yox_setbasketoid(b, "b\xC3\xA4");
    EXPECT_EQ(str(yox_getbasketoid(b)), "b\xC3\xA4");
    // Null removes the oid: the getter gives null again, not an empty text.
    yox_setbasketoid(b, nullptr);
    EXPECT_EQ(yox_getbasketoid(b), nullptr);
    yox_setbasketconsistency(b, 42);
    EXPECT_EQ(yox_getbasketconsistency(b), 42);
}

TEST_F(BasketTest, ObjectIteratorDeliversInOrderAndLaterAppends) {
    FileRef f(newFile("x.xtf"));
    yox_basket b = yox_newbasket(f);
    IterRef it(yox_iteratorobject(b));
    IterRef other(yox_iteratorobject(b));
    // Both iterators start on an empty basket. Reaching the end twice must not finish this one,
    // since it has to deliver the objects added next.
    EXPECT_EQ(yox_nextobject(it), nullptr);
    EXPECT_EQ(yox_nextobject(it), nullptr);
    // The caller's reference is dropped at once; the basket's own keeps the object for the
    // iterators.
    yox_releaseobject(yox_newobject(b, "M.T.A", "1"));
    yox_releaseobject(yox_newobject(b, "M.T.B", "2"));
    yox_releasebasket(b);  // the iterator keeps the basket
    ObjectRef a(yox_nextobject(it));
    ASSERT_NE(a.h, nullptr);
    EXPECT_EQ(str(yox_getobjectoid(a)), "1");
    ObjectRef bb(yox_nextobject(it));
    EXPECT_EQ(str(yox_getobjectoid(bb)), "2");
    EXPECT_EQ(yox_nextobject(it), nullptr);
    // The first iterator is at its end by now, yet this one still starts with object 1.
    ObjectRef o1(yox_nextobject(other));
    EXPECT_EQ(str(yox_getobjectoid(o1)), "1") << "iterators advance independently";
    // wrong kind and null handle
    EXPECT_EQ(yox_nextbasket(it), nullptr);
    EXPECT_EQ(yox_nextobject(nullptr), nullptr);
}

TEST_F(BasketTest, BasketIteratorKeepsTheFileAliveAndSeesNewBaskets) {
    // A plain handle, because the test closes the file itself before the iterator is done.
    yox_file f = newFile("x.xtf");
    IterRef it(yox_iteratorbasket(f));
    BasketRef b1(yox_newbasket(f));
    yox_setbasketoid(b1, "B1");
    yox_close(f);  // the iterator keeps the file
    BasketRef got1(yox_nextbasket(it));
    EXPECT_EQ(got1.h, b1.h);
    EXPECT_EQ(yox_nextbasket(it), nullptr);
    // A basket iterator asked for an object gives null, as an object iterator asked for a basket
    // does.
    EXPECT_EQ(yox_nextobject(it), nullptr);
}

TEST_F(BasketTest, GetBasketFindsTheFirstEqualOidAndNullFindsUnnamed) {
    FileRef f(newFile("x.xtf"));
    BasketRef unnamed(yox_newbasket(f));
    BasketRef a(yox_newbasket(f));
    BasketRef a2(yox_newbasket(f));
    // The oids are given after creation, so the lookup has to see the current values. Of the two
    // baskets named A, the one created first wins.
    yox_setbasketoid(a, "A");
    yox_setbasketoid(a2, "A");
    BasketRef found(yox_getbasket(f, "A"));
    EXPECT_EQ(found.h, a.h);
    // Null finds the basket that never got an oid.
    BasketRef none(yox_getbasket(f, nullptr));
    EXPECT_EQ(none.h, unnamed.h);
    EXPECT_EQ(yox_getbasket(f, "Z"), nullptr);
}

TEST_F(BasketTest, SetModelTakesItsOwnReference) {
    FileRef f(newFile("x.xtf"));
    yox_basket m = yox_newbasket(f);
    yox_setmodel(f, m);
    yox_setmodel(f, m);                   // the same model again changes nothing
    // A second reference taken for the same model would make this 4.
    EXPECT_EQ(yox::rec(m)->refcount, 3);  // file list, model slot, caller
    // Two references remain, so the model slot still has a live basket to hand out.
    yox_releasebasket(m);
    BasketRef got(yox_getmodel(f));
    EXPECT_EQ(got.h, m);
    // Emptying the slot does not end the basket, which the file list and got still hold.
    yox_setmodel(f, nullptr);
    EXPECT_EQ(yox_getmodel(f), nullptr);
}

TEST_F(BasketTest, HeaderTextsSetAndClear) {
    FileRef f(newFile("x.xtf"));
    yox_setheadsender(f, "first");
    // The accented letter takes two bytes in UTF-8 and must come back unchanged, in place of the
    // first text.
    yox_setheadsender(f, "s\xC3\xA9nder");
    EXPECT_EQ(str(yox_getheadsender(f)), "s\xC3\xA9nder");
    yox_setheadsender(f, nullptr);
    EXPECT_EQ(yox_getheadsender(f), nullptr);
    yox_setheadcomment(f, "c");
    EXPECT_EQ(str(yox_getheadcomment(f)), "c");
    // Closing a null file is allowed and does nothing, and reading from one gives null.
    yox_close(nullptr);
    EXPECT_EQ(yox_getheadsender(nullptr), nullptr);
}

TEST_F(BasketTest, ObjectsOutliveTheirReleasedBasket) {
    FileRef f(newFile("x.xtf"));
    yox_basket b = yox_newbasket(f);
    ObjectRef o(yox_newobject(b, "M.T.C", "1"));
    yox_releasebasket(b);
    yox_close(f.h);
    // The file was closed by hand, so the holder must not close the same handle again.
    f.h = nullptr;
    // With the basket and file handles given up, the object must still accept a value and return
    // it.
    yox_setattrvalue(o, "a", "v");
    EXPECT_EQ(str(yox_getattrvalue(o, "a")), "v");
}

TEST_F(BasketTest, UntaggedObjectsAreRefusedByBaskets) {
    // Works on the classes directly, because yox_newobject already returns null without a tag and
    // addObject would not be reached with such an object.
    yox::yox_basket b;
    yox::yox_ptr<yox::yox_object> o(new yox::yox_object());
    EXPECT_FALSE(b.addObject(o.get()));
    // The refused object leaves no trace in the count.
    EXPECT_EQ(b.getObjectCount(), 0);
}

}  // namespace
