# The platform layer's present path against bare GLES calls on the same EGL display.
pkg_check_modules(BENCH_PAL_GLES REQUIRED IMPORTED_TARGET glesv2)
set(BENCH_DEPS pal PkgConfig::BENCH_PAL_GLES)
