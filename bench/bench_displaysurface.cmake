# The OpenGL ES display surface's present against the same GL work issued directly.
pkg_check_modules(BENCH_DISPLAYSURFACE_GLES REQUIRED IMPORTED_TARGET glesv2)
set(BENCH_DEPS quarn_ios PkgConfig::BENCH_DISPLAYSURFACE_GLES)
