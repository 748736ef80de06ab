#The HTTP client transfers over libcurl(OpenSSL flavour, so TLS uses the system's CA store).
pkg_check_modules(LIBCURL REQUIRED IMPORTED_TARGET libcurl)
    target_link_libraries(bvsplatform PUBLIC PkgConfig::LIBCURL)
