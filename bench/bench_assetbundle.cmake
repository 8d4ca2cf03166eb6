set(BENCH_DEPS quarn_assetbundle quarn_content)
