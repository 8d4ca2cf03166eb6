set(BENCH_DEPS quarn_files)
