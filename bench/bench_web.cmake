# The loopback server comes from the shared test helpers; built here too when tests are off.
if(NOT TARGET quarn_test_support)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support ${CMAKE_BINARY_DIR}/bench/test_support)
endif()
set(BENCH_DEPS quarn_ios quarn_test_support)
