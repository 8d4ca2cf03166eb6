# PresentFrame of the video memory output on headless OpenGL ES (llvmpipe) against three
# glTexSubImage2D calls and one draw by hand; the sample's decode shader is written by its own
# source file (with the shader writer it needs), not the whole sample library.
add_library(bench_video_present_content STATIC
  ${PROJECT_SOURCE_DIR}/tools/sample/SampleShaders.cpp
  ${PROJECT_SOURCE_DIR}/tools/sample/SampleUIShaders.cpp
  ${PROJECT_SOURCE_DIR}/tools/sample/SampleBlitShaders.cpp
  ${PROJECT_SOURCE_DIR}/tools/sample/SampleGUIClipShaders.cpp
  ${PROJECT_SOURCE_DIR}/tools/sample/SampleFonts.cpp
  ${PROJECT_SOURCE_DIR}/tools/sample/SampleVideoShaders.cpp)
target_include_directories(bench_video_present_content PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_video_present_content PUBLIC quarn_video quarn_graphics quarn_content quarn_text)
set(BENCH_DEPS bench_video_present_content)
