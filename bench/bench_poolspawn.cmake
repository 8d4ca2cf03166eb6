# A program of its own: it compiles in the behaviour test support that bench_scene compiles in too.
set(BENCH_PROGRAM bench_poolspawn)
# The pools on the real object model: the behaviour tests' world and core bindings (their
# support sources are compiled into the program; they use GoogleTest's assertions).
set(BENCH_DEPS velmora_framework quarn_content GTest::gtest)
