# The height query over a height mesh with its tree against clipping every triangle.
set(BENCH_DEPS quarn_navigation_settings)
