# The navigation store against the packaged library's tile mesh built from the same Recast
# polygons (tools/navbake writes both).
find_library(BENCH_NAV_DETOUR Detour REQUIRED)
set(BENCH_DEPS quarn_navigation quarn_navbake ${BENCH_NAV_DETOUR})
