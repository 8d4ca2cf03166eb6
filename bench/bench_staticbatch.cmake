# Static batching: the combiner over 400 game objects against a hand transform-and-concatenate loop.
set(BENCH_DEPS quarn_graphics quarn_scripting quarn_clone quarn_serialize managed quarn_object quarn_core)
