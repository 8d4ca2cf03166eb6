set(BENCH_DEPS velmora_framework)
