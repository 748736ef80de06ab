// Inside the installer: SHA-256 of file data as it is written, through OpenSSL's libcrypto
// (already in every process through SQLCipher).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace bvs::msi {

class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    /// The digest in lower-case hexadecimal; ends the computation.
    std::string hex();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_; ///< the digest context
};

/// The digest of a file's contents; "" when it cannot be read.
std::string sha256OfFile(const std::filesystem::path& file);

} // namespace bvs::msi
