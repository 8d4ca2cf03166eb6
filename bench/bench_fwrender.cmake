# The framework render helpers on the scripting tests' world (its support files as a small
# library) with real mesh renderers, materials and the engine's plane tests.
if(NOT TARGET bench_fwrender_world)
  add_library(bench_fwrender_world STATIC
    ${PROJECT_SOURCE_DIR}/tests/engine/scripting/behaviour/BehaviourTestSupport.cpp
    ${PROJECT_SOURCE_DIR}/tests/engine/scripting/bindings/BindingsTestSupport.cpp)
  target_include_directories(bench_fwrender_world PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_fwrender_world PUBLIC velmora_framework quarn_graphics quarn_scripting quarn_content GTest::gtest)
endif()
set(BENCH_DEPS bench_fwrender_world velmora_framework quarn_graphics quarn_scripting quarn_content)
