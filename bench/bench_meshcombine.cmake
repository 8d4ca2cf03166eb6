# Mesh combining (vertex and index halves) against hand loops over the same data.
set(BENCH_DEPS quarn_graphics)
