set(BENCH_DEPS quarn_graphics quarn_player quarn_core)
