set(BENCH_DEPS quarn_particles)
