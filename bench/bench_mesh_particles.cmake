# Mesh particles: 2000 copies of a 24-vertex mesh written by the single-mesh generator against a
# minimal hand loop transforming the same vertices by a per-particle matrix.
set(BENCH_DEPS quarn_particles_render quarn_serialize)
