// The brake on password guessing (see login_throttle.h).
#include "access/login_throttle.h"

#include <algorithm>

namespace bvs {
namespace {

/// The lapsed entries each table drops at a failure or success, which adds at most one to it:
/// more than one, so that entries lapsing together drain while the tables stay bounded, and few,
/// so that the upkeep of a call stays small.
constexpr std::size_t kForgetPerCall = 8;

template <class Map, class Key>
std::chrono::seconds waitOf(const Map& map, const Key& key, LoginThrottle::Clock::time_point now) {
    const auto* count = map.find(key);
    if (!count || count->until <= now) return std::chrono::seconds(0);
    return std::chrono::ceil<std::chrono::seconds>(count->until - now);
}

/// The key of a user at an address, in the tables of known addresses and of their failures.
std::string userAddressKey(std::int32_t userId, std::string_view address) {
    return std::to_string(userId) + " " + std::string(address);
}

} // namespace

std::chrono::seconds LoginThrottle::addressWait(std::string_view address,
                                                Clock::time_point now) const {
    return waitOf(addresses_, std::string(address), now);
}

bool LoginThrottle::isKnown(std::int32_t userId, std::string_view address,
                            Clock::time_point now) const {
    const auto* known = known_.find(userAddressKey(userId, address));
    return known && now - *known < policy_.knownFor;
}

std::chrono::seconds LoginThrottle::userWait(std::int32_t userId, std::string_view address,
                                             bool known, Clock::time_point now) const {
    const auto here = waitOf(userAddresses_, userAddressKey(userId, address), now);
    if (known) return here;
    if (const auto wait = waitOf(users_, userId, now); wait.count() > 0)
        return std::max(here, wait);
    const auto comparing = comparing_.find(userId);
    if (comparing == comparing_.end()) return here;
    int failures = 0;
    if (const auto* count = users_.find(userId); count && now - count->last < policy_.forgetAfter)
        failures = count->failures;
    // The comparisons under way may all fail: while they could use up the free failures, a
    // further login waits the first wait and tries again.
    if (failures + comparing->second >= policy_.userFailures)
        return std::max(here, policy_.firstWait);
    return here;
}

void LoginThrottle::comparisonBegun(std::int32_t userId) {
    ++comparing_[userId];
}

void LoginThrottle::comparisonEnded(std::int32_t userId) {
    const auto at = comparing_.find(userId);
    if (at == comparing_.end()) return;
    if (--at->second <= 0) comparing_.erase(at);
}

void LoginThrottle::count(Count& c, int free, Clock::time_point now) const {
    if (c.failures > 0 && now - c.last >= policy_.forgetAfter) c.failures = 0;
    ++c.failures;
    c.last = now;
    if (c.failures < free) return;
    // The failure that uses up the free ones costs the first wait; each further one doubles it.
    const int doublings = std::min(c.failures - free, 30);
    const auto wait =
        std::min<std::chrono::seconds>(policy_.firstWait * (1LL << doublings), policy_.longestWait);
    c.until = now + wait;
}

LoginThrottle::Clock::time_point LoginThrottle::lapseOf(const Count& c) const {
    return std::max(c.until, c.last + policy_.forgetAfter);
}

void LoginThrottle::failed(std::string_view address, std::int32_t userId, Clock::time_point now) {
    forgetOld(now);
    auto counted = [&](int free) {
        return [this, free, now](Count& c) {
            count(c, free, now);
            return lapseOf(c);
        };
    };
    addresses_.change(std::string(address), now, counted(policy_.addressFailures));
    if (userId == 0) return;
    users_.change(userId, now, counted(policy_.userFailures));
    userAddresses_.change(userAddressKey(userId, address), now, counted(policy_.addressFailures));
}

void LoginThrottle::succeeded(std::string_view address, std::int32_t userId,
                              Clock::time_point now) {
    forgetOld(now);
    addresses_.erase(std::string(address));
    const std::string key = userAddressKey(userId, address);
    userAddresses_.erase(key);
    known_.change(key, now, [&](Clock::time_point& since) {
        since = now;
        return now + policy_.knownFor;
    });
}

void LoginThrottle::clear() {
    addresses_.clear();
    users_.clear();
    userAddresses_.clear();
    comparing_.clear();
    known_.clear();
}

std::size_t LoginThrottle::entries() const {
    return addresses_.size() + users_.size() + userAddresses_.size() + known_.size();
}

void LoginThrottle::forgetOld(Clock::time_point now) {
    forgetLapsed(now, kForgetPerCall);
}

void LoginThrottle::forgetLapsed(Clock::time_point now, std::size_t most) {
    addresses_.dropLapsed(now, most);
    users_.dropLapsed(now, most);
    userAddresses_.dropLapsed(now, most);
    known_.dropLapsed(now, most);
}

LoginThrottle& loginThrottle() {
    static LoginThrottle throttle;
    return throttle;
}

} // namespace bvs
