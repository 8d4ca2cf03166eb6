# Mesh render-node batching, instancing and per-object light lists on the recording device.
set(BENCH_DEPS quarn_graphics)
