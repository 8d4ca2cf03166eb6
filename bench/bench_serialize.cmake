set(BENCH_DEPS quarn_serialize)
