# The bridge's pooled string buffer and logger against minimal hand-written loops.
set(BENCH_DEPS velmora_luaruntime)
