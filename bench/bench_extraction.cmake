# The extraction benchmark compares against a minimal loop over libzip called directly.
pkg_check_modules(BENCH_EXTRACTION_ZIP REQUIRED IMPORTED_TARGET libzip)
set(BENCH_DEPS velmora_game PkgConfig::BENCH_EXTRACTION_ZIP)
