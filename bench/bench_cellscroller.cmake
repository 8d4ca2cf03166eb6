# The cell scroller on the UI controls tests' world (their support files as a small library).
if(NOT TARGET bench_cellscroller_world)
  add_library(bench_cellscroller_world STATIC
    ${PROJECT_SOURCE_DIR}/tests/game/ui/lists/CellScrollerTestSupport.cpp
    ${PROJECT_SOURCE_DIR}/tests/engine/ui/controls/ControlsTestSupport.cpp
    ${PROJECT_SOURCE_DIR}/tests/engine/ui/events/EventsTestSupport.cpp
    ${PROJECT_SOURCE_DIR}/tests/engine/ui/core/UICoreTestSupport.cpp
    ${PROJECT_SOURCE_DIR}/tests/engine/scripting/behaviour/BehaviourTestSupport.cpp)
  target_include_directories(bench_cellscroller_world PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_cellscroller_world PUBLIC velmora_game quarn_ui quarn_scripting quarn_content GTest::gtest)
endif()
set(BENCH_DEPS bench_cellscroller_world velmora_game quarn_ui quarn_scripting quarn_content)
