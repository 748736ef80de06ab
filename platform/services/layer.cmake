# The service side runs on the program's Asio event loop (standalone Asio, header-only).
target_compile_definitions(bvsplatform PUBLIC ASIO_STANDALONE)
