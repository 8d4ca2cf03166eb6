# The media stand-in's player item and video output against a raw libavcodec and libswscale loop
# over the same MP4 (encoded at start by the sample's writer).
pkg_check_modules(BENCH_MEDIA_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale)
set(BENCH_DEPS pal PkgConfig::BENCH_MEDIA_FFMPEG)
list(APPEND BENCH_DEPS bench_media_movie_writer)
if(NOT TARGET bench_media_movie_writer)
  add_library(bench_media_movie_writer STATIC ${PROJECT_SOURCE_DIR}/tools/sample/SampleMovieWriter.cpp)
  target_include_directories(bench_media_movie_writer PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_media_movie_writer PUBLIC PkgConfig::BENCH_MEDIA_FFMPEG)
endif()
