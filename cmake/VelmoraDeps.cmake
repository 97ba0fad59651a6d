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

# libphonenumber (phone validity and country). Debian's libphonenumber-dev depends on Boost 1.74's dev packages,
# which conflict with the 1.81 ones above, so only the runtime package is installed; its headers come from the
# -dev package's .deb (fetched by scripts/bootstrap into VELMORA_DEB_CACHE), unpacked into this build tree.
# The headers need protobuf's and Abseil's, of the versions the runtime library was built against.
set(VELMORA_DEB_CACHE "${PROJECT_SOURCE_DIR}/.cache/debs" CACHE PATH "Folder of downloaded .deb files")
find_package(Protobuf REQUIRED)
find_package(absl REQUIRED CONFIG)
find_library(VELMORA_PHONENUMBER_LIBRARY NAMES libphonenumber.so.8 REQUIRED)
execute_process(COMMAND dpkg-query -W -f=\${Version} libphonenumber8 OUTPUT_VARIABLE _pn_version
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE _pn_arch OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE ":" "%3a" _pn_file_version "${_pn_version}")
set(_pn_deb "${VELMORA_DEB_CACHE}/libphonenumber-dev_${_pn_file_version}_${_pn_arch}.deb")
set(_pn_root "${PROJECT_BINARY_DIR}/third_party/libphonenumber")
set(_pn_stamp "${_pn_root}/.velmora-version")
if(NOT EXISTS "${_pn_stamp}" OR NOT EXISTS "${_pn_root}/usr/include/phonenumbers/phonenumberutil.h")
  set(_pn_unpacked "")
else()
  file(READ "${_pn_stamp}" _pn_unpacked)
endif()
if(NOT _pn_unpacked STREQUAL _pn_version)
  if(NOT EXISTS "${_pn_deb}")
    message(FATAL_ERROR "${_pn_deb} is missing (headers matching libphonenumber8 ${_pn_version}): run scripts/bootstrap")
  endif()
  file(REMOVE_RECURSE "${_pn_root}")
  file(MAKE_DIRECTORY "${_pn_root}")
  execute_process(COMMAND dpkg-deb -x "${_pn_deb}" "${_pn_root}" COMMAND_ERROR_IS_FATAL ANY)
  file(WRITE "${_pn_stamp}" "${_pn_version}")
endif()
add_library(velmora_phonenumber SHARED IMPORTED)
set_target_properties(velmora_phonenumber PROPERTIES
  IMPORTED_LOCATION "${VELMORA_PHONENUMBER_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${_pn_root}/usr/include"
  INTERFACE_LINK_LIBRARIES "protobuf::libprotobuf;absl::node_hash_map;absl::node_hash_set")
