# A DistanceCulling object pass over 10,000 three-version objects on the world tests' scripting
# world (real renderers) against a hand loop of the same distance tests on the native renderers.
add_library(bench_distanceculling_world STATIC
  ${PROJECT_SOURCE_DIR}/tests/game/world/WorldTestSupport.cpp
  ${PROJECT_SOURCE_DIR}/tests/engine/scripting/behaviour/BehaviourTestSupport.cpp)
target_include_directories(bench_distanceculling_world PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_distanceculling_world PUBLIC velmora_game quarn_graphics quarn_scripting quarn_content GTest::gtest)
set(BENCH_DEPS bench_distanceculling_world)
