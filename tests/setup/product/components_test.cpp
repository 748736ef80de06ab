// The component lists in the process: the size texts that the dialogs show, the names a
// component list item applies to, inherited hiding and fixing, sizes looked up by name only,
// and the free space against an empty target.
#include "product/components.h"
#include "state/variables.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kst;

namespace {

class ComponentsTest : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        ClearComponents();
        ComponentSizes.clear();
        InstalledBaseSize = 0;
        ClearVariables();
    }
};

TEST(ComponentSizeText, UnitsAndDigitGroups) {
    constexpr std::int64_t GiB = std::int64_t(1) << 30;
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 bytes"},
        {999, "999 bytes"},
        {1000, "1,000 bytes"},
        {1048575, "1,048,575 bytes"},
        {1048576, "1,024 KB"},
        {1048576 + 1023, "1,024 KB"}, // truncated, never rounded
        {GiB - 1, "1,048,575 KB"},
        {GiB, "1,024 MB"},
        {5 * GiB, "5,120 MB"},
        {-1, "-1 bytes"},
        {-5 * GiB, "-5,368,709,120 bytes"}, // negative counts stay in bytes
        {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808 bytes"},
        {std::numeric_limits<std::int64_t>::max(), "8,796,093,022,207 MB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(RequiredSpaceText(bytes), text) << bytes;
}

TEST_F(ComponentsTest, ListItemsApplyToTheComponentAndWhatLiesBelowIt) {
    const struct {
        const char* name;
        const char* item;
        bool applies;
    } cases[] = {
        {"Tools", "Tools", true},          {"Tools\\Docs", "Tools", true},
        {"tools\\docs\\x", "TOOLS", true}, {"ToolsExtra", "Tools", false},
        {"Tools", "Tools\\Docs", false},   {"Über\\Eins", "über", true}, // the code page's letters
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSameOrBelow(c.name, c.item), c.applies) << c.name << " / " << c.item;
}

TEST_F(ComponentsTest, HiddenAndFixedAreInheritedFromAncestors) {
    for (const char* name : {"A", "A\\B", "AB"})
        DefineComponent(name, "", true);
    SetComponentVisibility("a", false);
    SetComponentChoice("A\\B", false);
    EXPECT_TRUE(IsHiddenWithAncestors("A\\B"));
    EXPECT_FALSE(IsComponentHidden("A\\B"));
    EXPECT_FALSE(IsHiddenWithAncestors("AB"));
    EXPECT_TRUE(IsFixedWithAncestors("A\\B\\C"));
    EXPECT_FALSE(IsFixedWithAncestors("A"));
    // Hiding or fixing an undefined component does nothing; showing one that is not hidden
    // neither.
    SetComponentVisibility("Undefined", false);
    SetComponentVisibility("AB", true);
    EXPECT_EQ(HiddenComponents, std::vector<std::string>{"a"});
}

TEST_F(ComponentsTest, SizesAreFoundByNameOnly) {
    // Components named like sizes must not be taken for size entries, nor the other way round.
    DefineComponent("A", "", true);
    DefineComponent("0", "", true);
    DefineComponent("1024", "", false);
    SetComponentSize("A", 1024);
    SetComponentSize("0", 7);
    SetComponentSize("1024", 5);
    EXPECT_EQ(ComponentSize("A"), 1024);
    EXPECT_EQ(ComponentSize("0"), 7);
    EXPECT_EQ(ComponentSize("1024"), 5);
    ASSERT_EQ(ComponentSizes.size(), 3u);
    EXPECT_EQ(ComponentSizes[0].Name, "A");
    EXPECT_EQ(SelectedComponentsSize(), 1031);
    InstalledBaseSize = 1000;
    EXPECT_EQ(SelectedComponentsSize(), 31);
}

TEST_F(ComponentsTest, FreeSpaceWithoutTargetIsMinusOne) {
    EXPECT_EQ(TargetDriveFreeBytes(), -1); // TARGETDIR undefined
    SetVariable("TARGETDIR", "", "Test");
    EXPECT_EQ(FreeSpaceText(), "-1 bytes");
    DefineComponent("A", "", true);
    SetComponentSize("A", 10);
    EXPECT_EQ(FreeSpaceLeftText(), "-11 bytes");
}

} // namespace
