set(BENCH_DEPS velmora_luaruntime)
