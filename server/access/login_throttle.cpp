// The brake on password guessing (see login_throttle.h).
#include "access/login_throttle.h"

#include <algorithm>

namespace bvs {
namespace {

/// Counts are swept for old ones only once a table holds this many.
constexpr std::size_t kSweepSize = 1024;

template <class Map, class Key>
std::chrono::seconds waitOf(const Map& map, const Key& key, LoginThrottle::Clock::time_point now) {
    const auto at = map.find(key);
    if (at == map.end() || at->second.until <= now) return std::chrono::seconds(0);
    return std::chrono::ceil<std::chrono::seconds>(at->second.until - now);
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
    const auto known = known_.find(userAddressKey(userId, address));
    return known != known_.end() && now - known->second < policy_.knownFor;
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
    if (const auto count = users_.find(userId);
        count != users_.end() && now - count->second.last < policy_.forgetAfter)
        failures = count->second.failures;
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

void LoginThrottle::failed(std::string_view address, std::int32_t userId, Clock::time_point now) {
    forgetOld(now);
    count(addresses_[std::string(address)], policy_.addressFailures, now);
    if (userId == 0) return;
    count(users_[userId], policy_.userFailures, now);
    count(userAddresses_[userAddressKey(userId, address)], policy_.addressFailures, now);
}

void LoginThrottle::succeeded(std::string_view address, std::int32_t userId,
                              Clock::time_point now) {
    forgetOld(now);
    addresses_.erase(std::string(address));
    std::string key = userAddressKey(userId, address);
    userAddresses_.erase(key);
    known_[std::move(key)] = now;
}

void LoginThrottle::clear() {
    addresses_.clear();
    users_.clear();
    userAddresses_.clear();
    comparing_.clear();
    known_.clear();
}

void LoginThrottle::forgetOld(Clock::time_point now) {
    auto sweep = [&](auto& map) {
        if (map.size() < kSweepSize) return;
        std::erase_if(map, [&](const auto& entry) {
            return entry.second.until <= now && now - entry.second.last >= policy_.forgetAfter;
        });
    };
    sweep(addresses_);
    sweep(users_);
    sweep(userAddresses_);
    if (known_.size() >= kSweepSize)
        std::erase_if(known_,
                      [&](const auto& entry) { return now - entry.second >= policy_.knownFor; });
}

LoginThrottle& loginThrottle() {
    static LoginThrottle throttle;
    return throttle;
}

} // namespace bvs
