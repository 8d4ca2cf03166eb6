set(BENCH_DEPS quarn_ui quarn_serialize)
