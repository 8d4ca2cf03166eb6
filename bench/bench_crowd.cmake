# The crowd's frame update against the packaged library's crowd on the same Recast output.
find_library(BENCH_CROWD_DETOUR_CROWD DetourCrowd REQUIRED)
find_library(BENCH_CROWD_DETOUR Detour REQUIRED)
set(BENCH_DEPS quarn_navigation_crowd quarn_navbake quarn_player ${BENCH_CROWD_DETOUR_CROWD} ${BENCH_CROWD_DETOUR})
