# Carving moving boxes out of baked tiles against re-baking the same tiles with Recast.
set(BENCH_DEPS quarn_navigation quarn_navbake)
