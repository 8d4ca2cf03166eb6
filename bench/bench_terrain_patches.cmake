set(BENCH_DEPS quarn_terrain)
