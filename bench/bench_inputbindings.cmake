set(BENCH_DEPS quarn_ios quarn_scripting managed quarn_player quarn_core pal)
