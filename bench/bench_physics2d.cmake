# 1,000 boxes and circles dropped onto a ground, stepped through the 2D physics manager against
# the same scene built and stepped with Box2D directly; the 2D raycast query and particle sweeps
# against their library equivalents; a composite of 200 boxes rebuilt against Clipper and the
# decomposition called directly.
set(BENCH_DEPS quarn_physics2d quarn_clone quarn_serialize ${QUARN_POLYCLIPPING_LIBRARY})
