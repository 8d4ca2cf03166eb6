set(BENCH_DEPS quarn_player)
