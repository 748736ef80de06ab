// Password hashing: hashes that check, salts that differ, and legacy plain values.
#include "crypto/password.h"

#include <crypt.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace crypto = bvs::crypto;
using crypto::PasswordCheck;

namespace {

TEST(Password, HashIsYescryptWithFreshSaltAndChecks) {
    std::string a = crypto::hashPassword("Orchid7");
    std::string b = crypto::hashPassword("Orchid7");
    EXPECT_EQ(a.rfind("$y$", 0), 0u) << a;
    EXPECT_NE(a, b) << "every hash gets its own salt";
    EXPECT_TRUE(crypto::isPasswordHash(a));
    EXPECT_EQ(crypto::checkPassword("Orchid7", a), PasswordCheck::Match);
    EXPECT_EQ(crypto::checkPassword("orchid7", a), PasswordCheck::Mismatch);
    EXPECT_EQ(crypto::checkPassword("", a), PasswordCheck::Mismatch);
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
        // Plain passwords that begin like a hash setting are still plain passwords.
        {"$1$abc", "$1$abc", PasswordCheck::MatchLegacy},
        {"$5$salt", "$5$salt", PasswordCheck::MatchLegacy},
        {"$6$rounds=5000$x", "$6$rounds=5000$x", PasswordCheck::MatchLegacy},
        {"$2b$10$abcdefghijklmnopqrstuu", "$2b$10$abcdefghijklmnopqrstuu",
         PasswordCheck::MatchLegacy},
        {"$1$abc", "$1$abd", PasswordCheck::Mismatch},
    };
    for (auto c : cases) {
        EXPECT_FALSE(crypto::isPasswordHash(c.stored)) << c.stored;
        EXPECT_EQ(crypto::checkPassword(c.typed, c.stored), c.expected) << c.stored;
    }
}

TEST(Password, HashesOfOtherSchemesCheckAsHashes) {
    // md5-crypt and sha512-crypt of "Orchid7", as another system would have stored them.
    for (const char* prefix : {"$1$", "$6$"}) {
        char* setting = crypt_gensalt_ra(prefix, 0, nullptr, 0);
        ASSERT_NE(setting, nullptr) << prefix;
        crypt_data data{};
        std::string stored = crypt_rn("Orchid7", setting, &data, sizeof data);
        std::free(setting);
        EXPECT_TRUE(crypto::isPasswordHash(stored)) << stored;
        EXPECT_EQ(crypto::checkPassword("Orchid7", stored), PasswordCheck::Match) << stored;
        EXPECT_EQ(crypto::checkPassword(stored, stored), PasswordCheck::Mismatch) << stored;
    }
}

TEST(Password, EmptyAndUnusualPasswordsHash) {
    for (std::string p :
         {std::string(), std::string("p\xc3\xa4ss w0rd;'\""), std::string(300, 'x')}) {
        std::string h = crypto::hashPassword(p);
        EXPECT_EQ(crypto::checkPassword(p, h), PasswordCheck::Match) << p;
    }
    EXPECT_THROW(crypto::hashPassword(std::string("a\0b", 3)), std::invalid_argument);
}

} // namespace
