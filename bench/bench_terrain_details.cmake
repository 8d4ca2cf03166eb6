# All 256 detail patch meshes of a 16 x 16 grid at densities 1 and 0.5, against a minimal hand
# loop producing the same positions, colours and indices into plain arrays.
set(BENCH_DEPS quarn_terrain)
