set(BENCH_DEPS quarn_network quarn_clone quarn_serialize)
