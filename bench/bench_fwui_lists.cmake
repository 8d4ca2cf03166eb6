# The framework's UI lists and rich text on the UI binding tests' world (their support files as a
# small library).
if(NOT TARGET bench_fwui_world)
  add_library(bench_fwui_world STATIC
    ${PROJECT_SOURCE_DIR}/tests/framework/ui/UIBindTestSupport.cpp
    ${PROJECT_SOURCE_DIR}/tests/engine/ui/controls/ControlsTestSupport.cpp
    ${PROJECT_SOURCE_DIR}/tests/engine/ui/events/EventsTestSupport.cpp
    ${PROJECT_SOURCE_DIR}/tests/engine/ui/core/UICoreTestSupport.cpp
    ${PROJECT_SOURCE_DIR}/tests/engine/ui/text/UITextTestSupport.cpp
    ${PROJECT_SOURCE_DIR}/tests/engine/scripting/behaviour/BehaviourTestSupport.cpp)
  target_include_directories(bench_fwui_world PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_fwui_world PUBLIC velmora_framework_ui velmora_luabind quarn_ui quarn_scripting quarn_content quarn_text GTest::gtest)
endif()
set(BENCH_DEPS bench_fwui_world velmora_framework_ui quarn_ui quarn_scripting quarn_content quarn_text)
