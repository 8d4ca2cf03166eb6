# Billboard batches written by geometry jobs on the recording device.
set(BENCH_DEPS quarn_graphics)
