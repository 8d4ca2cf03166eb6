# The sample's decode shader written by its own source file (with the shader writer it needs), not
# the whole sample library: one library for every video benchmark that draws with it.
if(NOT TARGET bench_video_shader_content)
  add_library(bench_video_shader_content STATIC
    ${PROJECT_SOURCE_DIR}/tools/sample/SampleShaders.cpp
    ${PROJECT_SOURCE_DIR}/tools/sample/SampleUIShaders.cpp
    ${PROJECT_SOURCE_DIR}/tools/sample/SampleBlitShaders.cpp
    ${PROJECT_SOURCE_DIR}/tools/sample/SampleGUIClipShaders.cpp
    ${PROJECT_SOURCE_DIR}/tools/sample/SampleFonts.cpp
    ${PROJECT_SOURCE_DIR}/tools/sample/SampleVideoShaders.cpp)
  target_include_directories(bench_video_shader_content PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_video_shader_content PUBLIC quarn_video quarn_graphics quarn_content quarn_text pal)
endif()
