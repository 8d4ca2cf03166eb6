# The loopback server comes from the shared test helpers; built here too when tests are off.
if(NOT TARGET quarn_test_support)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support ${CMAKE_BINARY_DIR}/bench/test_support)
endif()
set(BENCH_DEPS quarn_ios quarn_test_support)
# The bare curl_easy_perform baseline calls libcurl itself (pal keeps it private).
pkg_check_modules(BENCH_CURL REQUIRED IMPORTED_TARGET libcurl)
list(APPEND BENCH_DEPS PkgConfig::BENCH_CURL)
