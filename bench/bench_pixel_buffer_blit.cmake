# The pixel-buffer blitter on headless OpenGL ES (llvmpipe) against one glTexSubImage2D and one
# draw by hand; the sample's decode shader written by its own source file (with the shader
# writer it needs).
add_library(bench_pixel_buffer_blit_content STATIC
  ${PROJECT_SOURCE_DIR}/tools/sample/SampleShaders.cpp
  ${PROJECT_SOURCE_DIR}/tools/sample/SampleUIShaders.cpp
  ${PROJECT_SOURCE_DIR}/tools/sample/SampleBlitShaders.cpp
  ${PROJECT_SOURCE_DIR}/tools/sample/SampleGUIClipShaders.cpp
  ${PROJECT_SOURCE_DIR}/tools/sample/SampleFonts.cpp
  ${PROJECT_SOURCE_DIR}/tools/sample/SampleVideoShaders.cpp)
target_include_directories(bench_pixel_buffer_blit_content PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_pixel_buffer_blit_content PUBLIC quarn_video quarn_graphics quarn_content quarn_text pal)
set(BENCH_DEPS bench_pixel_buffer_blit_content)
