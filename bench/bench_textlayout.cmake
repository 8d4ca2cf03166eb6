set(BENCH_DEPS quarn_text quarn_graphics)
