# The render-texture pool and render-texture creation on the headless OpenGL ES device.
set(BENCH_DEPS quarn_graphics)
