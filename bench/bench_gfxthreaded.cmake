# The threaded device client in front of the Metal device over its stand-in, against the same
# calls made directly on the device.
set(BENCH_DEPS quarn_graphics_metal)
