find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.81 REQUIRED COMPONENTS json url)
find_package(OpenSSL 3 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
find_package(GTest REQUIRED)

# Boost.Asio/Beast as used everywhere: coroutines, no deprecated names, separate compilation of Beast is not
# worth it at this size.
add_library(velmora_boost INTERFACE)
target_link_libraries(velmora_boost INTERFACE Boost::headers Boost::json Boost::url Threads::Threads)
target_compile_definitions(velmora_boost INTERFACE BOOST_ASIO_NO_DEPRECATED BOOST_BEAST_USE_STD_STRING_VIEW)
