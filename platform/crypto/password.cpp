// Password hashing over libxcrypt. See password.h.
#include "crypto/password.h"

#include <crypt.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace bvs::crypto {
namespace {

// Compares in time that does not depend on where the texts differ.
bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// crypt_rn of `password` with `setting`; empty text when crypt refuses the setting.
std::string runCrypt(const std::string& password, const std::string& setting) {
    auto data = std::make_unique<crypt_data>();
    const char* out = crypt_rn(password.c_str(), setting.c_str(), data.get(), sizeof *data);
    if (!out || out[0] == '*') return {};
    return out;
}

// True when `out`, what crypt made of some password with `stored` as its setting, has the
// stored value's form: same length and same setting up to the last '$'. A whole hash gives
// that for every password; a plain password that merely begins like a setting ("$1$abc")
// comes back longer and is not taken for a hash.
bool sameForm(const std::string& out, std::string_view stored) {
    if (out.empty() || out.size() != stored.size()) return false;
    size_t cut = stored.rfind('$');
    return cut != std::string_view::npos && cut > 0 &&
           std::string_view(out).substr(0, cut) == stored.substr(0, cut);
}

} // namespace

std::string hashPassword(std::string_view password) {
    if (password.find('\0') != std::string_view::npos)
        throw std::invalid_argument("a password cannot hold a NUL character");
    char* setting = crypt_gensalt_ra("$y$", 0, nullptr, 0);
    if (!setting) throw std::runtime_error("cannot make a password salt");
    std::string salt(setting);
    std::free(setting);
    std::string hash = runCrypt(std::string(password), salt);
    if (hash.empty()) throw std::runtime_error("cannot hash the password");
    return hash;
}

bool isPasswordHash(std::string_view stored) {
    if (stored.size() < 4 || stored[0] != '$') return false;
    return sameForm(runCrypt("", std::string(stored)), stored);
}

PasswordCheck checkPassword(std::string_view password, std::string_view stored) {
    auto legacy = [&] {
        return sameText(password, stored) ? PasswordCheck::MatchLegacy : PasswordCheck::Mismatch;
    };
    if (stored.size() < 4 || stored[0] != '$') return legacy();
    // crypt cannot take a NUL: such a password never matches a hash.
    if (password.find('\0') != std::string_view::npos)
        return isPasswordHash(stored) ? PasswordCheck::Mismatch : legacy();
    // One hashing tells both whether the stored value is a hash and whether it matches.
    std::string hash = runCrypt(std::string(password), std::string(stored));
    if (!sameForm(hash, stored)) return legacy();
    return sameText(hash, stored) ? PasswordCheck::Match : PasswordCheck::Mismatch;
}

} // namespace bvs::crypto
