# The texture benchmark measures the CPU image blitter and mip-chain creation of quarn_graphics.
set(BENCH_DEPS quarn_graphics)
