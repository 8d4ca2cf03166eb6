# The navigation queries against the packaged library's query over the same Recast polygons.
find_library(BENCH_NAVQ_DETOUR Detour REQUIRED)
set(BENCH_DEPS quarn_navigation quarn_navbake ${BENCH_NAVQ_DETOUR})
