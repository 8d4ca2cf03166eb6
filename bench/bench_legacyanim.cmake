set(BENCH_DEPS quarn_animation)
