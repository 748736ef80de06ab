// What the page goldens share: the fixed "now" they are made at and the golden files
// themselves, stored with LF line ends and compared as the CR LF text a client receives.
#pragma once

#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace bvs::test {

/// Monday 5 January 2026, 14:05:09 UTC: the clock of the page tests.
inline std::time_t fixedPageTime() {
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 0;
    tm.tm_mday = 5;
    tm.tm_hour = 14;
    tm.tm_min = 5;
    tm.tm_sec = 9;
    return ::timegm(&tm);
}

/// A golden file of tests/server/support/golden as the CR LF text a client receives.
inline std::string golden(const std::string& name) {
    std::ifstream f(std::string(BVS_SOURCE_DIR) + "/tests/server/support/golden/" + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    std::string out;
    for (char c : s.str()) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

} // namespace bvs::test
