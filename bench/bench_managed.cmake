set(BENCH_DEPS quarn_scripting managed quarn_object quarn_core)
