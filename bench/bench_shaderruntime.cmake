set(BENCH_DEPS quarn_graphics)
