# The scene helpers on the real object model: the scene tests' world (its support sources are
# compiled into the program; they use GoogleTest's assertions) with the real mesh calls.
set(BENCH_DEPS velmora_scene quarn_graphics quarn_scripting quarn_content GTest::gtest)
