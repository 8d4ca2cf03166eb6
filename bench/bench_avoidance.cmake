# The crowd's avoidance solver against the packaged library's adaptive velocity sampler on the
# same circles and segments.
find_library(BENCH_AVOID_DETOUR_CROWD DetourCrowd REQUIRED)
find_library(BENCH_AVOID_DETOUR Detour REQUIRED)
set(BENCH_DEPS quarn_navigation_crowd ${BENCH_AVOID_DETOUR_CROWD} ${BENCH_AVOID_DETOUR})
