# 20 000 mesh trees on a terrain seen by a camera flying for 300 frames through the per-camera tree
# renderer, against a minimal hand loop classifying the same trees over a flat array.
set(BENCH_DEPS quarn_terrain)
