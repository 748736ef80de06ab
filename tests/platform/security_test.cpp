// Security descriptors: the binary form and SDDL text read back what they wrote, and damaged
// binary data is refused rather than misread.
#include "security/descriptor.h"

#include <gtest/gtest.h>

using namespace bvs::security;

// Each string is already in the form toSddl writes, so it must come back unchanged and its binary
// form must read back equal; the cases cover a mixed allow and deny DACL with a numeric SID, an
// owner alone, NO_ACCESS_CONTROL, and an inherit-only entry.
TEST(SecurityDescriptor, BinaryAndSddlRoundTrip) {
    for (const char* sddl : {"O:BAG:SYD:(A;OICI;0x1200a9;;;WD)(D;;0x1f01ff;;;S-1-5-21-1-2-3-1001)",
                             "O:SYD:", "D:NO_ACCESS_CONTROL", "G:BUD:(A;OIIO;0xf0010;;;AU)"}) {
        auto d = fromSddl(sddl);
        ASSERT_TRUE(d) << sddl;
        EXPECT_EQ(toSddl(*d), sddl);
        auto back = fromBinary(toBinary(*d));
        ASSERT_TRUE(back) << sddl;
        EXPECT_EQ(*back, *d) << sddl;
    }
    // Named rights and list flags are read too.
    EXPECT_EQ(toSddl(*fromSddl("D:P(A;;FA;;;SY)")), "D:(A;;0x1f01ff;;;SY)");
}

// Every prefix of a good binary descriptor, from zero bytes to one short of the whole, must be
// refused; the texts hold an unknown alias, entry type or flag, an unclosed entry and an unknown
// section.
TEST(SecurityDescriptor, DamagedInputIsRefused) {
    const auto bytes = toBinary(*fromSddl("O:BAD:(A;;0x1;;;S-1-5-21-1-2-3-1001)"));
    for (size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_FALSE(fromBinary({bytes.begin(), bytes.begin() + static_cast<long>(cut)})) << cut;
    for (const char* bad :
         {"D:(A;;0x1;;;XX)", "D:(Q;;0x1;;;WD)", "D:(A;ZZ;0x1;;;WD)", "D:(A;;0x1;;;WD", "X:"})
        EXPECT_FALSE(fromSddl(bad)) << bad;
}

// grant drops every entry of S-1-1-0 (written WD), the deny entry included, keeps AU's entry and
// appends one allow entry at the end; on NO_ACCESS_CONTROL it leaves a list holding only that
// entry.
TEST(SecurityDescriptor, GrantReplacesOnlyThatAccountsEntries) {
    Descriptor d = *fromSddl("D:(A;;0x1;;;WD)(A;;0x2;;;AU)(D;;0x4;;;WD)");
    grant(d, "S-1-1-0", kFullControl, ObjectInherit | ContainerInherit);
    EXPECT_EQ(toSddl(d), "D:(A;;0x2;;;AU)(A;OICI;0x1f01ff;;;WD)");
    Descriptor open = *fromSddl("D:NO_ACCESS_CONTROL");
    grant(open, "S-1-5-11", kReadAndExecute, 0);
    EXPECT_EQ(toSddl(open), "D:(A;;0x1200a9;;;AU)") << "a granted entry replaces no list";
}
