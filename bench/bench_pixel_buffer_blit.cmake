# The pixel-buffer blitter on headless OpenGL ES (llvmpipe) against one glTexSubImage2D and one
# draw by hand.
include(${CMAKE_CURRENT_LIST_DIR}/BenchVideoShaderContent.cmake)
set(BENCH_DEPS bench_video_shader_content)
