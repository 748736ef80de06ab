// The administrator recovery through its button: which users are offered in which order, what
// each answer changes, the reset password (its setting, its default, an empty one refused), and
// the guest account, which is never offered.
#include "admin_fixture.h"
#include "database_fixture.h"

#include "crypto/password.h"

#include <QPushButton>

#include <optional>

using namespace bvs;
using namespace bvs::test;

namespace {

// One scripted run of the recovery button: the database setup, the setting, the answers, and the
// expected boxes, levels and reset passwords.
struct Case {
    const char* what;
    std::vector<std::string> setup;   ///< run on the shipped main database first
    std::optional<std::string> reset; ///< the resetpassword setting; none: not written
    // Consumed one per box in order. The test requires every answer to have been used.
    std::deque<int> answers;
    std::vector<std::string> boxes;      ///< the texts shown
    std::string levels;                  ///< every login and level afterwards, by user id
    std::vector<std::string> resetUsers; ///< whose password is now the reset password
};

// The shipped database holds admin (level 6, password "adminpw") and anonymous (level 1).
const std::string kNoAdmin = "UPDATE usertable SET iusecuritylevel = 3 WHERE suserlogin = 'admin'";
// Three users below administrator rank, at levels 5, 4 and 2.
const std::string kUsers = "INSERT INTO usertable (suserlogin, supassword, iusecuritylevel) "
                           "VALUES ('carl', 'x', 5), ('dana', 'x', 4), ('eve', 'x', 2)";
// The guest account ranks high, where it would be offered first.
const std::string kHighGuest =
    "UPDATE usertable SET iusecuritylevel = 5 WHERE suserlogin = 'anonymous'";
// Two more level-6 users next to admin, so the administrator path asks once per administrator.
const std::string kAdmins = "INSERT INTO usertable (suserlogin, supassword, iusecuritylevel) "
                            "VALUES ('boss', 'x', 6), ('chief', 'x', 6)";

// In the first two cases admin is lowered to level 3 and the guest raised to 5. Carl (5) is
// offered first, then dana (4), and eve is never reached. A Yes or a Cancel ends the offers, and a
// No moves on to the next user. In the administrator cases a No or a Yes moves on and a Cancel
// stops. 'Tulipbed' is asked about when the setting is absent.
const Case kCases[] = {
    {"no administrator: No, then Yes promotes the second user only",
     {kNoAdmin, kUsers, kHighGuest},
     {},
     {ui::IDNO, ui::IDYES},
     {"carl Elevate to Admin? ", "dana Elevate to Admin? ", "Done Processing"},
     "admin=3 anonymous=5 carl=5 dana=6 eve=2",
     {}},
    {"no administrator: Cancel ends the offers",
     {kNoAdmin, kUsers, kHighGuest},
     {},
     {ui::IDCANCEL},
     {"carl Elevate to Admin? ", "Done Processing"},
     "admin=3 anonymous=5 carl=5 dana=4 eve=2",
     {}},
    {"the guest alone, even at level 6, is offered nothing",
     {"DELETE FROM usertable WHERE suserlogin <> 'anonymous'",
      "UPDATE usertable SET iusecuritylevel = 6"},
     {},
     {},
     {"Done Processing"},
     "anonymous=6",
     {}},
    {"administrators: Yes to each gives each the default reset password",
     {kAdmins, "UPDATE usertable SET iusecuritylevel = 6 WHERE suserlogin = 'anonymous'"},
     {},
     {ui::IDYES, ui::IDYES, ui::IDYES},
     {"admin is an admin. Reset the password to 'Tulipbed'? ",
      "boss is an admin. Reset the password to 'Tulipbed'? ",
      "chief is an admin. Reset the password to 'Tulipbed'? ", "Done Processing"},
     "admin=6 anonymous=6 boss=6 chief=6",
     {"admin", "boss", "chief"}},
    {"administrators: No, then Cancel changes nothing",
     {kAdmins},
     "N3w pass",
     {ui::IDNO, ui::IDCANCEL},
     {"admin is an admin. Reset the password to 'N3w pass'? ",
      "boss is an admin. Reset the password to 'N3w pass'? ", "Done Processing"},
     "admin=6 anonymous=1 boss=6 chief=6",
     {}},
    {"administrators: the reset password setting is used",
     {kAdmins},
     "N3w pass",
     {ui::IDNO, ui::IDYES, ui::IDNO},
     {"admin is an admin. Reset the password to 'N3w pass'? ",
      "boss is an admin. Reset the password to 'N3w pass'? ",
      "chief is an admin. Reset the password to 'N3w pass'? ", "Done Processing"},
     "admin=6 anonymous=1 boss=6 chief=6",
     {"boss"}},
    {"administrators: an empty reset password is refused before anything is asked",
     {},
     "",
     {},
     {"The reset password (the setting resetpassword under HKLM\\SOFTWARE\\BVS) is empty, so no "
      "administrator's password was reset. Set it to a password first."},
     "admin=6 anonymous=1",
     {}},
};

// The fixture adds nothing to AdminTest; it exists only to name the test.
class RecoveryTest : public AdminTest {};

} // namespace

