set(BENCH_DEPS quarn_video)
