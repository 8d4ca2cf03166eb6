set(BENCH_DEPS quarn_gi)
