// SHA-256 over OpenSSL's EVP interface. See sha256.h.
#include "msi/sha256.h"

#include <openssl/evp.h>

#include <fstream>
#include <stdexcept>

namespace bvs::msi {

// Computes SHA-256 through OpenSSL's EVP interface. Each object owns a digest context, kept in
// Impl, which the constructor binds to an algorithm fetched once per process. update feeds bytes
// into the context and hex finalizes it. sha256OfFile streams a file through one such object in 64
// KiB chunks.
struct Sha256::Impl {
    EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
    // Fetched once: an implicit fetch at every start costs more than hashing a small file.
    static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
    impl_->ctx = EVP_MD_CTX_new();
    if (!algorithm || !impl_->ctx || EVP_DigestInit_ex(impl_->ctx, algorithm, nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(impl_->ctx);
}

void Sha256::update(std::string_view bytes) {
    EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size());
}

std::string Sha256::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // Finalizing closes the context, so n is 32 here and the result is 64 hex digits.
    EVP_DigestFinal_ex(impl_->ctx, digest, &n);
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 15];
    }
    return out;
}

std::string sha256OfFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    Sha256 hash;
    std::string buffer(64 * 1024, '\0');
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read stops short and sets fail, but gcount still counts its partial chunk, so
        // those bytes are hashed too.
        hash.update(std::string_view(buffer.data(), static_cast<size_t>(in.gcount())));
    }
    return in.bad() ? std::string() : hash.hex();
}

} // namespace bvs::msi
