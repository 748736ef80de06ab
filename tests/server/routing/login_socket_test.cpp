// Logins over loopback sockets while their passwords are compared off the server's thread: a
// comparison held back in the test (through the login's password-check seam) keeps nothing
// else waiting, its outcome is applied to the user as the database holds it when the
// comparison ends, and it is answered however long it waited. Guesses from an office address
// stay held by their waits while colleagues log in from it.
#include "board_support.h"

#include "access/login_throttle.h"
#include "listener/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace {

using bvs::crypto::PasswordCheck;
using bvs::test::BoardServer;
using bvs::test::kAnn;
using bvs::test::kCarl;
using bvs::test::kFinn;
using bvs::test::kGil;
using bvs::test::kGuest;
using bvs::test::Reply;

std::string loginBody(const std::string& name, const std::string& password) {
    return "BVSpage=BVSLogin&ipaddress=x&lname=" + name + "&pword=" + password;
}

/// A board whose users' passwords are "pw" and their id, compared as plain texts; a
/// comparison of chosen passwords can be held back until the test lets it go. The request time
/// is short: a login held back outlasts it.
class LoginServer : public BoardServer {
  protected:
    void SetUp() override {
        listenerOptions.requestTimeout = std::chrono::seconds(2);
        BoardServer::SetUp();
        bvs::loginThrottle().clear();
        dbMain->Execute("UPDATE usertable SET supassword = 'pw' || iuserid");
        setPasswordCheck([this](std::string_view password, std::string_view stored) {
            std::unique_lock lock(mutex_);
            ++started_;
            compared_.emplace_back(password);
            if (!held_.empty() && password.starts_with(held_)) {
                ++waiting_;
                changed_.notify_all();
                changed_.wait(lock, [&] { return held_.empty() || !password.starts_with(held_); });
                --waiting_;
            }
            ++finished_;
            changed_.notify_all();
            return password == stored ? PasswordCheck::Match : PasswordCheck::Mismatch;
        });
    }
    void TearDown() override {
        finish();
        {
            // No comparison may still run on a worker once this fixture goes.
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return finished_ == started_; });
        }
        setPasswordCheck({});
        setMostLoginsWaiting(0);
        bvs::loginThrottle().setClock({});
        bvs::loginThrottle().clear();
        BoardServer::TearDown();
    }

    /// Comparisons of passwords beginning with `password` wait from now on until release() or
    /// another hold (which lets those go whose passwords do not begin with the new one).
    void hold(const std::string& password) {
        std::lock_guard lock(mutex_);
        held_ = password;
        changed_.notify_all();
    }
    /// Waits until `count` held comparisons wait; false when they do not within a minute.
    bool waitUntilHeld(int count = 1) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return waiting_ >= count; });
    }
    /// Lets the held comparisons go.
    void release() {
        std::lock_guard lock(mutex_);
        held_.clear();
        changed_.notify_all();
    }
    /// Posts a login from a thread of its own; its reply is there once finish() has returned.
    const Reply* logInBehind(const char* name, const char* password, const std::string& from) {
        Reply& reply = replies_.emplace_back();
        clients_.emplace_back(
            [&, name, password, from] { reply = post("", loginBody(name, password), from); });
        return &reply;
    }
    /// Lets the held comparisons go and waits for the replies of logInBehind.
    void finish() {
        release();
        for (std::thread& client : clients_)
            if (client.joinable()) client.join();
    }
    /// Gives every worker a held guess of Ann's from an address of its own (127.0.7.x), the
    /// first "holdB" and the others "holdA"; gives the number of workers, or 0 when they were
    /// not held within a minute.
    int holdEveryWorker() {
        const int workers =
            static_cast<int>(bvs::listener::WorkerPool::of(loop.get_executor()).size());
        hold("hold");
        for (int i = 0; i < workers; ++i) {
            logInBehind("Annl", i == 0 ? "holdB" : "holdA", "127.0.7." + std::to_string(i + 1));
            if (!waitUntilHeld(i + 1)) return 0;
        }
        return workers;
    }
    /// Comparisons started so far.
    int started() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    /// The passwords compared so far, in the order their comparisons started.
    std::vector<std::string> compared() {
        std::lock_guard lock(mutex_);
        return compared_;
    }

    /// Waits until a login of the address is (or is no longer) taken for comparison and not yet
    /// answered; false when that does not happen within a minute.
    static bool waitUntilPending(const std::string& address, bool pending) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (PendingLogin::isPending(address) != pending) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    /// The address a user is logged in from.
    std::string loggedInFrom(int userId) {
        return dbMain
            ->OpenRecordset("SELECT slastipaddress FROM usertable WHERE iuserid = ?", {userId})
            ->Fields(0)
            .Value()
            .text();
    }

  private:
    std::vector<std::thread> clients_; ///< the threads of logInBehind
    std::deque<Reply> replies_;        ///< their replies, which stay in place
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string held_;
    std::vector<std::string> compared_;
    int started_ = 0, waiting_ = 0, finished_ = 0;
};

