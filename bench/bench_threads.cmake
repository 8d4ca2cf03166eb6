set(BENCH_DEPS quarn_core)
