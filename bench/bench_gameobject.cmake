set(BENCH_DEPS quarn_clone quarn_serialize)
