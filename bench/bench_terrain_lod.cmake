# The terrain quadtree renderer's per-frame work over four large terrains.
set(BENCH_DEPS quarn_terrain)