TEST_F(LoginServer, TheBoardIsAnsweredWhileAPasswordIsCompared) {
    const std::string from = "127.0.4.1";
    hold("pw5");
    Reply login;
    std::thread finn([&] { login = post("", loginBody("Finnl", "pw5"), from); });
    waitUntilHeld();

    // Boards are answered meanwhile.
    EXPECT_TRUE(get("000000041.html|2|1", kCarl).has("statchoice"));
    // A further login from the address gets the wait at once, with no comparison.
    EXPECT_TRUE(post("", loginBody("Finnl", "pw5"), from)
                    .has("Too many failed logins. Please wait 1 seconds and try again."));
    EXPECT_TRUE(post("", loginBody("", ""), from).has("Too many failed logins"));
    EXPECT_EQ(started(), 1);
    // Another address's login is compared beside it and applied first: outcomes are applied in
    // the order their comparisons end.
    EXPECT_TRUE(post("", loginBody("Gill", "pw6"), "127.0.4.2").has("var userid = \"6\";"));
    EXPECT_EQ(loggedInFrom(6), "127.0.4.2");
    EXPECT_EQ(loggedInFrom(5), kFinn);

    release();
    finn.join();
    EXPECT_TRUE(login.has("var userid = \"5\";"));
    EXPECT_EQ(loggedInFrom(5), from);
    // Once applied, the address logs in again as usual.
    EXPECT_TRUE(post("", loginBody("Finnl", "wrong"), from).has("Password invalid"));
}

TEST_F(LoginServer, EveryLoginIsAnsweredAndOneFindingNoRoomToWaitAtOnce) {
    // Every worker compares a held login, and as many logins may wait for a worker as one.
    const int workers = static_cast<int>(bvs::listener::WorkerPool::of(loop.get_executor()).size());
    setMostLoginsWaiting(1);
    hold("pw");
    std::mutex mutex;
    std::condition_variable answered;
    std::vector<Reply> replies(workers + 2);
    int answers = 0;
    std::vector<std::thread> users;
    auto logIn = [&](int i) {
        users.emplace_back([&, i] {
            // Users 1 to 7 in turn, each login from an address of its own.
            const int user = i % 7 + 1;
            const char* names[] = {"Annl", "Carll", "Doral", "Evel", "Finnl", "Gill", "Hall"};
            Reply reply = post("", loginBody(names[user - 1], "pw" + std::to_string(user)),
                               "127.0.7." + std::to_string(i + 1));
            std::lock_guard lock(mutex);
            replies[i] = std::move(reply);
            ++answers;
            answered.notify_all();
        });
    };
    auto finish = [&] {
        release();
        for (std::thread& user : users)
            user.join();
    };
    // One at a time, so that each is taken by a worker before the next comes.
    bool held = true;
    for (int i = 0; i < workers && held; ++i) {
        logIn(i);
        held = waitUntilHeld(i + 1);
    }
    // Of two more, one waits for a worker, and the other finds no room: it is answered at once
    // with the wait page, its password never compared.
    logIn(workers);
    logIn(workers + 1);
    int refused = -1;
    {
        std::unique_lock lock(mutex);
        if (held && answered.wait_for(lock, std::chrono::minutes(1), [&] { return answers > 0; }))
            refused = replies[workers].head.empty() ? workers + 1 : workers;
    }
    if (refused < 0) {
        finish();
        FAIL() << "the logins were not held, or none was refused";
    }
    EXPECT_TRUE(replies[refused].has("Too many failed logins. Please wait 1 seconds"));
    EXPECT_EQ(started(), workers);
    // The logins under way outlast the request time: a request begun after them ends in 408.
    EXPECT_EQ(exchange("GET / HTTP/1.1\r\n", kGuest).head.substr(0, 12), "HTTP/1.1 408");

    finish();
    for (int i = 0; i < workers + 2; ++i) {
        if (i == refused) continue;
        SCOPED_TRACE(i);
        EXPECT_TRUE(replies[i].has("var userid = \"" + std::to_string(i % 7 + 1) + "\";"));
    }
    EXPECT_EQ(started(), workers + 1);
}

