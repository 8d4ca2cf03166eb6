# GUILayout's labels and buttons against the layout utility's rectangles and the GUI controls
# called directly: layout and event passes of 500 controls, no device. And the layout utility's
# frame of 50 rows of 10 font-measured labels against a CalcSize hand loop.
set(BENCH_DEPS quarn_imgui quarn_scripting quarn_content)
