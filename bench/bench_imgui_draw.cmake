# The immediate-mode GUI's repaint of 500 labels and buttons through the dispatcher against a
# hand loop of the same texture and text-mesh draws, on the OpenGL ES device (llvmpipe) with the
# GUI drawing tests' clip shaders.
if(NOT TARGET bench_imgui_draw_shaders)
  add_library(bench_imgui_draw_shaders STATIC ${PROJECT_SOURCE_DIR}/tests/engine/imgui/draws/GUIClipShaders.cpp)
  target_include_directories(bench_imgui_draw_shaders PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_imgui_draw_shaders PUBLIC quarn_sample_content)
endif()
set(BENCH_DEPS bench_imgui_draw_shaders quarn_imgui quarn_sample_content quarn_scripting quarn_content)
