# The package engine hashes installed files with OpenSSL's libcrypto (SQLCipher's own crypto
# library, so no new library enters the process).
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(bvsplatform PUBLIC OpenSSL::Crypto)
