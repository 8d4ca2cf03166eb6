set(BENCH_DEPS quarn_serialize quarn_content)
