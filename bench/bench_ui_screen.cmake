# A whole UI screen per frame on the UI binding tests' world (their support files as a small library).
include(${CMAKE_CURRENT_LIST_DIR}/bench_fwui_lists.cmake)
set(BENCH_DEPS bench_fwui_world velmora_framework_ui quarn_ui quarn_graphics quarn_scripting quarn_content quarn_text)
