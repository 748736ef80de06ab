// The login post in its two steps around the password comparison (see login.h).
#include "routing/login.h"

#include "access/login_record.h"
#include "access/login_throttle.h"
#include "html/message_pages.h"
#include "http/form_reader.h"
#include "pages/fixed_pages.h"
#include "routing/route_handlers.h"
#include "text/escape.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

using namespace bvs;

namespace {

/// A login whose stored password keeps changing while it is compared is refused after this
/// many comparisons, so that no login is compared without end.
constexpr int kMostComparisons = 3;

/// The logins from addresses their users are not known at that may wait to be compared, for each
/// worker thread (logins from known addresses wait apart, ahead of them, unbounded but one per
/// address). A worker compares the logins waiting for it one after the other, about 0.1 s each on a
/// machine at rest (yescrypt at its default cost), so the last of 40 is answered some 4 seconds
/// after it came, well within the time a request may take to arrive; and a morning's burst of an
/// office's logins (hundreds at once) is mostly compared rather than sent away. A login beyond them
/// gets the wait page at once, which its user can act on, rather than an answer long after the user
/// gave up (on a machine busy with other work, where the workers' lower priority slows every
/// comparison several times over, the waits grow as much). Waiting logins hold only their texts:
/// the hash's memory is taken by the comparisons running.
constexpr std::size_t kLoginsWaitingPerWorker = 40;

/// The replacement comparison of the tests, and the lock it is read and set under.
std::mutex checkMutex;
PasswordCheck checkReplacement;
/// The tests' bound on the logins waiting to be compared; 0: none set.
std::atomic<std::size_t> mostWaitingReplacement{0};

/// The addresses whose password is being compared, and their lock (a mark may end on any
/// thread).
std::mutex pendingMutex;
std::unordered_map<std::string, PendingLogin*> pendingAddresses;

// The login refused for a while: after repeated failures (from the address or against the
// user), or while a password of the address is being compared; no password is hashed.
void throttledLoginPage(std::chrono::seconds wait, PageClient& client) {
    loginErrorPage("Too many failed logins. Please wait " + std::to_string(wait.count()) +
                       " seconds and try again.",
                   client);
}

// Whether the user logged in from the address successfully before: the address of the user's
// login record (which outlives a restart), or one the throttle remembers.
bool isKnownAddress(const LoginRow& row, std::string_view address,
                    LoginThrottle::Clock::time_point now) {
    return row.lastAddress == address || loginThrottle().isKnown(row.userId, address, now);
}

void notFoundPage(std::string_view name, PageClient& client) {
    loginErrorPage("User login: " + escapeHtml(name) + " was not found", client);
}

// A successful login: the address becomes the user's login record, and the user's group board
// answers.
void loggedIn(const LoginRow& row, std::string_view address,
              const std::optional<std::string>& newHash, PageClient& client) {
    recordLogin(row.userId, address, newHash);
    if (routeHandlers().groupBoard)
        routeHandlers().groupBoard(client, row.groupId, row.userId);
    else
        homePage(client); // until the group board is built, the login answers with the home page
}

} // namespace

void setPasswordCheck(PasswordCheck check) {
    std::lock_guard lock(checkMutex);
    checkReplacement = std::move(check);
}

PasswordCheck passwordCheck() {
    std::lock_guard lock(checkMutex);
    if (checkReplacement) return checkReplacement;
    return [](std::string_view password, std::string_view stored) {
        return crypto::checkPassword(password, stored);
    };
}

std::size_t mostLoginsWaiting(std::size_t workers) {
    const std::size_t set = mostWaitingReplacement;
    return set ? set : kLoginsWaitingPerWorker * workers;
}

void setMostLoginsWaiting(std::size_t most) {
    mostWaitingReplacement = most;
}

