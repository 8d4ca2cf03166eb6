# The voice converters of the native bridge against opencore-amr called directly.
set(BENCH_DEPS VelmoraIOSCore)
