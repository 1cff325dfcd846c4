// The order in which a save writes a class's attributes comes from the ORDER_POS of the
// model's entries, not from the order the entries stand in the model basket.
#include "test_support.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace yoxtest;

namespace {

class ModelOrderTest : public LibraryTest {};

// Gives the model's entries (in basket order) the positions `positions`, one each.
void reposition(yox_basket model, const std::vector<unsigned> &positions) {
    IterRef it(yox_iteratorobject(model));
    std::size_t next = 0;
    while (yox_object o = yox_nextobject(it)) {
        ObjectRef entry(o);
        if (str(yox_getobjecttag(entry)) != "yox04.metamodel.ViewableAttributesAndRoles") continue;
        ASSERT_LT(next, positions.size());
        ObjectRef role(yox_getattrobj(entry, "attributesAndRoles", 0));
        yox_setobjectreforderpos(role, positions[next++]);
    }
    EXPECT_EQ(next, positions.size());
}

// The attribute elements of the one object in a saved document, in document order.
std::vector<std::string> writtenAttributes(const std::string &doc,
                                           const std::vector<std::string> &names) {
    std::vector<std::pair<std::size_t, std::string>> found;
    for (const std::string &n : names) {
        std::size_t at = doc.find("<" + n + ">");
        if (at != std::string::npos) found.emplace_back(at, n);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> order;
    for (const auto &f : found) order.push_back(f.second);
    return order;
}

TEST_F(ModelOrderTest, EntriesInAnyOrderGiveTheOrderOfTheirPositions) {
    const std::vector<std::string> names{"a", "b", "c", "d"};
    struct Case {
        std::vector<unsigned> positions;  // of a, b, c, d as the entries stand
        std::vector<std::string> written;
    };
    const std::vector<Case> cases{
        {{1, 2, 3, 4}, {"a", "b", "c", "d"}},
        {{4, 3, 2, 1}, {"d", "c", "b", "a"}},
        {{3, 1, 4, 2}, {"b", "d", "a", "c"}},
        {{2, 4, 1, 3}, {"c", "a", "d", "b"}},
    };
    for (const Case &c : cases) {
        const std::string path = tempDir("shuffled") + "/out.xtf";
        FileRef file(newFile(path));
        BasketRef model(buildModel({{"M.T.C", names}}));
        reposition(model, c.positions);
        yox_setmodel(file, model);
        BasketRef b(yox_newbasket(file));
        yox_setbaskettag(b, "M.T");
        yox_setbasketoid(b, "B1");
        ObjectRef o(yox_newobject(b, "M.T.C", "1"));
        for (const std::string &n : names) yox_setattrvalue(o, n.c_str(), n.c_str());
        ASSERT_EQ(yox_save(file), YOX_OK);
        EXPECT_EQ(writtenAttributes(readFile(path), names), c.written);
    }
    EXPECT_TRUE(errors->messages().empty());
}

}  // namespace