std::optional<PasswordLogin> login(const Request& request, PageClient& client) {
    std::string name, password;
    if (const FormField* page = request.formField("BVSpage"); page && page->sent == "BVSLogin") {
        const std::vector<std::string> v = formValues(request);
        if (v.size() >= 5) name = v[3], password = v[4];
    }
    if (name.empty() && password.empty()) name = "anonymous";
    const std::string address = client.Address();
    LoginThrottle& throttle = loginThrottle();
    const auto now = throttle.now();
    // One login of an address at a time while its password is compared; the answer that login
    // gets decides the address's login record. A user trying again from an address known for it
    // is not told to wait because its own earlier login there still waits for a worker: that
    // one is taken back uncompared (its client, a browser, has moved on to this one) and this
    // one goes in its place, so the throttle sees one comparison as before.
    if (PendingLogin::isPending(address)) {
        const std::optional<LoginRow> row = findLoginRow(name);
        if (!row || !isKnownAddress(*row, address, now) ||
            !PendingLogin::takeBackWaiting(address, row->userId)) {
            throttledLoginPage(std::chrono::seconds(1), client);
            return std::nullopt;
        }
    }
    const bool guest = name == "anonymous";
    if (!guest) {
        if (const auto wait = throttle.addressWait(address, now); wait.count() > 0) {
            throttledLoginPage(wait, client);
            return std::nullopt;
        }
    }
    const std::optional<LoginRow> row = findLoginRow(name);
    if (!row) {
        if (!guest) throttle.failed(address, 0, now);
        notFoundPage(name, client);
        return std::nullopt;
    }
    if (guest) {
        loggedIn(*row, address, std::nullopt, client);
        return std::nullopt;
    }
    // Guessing elsewhere cannot hold the user at an address the user logged in from; guessing
    // from this address against the user holds it, whoever else logs in from here.
    const bool known = isKnownAddress(*row, address, now);
    if (const auto wait = throttle.userWait(row->userId, address, known, now); wait.count() > 0) {
        throttledLoginPage(wait, client);
        return std::nullopt;
    }
    throttle.comparisonBegun(row->userId);
    return PasswordLogin{name, password, address, row->userId, row->storedPassword, 0, known};
}

PasswordOutcome comparePassword(const PasswordCheck& compare, const PasswordLogin& login) {
    PasswordOutcome outcome;
    try {
        outcome.check = compare(login.password, login.stored);
        if (outcome.check == crypto::PasswordCheck::MatchLegacy)
            outcome.newHash = crypto::hashPassword(login.password);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    return outcome;
}

void comparisonBack(const PasswordLogin& login) {
    loginThrottle().comparisonEnded(login.userId);
}

void noRoomToCompare(PageClient& client) {
    throttledLoginPage(std::chrono::seconds(1), client);
}

std::optional<PasswordLogin> finishLogin(PasswordLogin login, const PasswordOutcome& outcome,
                                         PageClient& client) {
    LoginThrottle& throttle = loginThrottle();
    if (outcome.failure) std::rethrow_exception(outcome.failure);
    ++login.comparisons;
    // The wait counts from when the outcome is known, after the slow comparison.
    const auto now = throttle.now();
    const std::optional<LoginRow> row = findLoginRow(login.name);
    if (!row) {
        // The user was deleted or renamed meanwhile: the name names no user now.
        throttle.failed(login.address, 0, now);
        notFoundPage(login.name, client);
        return std::nullopt;
    }
    if (row->userId != login.userId || row->storedPassword != login.stored) {
        // Compared with a password the user no longer has: compared again with the one stored
        // now, a few times at most.
        if (login.comparisons >= kMostComparisons) {
            loginErrorPage("Password invalid", client);
            return std::nullopt;
        }
        login.userId = row->userId;
        login.stored = row->storedPassword;
        login.knownAddress = isKnownAddress(*row, login.address, now);
        throttle.comparisonBegun(login.userId);
        return login;
    }
    if (outcome.check == crypto::PasswordCheck::Mismatch) {
        throttle.failed(login.address, row->userId, now);
        loginErrorPage("Password invalid", client);
        return std::nullopt;
    }
    throttle.succeeded(login.address, row->userId, now);
    loggedIn(*row, login.address, outcome.newHash, client);
    return std::nullopt;
}

PendingLogin::PendingLogin(std::string address) : address_(std::move(address)) {
    std::lock_guard lock(pendingMutex);
    pendingAddresses.emplace(address_, this);
}

PendingLogin::~PendingLogin() {
    std::lock_guard lock(pendingMutex);
    pendingAddresses.erase(address_);
}

bool PendingLogin::isPending(std::string_view address) {
    std::lock_guard lock(pendingMutex);
    return pendingAddresses.count(std::string(address)) != 0;
}

void PendingLogin::waitsAs(std::int32_t userId, bool knownAddress,
                           std::function<bool()> takeBack) {
    std::lock_guard lock(pendingMutex);
    userId_ = userId;
    knownAddress_ = knownAddress;
    takeBack_ = std::move(takeBack);
}

bool PendingLogin::takeBackWaiting(std::string_view address, std::int32_t userId) {
    std::function<bool()> takeBack;
    {
        std::lock_guard lock(pendingMutex);
        const auto found = pendingAddresses.find(std::string(address));
        if (found == pendingAddresses.end()) return true;
        const PendingLogin& mark = *found->second;
        if (mark.userId_ != userId || !mark.knownAddress_ || !mark.takeBack_) return false;
        takeBack = mark.takeBack_;
    }
    // Taking the login back ends its mark, which takes the lock: it is not held here.
    return takeBack();
}
