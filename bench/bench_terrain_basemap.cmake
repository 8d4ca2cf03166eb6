# The CPU base map benchmark drives quarn_terrain's splat database on real Texture2D pixels.
set(BENCH_DEPS quarn_terrain)
