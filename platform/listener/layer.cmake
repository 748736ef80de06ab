# The listener runs on standalone Asio (Debian's libasio-dev, header-only).
target_compile_definitions(bvsplatform PUBLIC ASIO_STANDALONE)
