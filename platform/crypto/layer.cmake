# Password hashing uses libxcrypt.
target_link_libraries(bvsplatform PUBLIC crypt)
