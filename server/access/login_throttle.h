// The brake on password guessing. Failed logins are counted per client address, per user, and
// per user at each address; past a number of failures the address, the user, or the user at that
// address must wait before the next password is compared, a wait that doubles with every further
// failure up to a longest one. A login tried while it waits is refused before any password is
// hashed, so guessers cannot keep the server's one thread busy hashing. A count left alone long
// enough is forgotten.
//
// Forgetting is the tables' upkeep: a count lapses once its wait is over and it was left alone
// for `forgetAfter`, a known address once it is older than `knownFor`, and a lapsed entry acts as
// no entry at all. The tables keep their entries in the order they lapse (access/lapsing_map.h),
// and every failure or success drops a few lapsed ones from each, more than it adds: the upkeep
// of a call does not grow with the tables, and the tables hold no more than what has not lapsed
// (entries that lapse together, after a burst of failures, drain a few a call). The server's
// timer drops a bounded batch more every few seconds (forgetLapsed), so that what a flood left
// drains while the board is quiet too.
//
// The user's count is kept higher than the address's: one guessing address cannot lock its
// victim out, while guessing spread over many addresses still meets the brake. An address the
// user has logged in from successfully within the last 30 days is not held by the user's wait
// at all, so that guessing from other addresses cannot keep the user out of the places the user
// works from.
//
// A success clears the count of the address it came from (a colleague's typing errors do not
// hold an office behind one address) and the count of its user at that address, never the
// user's count, nor another user's count at that address. The count of a user at an address
// therefore holds guesses against the user from there whoever else logs in from the same
// address, and it holds them at the user's own addresses too (by this count the user waits
// only where the guessing came from; the user's own count holds it wherever it is not known). A
// login of the user's own gives guessers elsewhere no free failures again.
//
// Passwords are compared on worker threads, several at once, so a user's count alone would let
// guesses from many addresses all be compared before the first of them failed. A comparison
// under way therefore counts against its user as if it had failed already: once the user's
// failures and comparisons under way together reach the free ones, a further login waits
// until some come back. (One login of an address is compared at a time, so the count of a user
// at an address needs no such care.)
#pragma once

#include "access/lapsing_map.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace bvs {

class LoginThrottle {
  public:
    using Clock = std::chrono::steady_clock;

    /// When failures start to cost waiting, and how long.
    struct Policy {
        int addressFailures = 5;               ///< failures of one address that are free
        int userFailures = 20;                 ///< failures against one user that are free
        std::chrono::seconds firstWait{1};     ///< the wait after the first costly failure
        std::chrono::seconds longestWait{300}; ///< the wait never grows beyond this
        std::chrono::seconds forgetAfter{900}; ///< a count left alone this long is dropped
        std::chrono::hours knownFor{24 * 30};  ///< a successful login's address stays known
    };

    explicit LoginThrottle(Policy policy) : policy_(policy) {}
    LoginThrottle() : LoginThrottle(Policy{}) {}

    /// How long a login from the address must still wait (zero: it may go ahead).
    std::chrono::seconds addressWait(std::string_view address, Clock::time_point now) const;
    /// Whether the user logged in successfully from the address within `knownFor`.
    bool isKnown(std::int32_t userId, std::string_view address, Clock::time_point now) const;
    /// How long a login as the user from the address must still wait (zero: it may go ahead):
    /// for the failures against the user from that address, and unless the address is `known`
    /// (the user logged in from it, as isKnown or the user's login record tells) for those
    /// against the user from anywhere.
    std::chrono::seconds userWait(std::int32_t userId, std::string_view address, bool known,
                                  Clock::time_point now) const;
    /// Counts a failed login from the address; `userId` 0 when no user has the name given.
    void failed(std::string_view address, std::int32_t userId, Clock::time_point now);
    /// Clears the counts of the address and of the user at the address after a successful login
    /// from it, and keeps the address as one the user logs in from. The user's count stays, to
    /// fade as any count does; so do other users' counts at the address.
    void succeeded(std::string_view address, std::int32_t userId, Clock::time_point now);
    /// Marks a password comparison for the user as under way (it counts against the user's
    /// free failures until it ends).
    void comparisonBegun(std::int32_t userId);
    /// Ends a comparison that comparisonBegun marked, whatever its outcome.
    void comparisonEnded(std::int32_t userId);
    /// Drops at most `most` lapsed entries from each table: the upkeep of a quiet board, which
    /// no failure or success drives.
    void forgetLapsed(Clock::time_point now, std::size_t most);
    /// Forgets every count.
    void clear();
    /// The counts and known addresses held, lapsed ones not yet dropped included.
    std::size_t entries() const;

    /// The time the throttle reads: the steady clock, or the one a test set.
    Clock::time_point now() const { return clock_ ? clock_() : Clock::now(); }
    /// Replaces the clock (tests hold the time still); an empty function returns to the
    /// steady clock.
    void setClock(std::function<Clock::time_point()> clock) { clock_ = std::move(clock); }

  private:
    /// The failures of one address, user, or user at an address.
    struct Count {
        int failures = 0;          ///< failures not yet forgotten (and since a success it clears)
        Clock::time_point until{}; ///< no password is compared before this
        Clock::time_point last{};  ///< the last failure
    };
    /// Counts one failure with `free` failures allowed before waiting starts.
    void count(Count& c, int free, Clock::time_point now) const;
    /// The time a count lapses at: once its wait is over and it was left alone long enough.
    Clock::time_point lapseOf(const Count& c) const;
    /// Drops a few lapsed entries from each table.
    void forgetOld(Clock::time_point now);

    Policy policy_;                                   ///< thresholds and waits
    LapsingMap<std::string, Count> addresses_;        ///< failures by client address
    LapsingMap<std::int32_t, Count> users_;           ///< failures by user id
    LapsingMap<std::string, Count> userAddresses_;    ///< failures by "<id> <address>"
    std::unordered_map<std::int32_t, int> comparing_; ///< comparisons under way by user id
    /// The last successful login of each user from each address ("<id> <address>").
    LapsingMap<std::string, Clock::time_point> known_;
    std::function<Clock::time_point()> clock_; ///< empty: the steady clock
};

/// The server's one throttle.
LoginThrottle& loginThrottle();

} // namespace bvs
