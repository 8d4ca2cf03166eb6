# Four clips decoded by the playback manager's threads against four raw decode threads.
include(${CMAKE_CURRENT_SOURCE_DIR}/bench_video_clips.cmake)
set(BENCH_DEPS quarn_video bench_webm_test_clips)
