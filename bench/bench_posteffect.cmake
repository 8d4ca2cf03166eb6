# The game's PostEffect with all five switches on a 1280 x 720 image on headless OpenGL ES (the
# world tests' scripting world, the sample's post shaders) against the same passes issued by hand
# through the blit binding with fixed materials.
add_library(bench_posteffect_world STATIC
  ${PROJECT_SOURCE_DIR}/tests/game/world/WorldTestSupport.cpp
  ${PROJECT_SOURCE_DIR}/tests/game/world/gles/WorldGLESSupport.cpp
  ${PROJECT_SOURCE_DIR}/tests/engine/scripting/behaviour/BehaviourTestSupport.cpp
  ${PROJECT_SOURCE_DIR}/tools/sample/SampleShaders.cpp
  ${PROJECT_SOURCE_DIR}/tools/sample/SampleUIShaders.cpp
  ${PROJECT_SOURCE_DIR}/tools/sample/SampleBlitShaders.cpp
  ${PROJECT_SOURCE_DIR}/tools/sample/SampleGUIClipShaders.cpp
  ${PROJECT_SOURCE_DIR}/tools/sample/SampleFonts.cpp)
target_include_directories(bench_posteffect_world PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_posteffect_world PUBLIC velmora_game quarn_graphics quarn_scripting quarn_content quarn_text GTest::gtest)
set(BENCH_DEPS bench_posteffect_world)
