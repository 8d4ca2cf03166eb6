# The filtered image resampler of quarn_graphics against a minimal two-pass hand loop.
set(BENCH_DEPS quarn_graphics)
