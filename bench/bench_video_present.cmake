# PresentFrame of the video memory output on headless OpenGL ES (llvmpipe) against three
# glTexSubImage2D calls and one draw by hand.
include(${CMAKE_CURRENT_LIST_DIR}/BenchVideoShaderContent.cmake)
set(BENCH_DEPS bench_video_shader_content)
