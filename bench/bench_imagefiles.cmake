# The image-file benchmark compares the engine's PNG and JPEG loading with libpng's and
# libjpeg-turbo's own read loops, called directly.
pkg_check_modules(BENCH_IMAGEFILES_PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(BENCH_IMAGEFILES_JPEG REQUIRED IMPORTED_TARGET libjpeg)
set(BENCH_DEPS quarn_graphics PkgConfig::BENCH_IMAGEFILES_PNG PkgConfig::BENCH_IMAGEFILES_JPEG)
