set(BENCH_DEPS quarn_player quarn_core)
