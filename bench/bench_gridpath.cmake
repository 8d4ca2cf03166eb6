# The grid path finder; the LZMA SDK's encoder makes the map.
set(BENCH_DEPS velmora_game quarn_lzma_sdk)
