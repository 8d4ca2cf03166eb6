set(BENCH_DEPS quarn_assetbundle quarn_content lz4 z)
