set(BENCH_DEPS quarn_object)
