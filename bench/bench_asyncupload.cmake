# The asynchronous texture upload benchmark drives quarn_graphics' upload manager on the headless OpenGL ES device.
set(BENCH_DEPS quarn_graphics quarn_files)
