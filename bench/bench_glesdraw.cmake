# Draw submission of the OpenGL ES device on llvmpipe against raw GLES calls (the driver's
# entry points through the same call layer).
set(BENCH_DEPS quarn_graphics)
