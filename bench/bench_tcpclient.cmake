set(BENCH_DEPS velmora_framework quarn_scripting pal_net managed quarn_core)
