# Proxy volume coefficient fills on the job system against a single-threaded hand loop.
set(BENCH_DEPS quarn_lighting)
