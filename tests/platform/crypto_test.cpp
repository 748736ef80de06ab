// Password hashing: hashes that check, salts that differ, and legacy plain values.
#include "crypto/password.h"

#include <gtest/gtest.h>

namespace crypto = bvs::crypto;
using crypto::PasswordCheck;

namespace {

// Checks the password helpers: hashPassword makes a $y$ hash with a new salt on each call,
// isPasswordHash tells hashes from other stored values, and checkPassword compares typed text
// against either kind, giving Match, Mismatch or, for a stored plain value, MatchLegacy.
TEST(Password, HashIsYescryptWithFreshSaltAndChecks) {
    std::string a = crypto::hashPassword("Orchid7");
    std::string b = crypto::hashPassword("Orchid7");
    // rfind starting at position 0 can only match at the start, so this checks the $y$ prefix.
    EXPECT_EQ(a.rfind("$y$", 0), 0u) << a;
    EXPECT_NE(a, b) << "every hash gets its own salt";
    EXPECT_TRUE(crypto::isPasswordHash(a));
    EXPECT_EQ(crypto::checkPassword("Orchid7", a), PasswordCheck::Match);
    EXPECT_EQ(crypto::checkPassword("orchid7", a), PasswordCheck::Mismatch);
    EXPECT_EQ(crypto::checkPassword("", a), PasswordCheck::Mismatch);
    // The ten bytes are Orchid7, a NUL, x and the literal's closing NUL, so any text after an
    // embedded NUL must still count.
    EXPECT_EQ(crypto::checkPassword(std::string("Orchid7\0x", 10), a), PasswordCheck::Mismatch);
}

TEST(Password, StoredValuesThatAreNotHashesCompareAsText) {
    struct {
        const char* stored;
        const char* typed;
        PasswordCheck expected;
    } cases[] = {
        {"secret", "secret", PasswordCheck::MatchLegacy},
        {"secret", "Secret", PasswordCheck::Mismatch},
        {"secret", "secret ", PasswordCheck::Mismatch},
        {" ", "", PasswordCheck::Mismatch},
        {"$notahash", "$notahash", PasswordCheck::MatchLegacy},
        {"$y$", "$y$", PasswordCheck::MatchLegacy},
    };
    for (auto c : cases) {
        // Even a bare $y$ and other text starting with $ are not hashes, so they compare as exact
        // text, where case and a trailing space matter.
        EXPECT_FALSE(crypto::isPasswordHash(c.stored)) << c.stored;
        EXPECT_EQ(crypto::checkPassword(c.typed, c.stored), c.expected) << c.stored;
    }
}

TEST(Password, EmptyAndUnusualPasswordsHash) {
    for (std::string p :
         {std::string(), std::string("p\xc3\xa4ss w0rd;'\""), std::string(300, 'x')}) {
        std::string h = crypto::hashPassword(p);
        EXPECT_EQ(crypto::checkPassword(p, h), PasswordCheck::Match) << p;
    }
    // The empty password above hashes, but one with an embedded NUL is refused with
    // std::invalid_argument.
    EXPECT_THROW(crypto::hashPassword(std::string("a\0b", 3)), std::invalid_argument);
}

} // namespace
