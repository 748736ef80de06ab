// The machine's accounts: the well-known ones every machine has, registered accounts with
// hashed passwords, and logons against them.
#include "accounts/accounts.h"
#include "machine/profile.h"
#include "registry/registry.h"

#include "temp_machine.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace bvs;
using accounts::Logon;

// BVS_USER is set so that the current user shows up as ALICE, an ordinary user with relative id
// 1000, and it is unset again at the end.
TEST(Accounts, EveryMachineHasTheWellKnownAccounts) {
    test::TempMachine m;
    ::setenv("BVS_USER", "alice", 1);
    // A machine-derived identifier has the prefix S-1-5-21- and exactly seven dashes; for example,
    // S-1-5-21-1-2-3-500 counts seven.
    const auto machineSid = [](const std::string& sid) {
        return sid.rfind("S-1-5-21-", 0) == 0 && std::count(sid.begin(), sid.end(), '-') == 7;
    };
    struct Case {
        const char* name;
        const char* sid; // empty: the machine's own identifier + the relative id
        // The leading dash makes ends_with match the whole relative id, so "-500" cannot match an
        // identifier ending in 1500.
        const char* rid;
        accounts::AccountKind kind;
    };
    const Case cases[] = {
        {"everyone", "S-1-1-0", "", accounts::AccountKind::WellKnown},
        {"Authenticated Users", "S-1-5-11", "", accounts::AccountKind::WellKnown},
        {"SYSTEM", "S-1-5-18", "", accounts::AccountKind::WellKnown},
        {"Administrators", "S-1-5-32-544", "", accounts::AccountKind::Group},
        {"Users", "S-1-5-32-545", "", accounts::AccountKind::Group},
        {"Administrator", "", "-500", accounts::AccountKind::User},
        {"Guest", "", "-501", accounts::AccountKind::User},
        {"ALICE", "", "-1000", accounts::AccountKind::User},
    };
    for (const auto& c : cases) {
        const auto a = accounts::findAccount(c.name);
        ASSERT_TRUE(a) << c.name;
        EXPECT_EQ(a->kind, c.kind) << c.name;
        // Built-in accounts are never marked as registered, even the current user's.
        EXPECT_FALSE(a->registered) << c.name;
        if (*c.sid) {
            EXPECT_EQ(a->sid, c.sid);
        } else {
            EXPECT_TRUE(machineSid(a->sid)) << a->sid;
            EXPECT_TRUE(a->sid.ends_with(c.rid)) << a->sid;
        }
    }
    // The machine's identifier is made once; a fresh machine has no "bvsweb".
    EXPECT_EQ(accounts::findAccount("Guest")->sid, accounts::findAccount("Guest")->sid);
    EXPECT_FALSE(accounts::findAccount("bvsweb"));
    ::unsetenv("BVS_USER");
}

TEST(Accounts, RegisteredAccountsLogOnWithTheirPasswordOnly) {
    test::TempMachine m;
    // The C++ literal holds two real backslashes and a space, so storage and comparison must keep
    // them exactly.
    accounts::addAccount("bvsweb", "pa\\\\ss word");
    const auto a = accounts::findAccount("BVSWEB");
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->registered);
    // Registered accounts take relative ids upward from 1001, in the order they are added.
    EXPECT_TRUE(a->sid.ends_with("-1001"));
    accounts::addAccount("second", "x");
    EXPECT_TRUE(accounts::findAccount("second")->sid.ends_with("-1002"));

    // The password is stored as a hash, never as itself.
    reg::Registry r;
    const auto stored =
        r.getText(reg::Root::HKLM, "SAM\\SAM\\Domains\\Account\\Users\\Names\\bvsweb", "Password");
    ASSERT_TRUE(stored);
    // The stored text must begin with the $y$ hash marker instead of the plain password.
    EXPECT_EQ(stored->rfind("$y$", 0), 0u);

    const std::string computer = machine::computerName();
    struct Case {
        std::string domain, name, password;
        Logon expected;
    };
    // An empty domain, "." or the computer name all mean this machine. A single backslash, an
    // empty password or another domain is refused, and Administrator is reported as Disabled
    // rather than Refused.
    const Case cases[] = {
        {"", "bvsweb", "pa\\\\ss word", Logon::Accepted},
        {".", "BvsWeb", "pa\\\\ss word", Logon::Accepted},
        {computer, "bvsweb", "pa\\\\ss word", Logon::Accepted},
        {"", "bvsweb", "pa\\ss word", Logon::Refused},
        {"", "bvsweb", "", Logon::Refused},
        {"OTHERDOMAIN", "bvsweb", "pa\\\\ss word", Logon::Refused},
        {"", "nobody", "x", Logon::Refused},
        {"", "Everyone", "", Logon::Refused},
        {"", "Administrator", "", Logon::Disabled},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accounts::logOn(c.domain, c.name, c.password), c.expected)
            << c.domain << "\\" << c.name << " / " << c.password;

    accounts::setPassword("bvsweb", "new");
    EXPECT_EQ(accounts::logOn("", "bvsweb", "new"), Logon::Accepted);
    EXPECT_TRUE(accounts::removeAccount("bvsweb"));
    // A second removal returns false, and the removed account can no longer log on.
    EXPECT_FALSE(accounts::removeAccount("bvsweb"));
    EXPECT_EQ(accounts::logOn("", "bvsweb", "new"), Logon::Refused);
}

TEST(Accounts, NamesWindowsRefusesAreRefused) {
    test::TempMachine m;
    for (const char* name : {"", "a\\b", "a/b", "a:b", "a*b", "a@b", "...", "twentyone-characters!",
                             "Everyone", "administrators"})
        EXPECT_THROW(accounts::addAccount(name, "x"), std::invalid_argument) << name;
    accounts::addAccount("carol", "x");
    // Duplicates are found case-insensitively, so CAROL clashes with carol.
    EXPECT_THROW(accounts::addAccount("CAROL", "y"), std::invalid_argument);
    EXPECT_THROW(accounts::setPassword("nobody", "y"), std::invalid_argument);
}
