# Dynamic-buffer mesh draws through DrawMeshDynamic against the same chunk filled by hand.
set(BENCH_DEPS quarn_graphics)
