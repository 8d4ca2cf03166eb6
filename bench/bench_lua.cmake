set(BENCH_DEPS velmora_luaclib)
