# The Texture2D upload benchmark drives quarn_graphics' texture objects on the headless OpenGL ES device.
set(BENCH_DEPS quarn_graphics)
