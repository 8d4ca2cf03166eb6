# The WebM/VP8 source against a raw libvpx decode loop; the clip is encoded by the tests' writer.
include(${CMAKE_CURRENT_SOURCE_DIR}/bench_video_clips.cmake)
set(BENCH_DEPS quarn_video bench_webm_test_clips)