TEST_F(LoginServer, AKnownAddressGetsInPastAFullQueueAndOnlyALoginWhoseConnectionIsResetIsDropped) {
    // Every worker compares a held guess, and as many logins from unknown addresses may wait as
    // one.
    setMostLoginsWaiting(1);
    const int workers = holdEveryWorker();
    ASSERT_GT(workers, 0);

    // A login whose connection is reset while it waits is dropped uncompared: its address may
    // log in again at once, and it leaves no login record (nor room taken among the waiting
    // logins). One whose client ends its sending side (as scripted clients do once the request
    // is sent), or closes its socket altogether, is compared and answered as any other.
    enum class Leaves { Reset, EndsSending, EndsSendingThenResets, Closes };
    struct Leaving {
        const char* what;
        const char* name;
        const char* password;
        std::string from;
        Leaves how;
        bool dropped;
    };
    const Leaving leaving[] = {
        {"waiting its turn, reset", "Doral", "pw3", "127.0.8.1", Leaves::Reset, true},
        {"at its own desk, ended its sending side, then reset", "Finnl", "pw5", kFinn,
         Leaves::EndsSendingThenResets, true},
        {"at its own desk, ended its sending side", "Annl", "pw1", kAnn, Leaves::EndsSending,
         false},
        {"at its own desk, closed", "Carll", "pw2", kCarl, Leaves::Closes, false},
    };
    int halfClosed = -1;
    for (const Leaving& l : leaving) {
        SCOPED_TRACE(l.what);
        const int fd = sendFrom(postRequest("", loginBody(l.name, l.password)), l.from);
        EXPECT_TRUE(waitUntilPending(l.from, true));
        if (l.how == Leaves::EndsSending || l.how == Leaves::EndsSendingThenResets)
            ::shutdown(fd, SHUT_WR);
        if (l.how == Leaves::Reset || l.how == Leaves::EndsSendingThenResets) {
            const linger abortive{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        }
        if (l.how == Leaves::EndsSending)
            halfClosed = fd;
        else
            ::close(fd);
        if (l.dropped) {
            EXPECT_TRUE(waitUntilPending(l.from, false));
        }
    }

    // The one place to wait is taken, and a further login from an unknown address finds no
    // room; a user at its own desk gets past them, and is compared before them.
    const Reply* waited = logInBehind("Evel", "pw4", "127.0.8.2");
    EXPECT_TRUE(waitUntilPending("127.0.8.2", true));
    EXPECT_TRUE(post("", loginBody("Idal", "pw8"), "127.0.8.3")
                    .has("Too many failed logins. Please wait 1 seconds and try again."));
    const Reply* known = logInBehind("Gill", "pw6", kGil);
    EXPECT_TRUE(waitUntilPending(kGil, true));
    hold("holdA"); // one worker is free now
    EXPECT_TRUE(waitUntilPending(kGil, false));
    finish();

    EXPECT_TRUE(known->has("var userid = \"6\";"));
    EXPECT_TRUE(waited->has("var userid = \"4\";"));
    // The client that ended its sending side reads its answer.
    EXPECT_TRUE(readReply(halfClosed).has("var userid = \"1\";"));
    // The logins dropped were never compared; those from known addresses went before the one
    // from elsewhere.
    const std::vector<std::string> order = compared();
    EXPECT_EQ(std::vector<std::string>(order.begin() + std::min<std::size_t>(workers, order.size()),
                                       order.end()),
              (std::vector<std::string>{"pw1", "pw2", "pw6", "pw4"}));
    EXPECT_EQ(loggedInFrom(3), " ");
}

TEST_F(LoginServer, UsersAtTheirOwnDesksTakeTurnsHoweverManyAddressesOneLogsInFrom) {
    // Hal has logged in from six addresses, which are known to the server now.
    std::vector<std::string> halsDesks;
    for (int i = 1; i <= 6; ++i) {
        halsDesks.push_back("127.0.3." + std::to_string(i));
        ASSERT_TRUE(
            post("", loginBody("Hall", "pw7"), halsDesks.back()).has("var userid = \"7\";"));
    }
    ASSERT_GT(holdEveryWorker(), 0);
    const std::size_t held = compared().size();
    // Hal logs in from every one of them (by any spelling of the login) while every worker is
    // busy, and then Gil from its own desk.
    std::vector<const Reply*> hal;
    for (std::size_t i = 0; i < halsDesks.size(); ++i) {
        hal.push_back(logInBehind(i % 2 ? "HALL" : "Hall", "pw7", halsDesks[i]));
        EXPECT_TRUE(waitUntilPending(halsDesks[i], true));
    }
    const Reply* gil = logInBehind("Gill", "pw6", kGil);
    EXPECT_TRUE(waitUntilPending(kGil, true));

    // With one worker free, Gil waits for one of Hal's logins at most, not for all of them.
    hold("holdA");
    EXPECT_TRUE(waitUntilPending(kGil, false));
    finish();
    const std::vector<std::string> order = compared();
    ASSERT_GE(order.size(), held + 2);
    EXPECT_EQ(order[held], "pw7");
    EXPECT_EQ(order[held + 1], "pw6");
    EXPECT_TRUE(gil->has("var userid = \"6\";"));
    for (const Reply* reply : hal)
        EXPECT_TRUE(reply->has("var userid = \"7\";"));
}

TEST_F(LoginServer, AUserTryingAgainAtItsOwnDeskTakesThePlaceOfItsWaitingLogin) {
    ASSERT_GT(holdEveryWorker(), 0);
    const std::size_t held = compared().size();
    // Gil's login from its own desk waits for a worker; Gil, tired of waiting, logs in again.
    std::atomic<bool> firstAnswered = false;
    Reply first;
    std::thread impatient([&] {
        first = post("", loginBody("Gill", "pw6"), kGil);
        firstAnswered = true;
    });
    EXPECT_TRUE(waitUntilPending(kGil, true));
    const Reply* again = logInBehind("GILL", "pw6", kGil);
    // The earlier login is taken back uncompared: its connection closes without an answer.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!firstAnswered && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    impatient.join();
    EXPECT_TRUE(first.head.empty()) << first.head;
    EXPECT_TRUE(waitUntilPending(kGil, true));
    // Only the login's own user at an address known for it takes a waiting login's place:
    // another user there, and the user from an address not known for it, wait as before.
    EXPECT_TRUE(post("", loginBody("Finnl", "pw5"), kGil)
                    .has("Too many failed logins. Please wait 1 seconds and try again."));
    const Reply* elsewhere = logInBehind("Finnl", "pw5", "127.0.4.9");
    EXPECT_TRUE(waitUntilPending("127.0.4.9", true));
    EXPECT_TRUE(post("", loginBody("Finnl", "pw5"), "127.0.4.9")
                    .has("Too many failed logins. Please wait 1 seconds and try again."));
    finish();
    EXPECT_TRUE(again->has("var userid = \"6\";"));
    EXPECT_TRUE(elsewhere->has("var userid = \"5\";"));
    // Gil's password was compared once, for the login that took the place.
    const std::vector<std::string> order = compared();
    EXPECT_EQ(std::count(order.begin() + held, order.end(), "pw6"), 1);
    EXPECT_EQ(loggedInFrom(6), kGil);
}

TEST_F(LoginServer, AComparisonWhoseOutcomeCannotBeAppliedCountsNoLonger) {
    // Wrong passwords for Finn from as many addresses, one short of the user's free failures.
    for (int i = 1; i <= 19; ++i)
        EXPECT_TRUE(post("", loginBody("Finnl", "wrong"), "127.0.6." + std::to_string(i))
                        .has("Password invalid"));
    // Another program takes a table away for a moment while a login's password is compared:
    // its outcome cannot be applied.
    hold("pw5");
    Reply failed;
    std::thread user([&] { failed = post("", loginBody("Finnl", "pw5"), "127.0.4.1"); });
    waitUntilHeld();
    asAnotherProgram("ALTER TABLE status RENAME TO status_kept");
    release();
    user.join();
    EXPECT_EQ(failed.head.substr(0, 12), "HTTP/1.1 500");
    asAnotherProgram("ALTER TABLE status_kept RENAME TO status");
    // The comparison ended all the same: the user's next login is compared, not held.
    EXPECT_TRUE(post("", loginBody("Finnl", "pw5"), "127.0.4.2").has("var userid = \"5\";"));
}

TEST_F(LoginServer, TheOutcomeMeetsTheUserAsTheDatabaseHoldsItThen) {
    struct Case {
        const char* what;
        int userId;
        const char* name;
        const char* password;  ///< typed, and held back at its first comparison
        const char* meanwhile; ///< what another program does while it is compared
        const char* answer;    ///< a text of the answer
        bool loggedIn;         ///< the user is logged in from the address afterwards
        int comparisons;       ///< comparisons made for the login
    };
    const Case cases[] = {
        {"the user deleted", 7, "Hall", "pw7", "DELETE FROM usertable WHERE iuserid = 7",
         "User login: Hall was not found", false, 1},
        {"the user renamed", 4, "Evel", "pw4",
         "UPDATE usertable SET suserlogin = 'Eve' WHERE iuserid = 4",
         "User login: Evel was not found", false, 1},
        // Compared with the old password first, then again with the one stored now.
        {"the password changed", 5, "Finnl", "new5",
         "UPDATE usertable SET supassword = 'new5' WHERE iuserid = 5", "var userid = \"5\";", true,
         2},
    };
    int comparisons = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string from = "127.0.4." + std::to_string(c.userId);
        hold(c.password);
        Reply login;
        std::thread user([&] { login = post("", loginBody(c.name, c.password), from); });
        waitUntilHeld();
        asAnotherProgram(c.meanwhile);
        release();
        user.join();
        EXPECT_TRUE(login.has(c.answer)) << login.body.substr(0, 400);
        EXPECT_EQ(started() - comparisons, c.comparisons);
        comparisons = started();
        if (c.userId != 7) {
            EXPECT_EQ(loggedInFrom(c.userId) == from, c.loggedIn);
        }
    }
}

