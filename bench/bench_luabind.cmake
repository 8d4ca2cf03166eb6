set(BENCH_DEPS velmora_luabind)
