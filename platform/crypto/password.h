// Stored passwords: yescrypt hashes through libxcrypt, one module that the server, the
// administration program and bvsmkdb share, so that each writes and checks the same form.
//
// A stored value that is not a crypt hash is a password from before hashing: it is compared as
// text, and the caller replaces it by its hash once it matched.
#pragma once

#include <string>
#include <string_view>

namespace bvs::crypto {

/// A new yescrypt hash ("$y$...") of `password` with a fresh random salt. Raises
/// std::invalid_argument for a password holding a NUL character and std::runtime_error when
/// the system cannot hash.
std::string hashPassword(std::string_view password);

/// True when `stored` is a crypt hash that this system can check.
bool isPasswordHash(std::string_view stored);

/// The outcome of comparing a typed password with a stored value.
enum class PasswordCheck {
    Mismatch,    ///< the password does not match
    Match,       ///< it matches a stored hash
    MatchLegacy, ///< it equals a stored plain password, which should now be replaced by its hash
};

/// Compares `password` with `stored`: by hashing when `stored` is a hash, as text otherwise.
PasswordCheck checkPassword(std::string_view password, std::string_view stored);

} // namespace bvs::crypto
