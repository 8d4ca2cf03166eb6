# The tests' WebM writer (libvpx and libvorbis encoders), shared by the video benchmarks.
if(NOT TARGET bench_webm_test_clips)
  pkg_check_modules(BENCH_VIDEO_ENC REQUIRED IMPORTED_TARGET vpx vorbisenc vorbis)
  add_library(bench_webm_test_clips STATIC ${PROJECT_SOURCE_DIR}/tools/sample/SampleWebmClips.cpp)
  target_include_directories(bench_webm_test_clips PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_webm_test_clips PUBLIC PkgConfig::BENCH_VIDEO_ENC)
endif()
