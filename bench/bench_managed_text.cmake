set(BENCH_DEPS managed quarn_core)
