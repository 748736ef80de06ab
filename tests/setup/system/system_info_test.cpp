// The engine's system information helpers that statements of several families share: version
// numbers taken from text, the 64-bit key deletion and GUID texts.
#include "system/system_info.h"
#include "temp_machine.h"
#include "text/errors.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace kst;

TEST(SystemInfo, TakeVersionNumberEatsOnePartAtATime) {
    std::string text = "7.0.5730.11";
    std::vector<std::uint32_t> parts;
    for (int i = 0; i < 5; ++i)
        parts.push_back(TakeVersionNumber(text));
    EXPECT_EQ(parts, (std::vector<std::uint32_t>{7, 0, 5730, 11, 0}));
    EXPECT_EQ(text, "");

    std::string last = "5.x"; // a last part that is no number counts 0
    EXPECT_EQ(TakeVersionNumber(last), 5u);
    EXPECT_EQ(TakeVersionNumber(last), 0u);
    std::string first = "x.1"; // a part before a dot must be a number
    EXPECT_THROW(TakeVersionNumber(first), EngineError);
}

TEST(SystemInfo, DeleteKey64DeletesOneLeafKey) {
    bvs::test::TempMachine m;
    bvs::reg::Registry r;
    using bvs::reg::Root;
    r.createKey(Root::HKLM, "SOFTWARE\\Top\\Leaf");
    r.createKey(Root::HKLM, "Alone");
    EXPECT_FALSE(DeleteKey64(Root::HKLM, "Alone")); // no backslash: nothing is deleted
    EXPECT_TRUE(r.keyExists(Root::HKLM, "Alone"));
    EXPECT_FALSE(DeleteKey64(Root::HKLM, "SOFTWARE\\Top")); // it has a subkey
    EXPECT_TRUE(DeleteKey64(Root::HKLM, "SOFTWARE\\Top\\Leaf"));
    EXPECT_FALSE(r.keyExists(Root::HKLM, "SOFTWARE\\Top\\Leaf"));
    EXPECT_FALSE(DeleteKey64(Root::HKLM, "SOFTWARE\\Top\\Leaf"));
}

TEST(SystemInfo, GuidTextsAreNewAndInRegistryForm) {
    const std::regex form(
        "\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string guid = NewGuidText();
        EXPECT_TRUE(std::regex_match(guid, form)) << guid;
        seen.insert(guid);
    }
    EXPECT_EQ(seen.size(), 100u);
}