TEST_F(LoginServer, AColleaguesLoginsGiveNoFreshGuessesAtTheirOffice) {
    // Dora and Eve work behind one office address. From it, someone guesses Dora's password four
    // times, then Eve logs in, over and over for 20 seconds of the throttle's clock (a fifteenth
    // of a second a login).
    const std::string office = "127.0.5.1";
    auto elapsed = std::make_shared<std::atomic<int>>(0); // milliseconds
    bvs::loginThrottle().setClock([elapsed] {
        return bvs::LoginThrottle::Clock::time_point{} + std::chrono::hours(1) +
               std::chrono::milliseconds(elapsed->load());
    });
    ASSERT_TRUE(post("", loginBody("Doral", "pw3"), office).has("var userid = \"3\";"));
    ASSERT_TRUE(post("", loginBody("Evel", "pw4"), office).has("var userid = \"4\";"));
    int guesses = 0, evesLogins = 0;
    while (*elapsed < 20'000) {
        for (int i = 0; i < 4; ++i, *elapsed += 67, ++guesses) {
            const Reply reply = post("", loginBody("Doral", "wrong"), office);
            EXPECT_TRUE(reply.has("Password invalid") || reply.has("Too many failed logins"));
        }
        EXPECT_TRUE(post("", loginBody("Evel", "pw4"), office).has("var userid = \"4\";"));
        *elapsed += 67;
        ++evesLogins;
    }
    const std::vector<std::string> passwords = compared();
    const auto wrong = std::count(passwords.begin(), passwords.end(), "wrong");
    // The waits allow 5 guesses at once, then one each after 1, 2, 4 and 8 seconds (at 1, 3, 7
    // and 15 s); the next would come at 31 s. Every one of Eve's logins was compared.
    EXPECT_LE(wrong, 9) << "of " << guesses;
    EXPECT_EQ(static_cast<int>(passwords.size() - wrong), evesLogins + 2);
}

} // namespace
