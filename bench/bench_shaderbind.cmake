set(BENCH_DEPS velmora_luabind quarn_graphics)
