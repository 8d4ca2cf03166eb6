# Per-camera LOD selection against a hand loop.
set(BENCH_DEPS quarn_graphics)
