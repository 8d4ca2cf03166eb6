# Destinations served through the crowd's path request queue against the same searches made
# directly on a query.
set(BENCH_DEPS quarn_navigation_crowd quarn_navbake)
