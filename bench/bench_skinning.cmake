# CPU skinning: the deform against a hand loop, and a batch of skin jobs on 1 and 4 processors.
set(BENCH_DEPS quarn_graphics)
