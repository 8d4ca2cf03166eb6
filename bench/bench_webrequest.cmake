# The request needs the platform layer's connection (quarn_ios) and the loopback server.
if(NOT TARGET quarn_test_support)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support ${CMAKE_BINARY_DIR}/bench/test_support)
endif()
set(BENCH_DEPS quarn_webrequest quarn_ios quarn_test_support)
# The curl_easy_perform baseline calls libcurl itself.
pkg_check_modules(BENCH_WEBREQUEST_CURL REQUIRED IMPORTED_TARGET libcurl)
list(APPEND BENCH_DEPS PkgConfig::BENCH_WEBREQUEST_CURL)
