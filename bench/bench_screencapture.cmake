# The screenshot writer's conversion and PNG encoding against libpng writing the same RGB rows.
set(BENCH_DEPS quarn_graphics PkgConfig::QUARN_BENCH_PNG)
pkg_check_modules(QUARN_BENCH_PNG REQUIRED IMPORTED_TARGET libpng)