TEST_F(RecoveryTest, OffersAndAnswers) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder, named by its index in kCases.
        folder = machine.root() / ("case" + std::to_string(&c - kCases));
        makeDatabases(folder);
        {
            auto ws = dao::CreateWorkspace("", "admin", "");
            // The setup statements run on the main database before the form opens it.
            auto db = ws->OpenDatabase(folder / "bvs2k.mdb", false, false, mainConnect());
            for (const auto& sql : c.setup)
                db->Execute(sql);
            ws->Close();
        }
        reg::Registry registry;
        // The registry persists across iterations, so an absent setting is deleted explicitly;
        // otherwise the previous case's value would still apply.
        if (c.reset)
            setSetting("resetpassword", *c.reset);
        else
            registry.deleteValue(reg::Root::HKLM, "SOFTWARE\\BVS", "resetpassword");
        auto form = makeForm();
        boxes.clear();
        answers = c.answers;
        QTest::mouseClick(control<QPushButton>(*form, "RecreateAdmin"), Qt::LeftButton);

        EXPECT_EQ(boxTexts(), c.boxes);
        // The last box is Done Processing or the refusal message, so only the boxes before it are
        // checked as questions.
        for (size_t i = 0; i + 1 < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].caption, "BVSAdmin");
            EXPECT_EQ(boxes[i].icon, ui::MsgIcon::Stop);
            EXPECT_EQ(boxes[i].buttons, ui::MsgButtons::YesNoCancel);
            // Each question defaults to No.
            EXPECT_EQ(ui::DefaultAnswer(boxes[i]), ui::IDNO);
        }
        EXPECT_TRUE(answers.empty()) << "answers left over";
        // Logins are sorted so the expected string does not depend on insertion order.
        EXPECT_EQ(value(folder / "bvs2k.mdb",
                        "SELECT group_concat(suserlogin || '=' || iusecuritylevel, ' ') FROM "
                        "(SELECT * FROM usertable ORDER BY suserlogin)"),
                  c.levels);

        // The password a reset would have set: the case's setting, or 'Tulipbed' when the setting
        // is not written.
        const std::string reset = c.reset.value_or("Tulipbed");
        for (const char* login : {"admin", "boss", "chief"}) {
            const std::string stored =
                value(folder / "bvs2k.mdb", "SELECT supassword FROM usertable WHERE suserlogin = ?",
                      {login});
            if (stored == "<none>") continue;
            const bool isReset =
                std::find(c.resetUsers.begin(), c.resetUsers.end(), login) != c.resetUsers.end();
            // A present administrator matches the reset password exactly when the case lists it as
            // reset.
            EXPECT_EQ(crypto::checkPassword(reset, stored) == crypto::PasswordCheck::Match, isReset)
                << login;
            // An admin that was not reset keeps the shipped password "adminpw".
            if (std::string(login) == "admin" && !isReset) {
                EXPECT_EQ(crypto::checkPassword("adminpw", stored), crypto::PasswordCheck::Match);
            }
        }
    }
}
