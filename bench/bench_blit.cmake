# Blits through the copy material on the OpenGL ES device (llvmpipe) against the same quad draws
# issued directly with the copy program; the sample generator writes the copy shader.
set(BENCH_DEPS quarn_sample_content)
