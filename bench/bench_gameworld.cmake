set(BENCH_DEPS velmora_game tween managed)
