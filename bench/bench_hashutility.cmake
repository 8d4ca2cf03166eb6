# The game's MD5 functions; nettle directly as the reference.
pkg_check_modules(BENCH_NETTLE REQUIRED IMPORTED_TARGET nettle)
set(BENCH_DEPS velmora_game PkgConfig::BENCH_NETTLE)
