# The audio kit's mix against the same voices on raw OpenAL loopback calls.
pkg_check_modules(BENCH_AUDIO_OPENAL REQUIRED IMPORTED_TARGET openal)
set(BENCH_DEPS audiokit PkgConfig::BENCH_AUDIO_OPENAL)
