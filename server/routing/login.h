// The login post (BVSpage, ipaddress, lname, pword): the user the login names, the password
// compared with the stored one, and the login record written.
//
// Comparing a password is the slow part (a deliberately slow hash), so a login is made in two
// steps around it. `login` reads the post on the server's thread and answers at once when no
// password needs comparing (the guest, an unknown name, a login the throttle holds); otherwise
// it answers nothing and gives back a PasswordLogin. `comparePassword` decides that on any
// thread, touching nothing but the texts it is given. `finishLogin` applies the outcome on the
// server's thread against what the database holds then: the throttle's counts, the login
// record (and the hash that replaces a plain password), and the answer. A user deleted, renamed
// or given another password while the password was compared is looked up afresh: a login whose
// stored password changed meanwhile is compared again.
//
// An address has at most one password compared at a time: while one is (a PendingLogin marks
// the address), a further login from it gets the throttle's wait page at once. A login from an
// address its user logged in from successfully (the address of the user's login record, or one
// the throttle knows) is compared ahead of the other waiting logins (one worker excepted, which
// stays on those while they wait, so that neither kind starves the other) and is never turned
// away for want of room: guessing from elsewhere, however much of it, cannot keep users out of
// the places they work from. Those logins are bounded by the addresses known, one each, and wait
// in a line per user, the lines taking turns: an account logging in from many addresses at once
// holds up another user at its own desk by one comparison per worker at most. The passwords of
// the other logins waiting for a worker thread are bounded (mostLoginsWaiting): a login beyond
// them gets the wait page at once and its password is not compared at all. A login whose
// connection is reset before its password's turn comes is dropped uncompared; one whose client
// only ended its sending side is compared and answered as any other.
#pragma once

#include "http/page_client.h"
#include "http/request.h"

#include "crypto/password.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

/// A login whose password is still to be compared with the stored one.
struct PasswordLogin {
    std::string name;          ///< the login name as posted
    std::string password;      ///< the password as posted; never logged or shown
    std::string address;       ///< the client's address
    std::int32_t userId = 0;   ///< the user the name named when the login was read
    std::string stored;        ///< that user's supassword then
    int comparisons = 0;       ///< comparisons already made for this login
    bool knownAddress = false; ///< the user logged in from the address before: compared first
};

/// What comparing the password of a PasswordLogin gave.
struct PasswordOutcome {
    bvs::crypto::PasswordCheck check = bvs::crypto::PasswordCheck::Mismatch;
    std::optional<std::string> newHash; ///< the hash that replaces a matched plain password
    std::exception_ptr failure;         ///< the comparison or the new hash failed
};

/// The login's comparison of a password with its stored hash, a deliberately slow hash.
using PasswordCheck =
    std::function<bvs::crypto::PasswordCheck(std::string_view password, std::string_view stored)>;
/// Replaces the login's password comparison (tests count the hashes computed or hold one
/// back); an empty function returns to crypto::checkPassword. The comparison may run on a
/// thread of its own.
void setPasswordCheck(PasswordCheck check);
/// The comparison in use now.
PasswordCheck passwordCheck();

/// The most logins from addresses their users are not known at whose passwords may wait to be
/// compared while `workers` worker threads compare others.
std::size_t mostLoginsWaiting(std::size_t workers);
/// Replaces that bound (tests make it small); 0 returns to the one derived from the workers.
void setMostLoginsWaiting(std::size_t most);

/// Reads the login post and answers it, unless a password must be compared: then nothing is
/// answered and the login to compare is given back.
std::optional<PasswordLogin> login(const Request& request, PageClient& client);

/// Compares the login's password with the stored value through `compare` and, for a matched
/// plain password, makes its hash. Any thread; a failure is given back, never raised.
PasswordOutcome comparePassword(const PasswordCheck& compare, const PasswordLogin& login);

/// Ends the login's comparison on the server's thread once it is back: it no longer counts
/// against the user (access/login_throttle.h), also when its outcome cannot be applied.
void comparisonBack(const PasswordLogin& login);

/// Answers a login from an address its user is not known at that found no room among the
/// passwords waiting to be compared (its comparison ended by comparisonBack, its password never
/// compared) with the throttle's wait page, on the server's thread.
void noRoomToCompare(PageClient& client);

/// Applies the outcome of a comparison that is back (comparisonBack) on the server's thread
/// and answers: "User login: ... was not found" when the name names no user any more,
/// "Password invalid" on a mismatch (counted by the throttle), else the login record and the
/// user's group board. When the user's stored password or the user the name names changed
/// since the login was read, nothing is answered and the login is given back to be compared
/// again. A failed comparison is raised here.
std::optional<PasswordLogin> finishLogin(PasswordLogin login, const PasswordOutcome& outcome,
                                         PageClient& client);

/// The mark of an address whose password is being compared: made when the comparison is handed
/// off, ended once its outcome is applied or the comparison is dropped. It may end on any
/// thread.
class PendingLogin {
  public:
    explicit PendingLogin(std::string address);
    ~PendingLogin();
    PendingLogin(const PendingLogin&) = delete;
    PendingLogin& operator=(const PendingLogin&) = delete;
    /// Whether a password of the address is being compared.
    static bool isPending(std::string_view address);
    /// Says whose login the mark is for, and how that login is taken back uncompared while it
    /// still waits for a worker (`takeBack` gives true when it was; it runs on the server's
    /// thread).
    void waitsAs(std::int32_t userId, bool knownAddress, std::function<bool()> takeBack);
    /// A user logging in again from an address known for it, while its earlier login from there
    /// still waits for a worker: takes that earlier login back uncompared, so that the new one
    /// goes in its place. True when it did and the address is free; false when the address's
    /// login is another user's, from an address not known for the user, or already compared.
    /// Runs on the server's thread.
    static bool takeBackWaiting(std::string_view address, std::int32_t userId);

  private:
    std::string address_;            ///< the address marked
    std::int32_t userId_ = 0;        ///< the user the login names
    bool knownAddress_ = false;      ///< the address is known for that user
    std::function<bool()> takeBack_; ///< takes the login back while it waits for a worker
};
