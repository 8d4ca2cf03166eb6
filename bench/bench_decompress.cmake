# The decompression benchmark measures the ETC decoders and the high-quality resampler of
# quarn_graphics against baselines: the ETC1 reference library (android-libetc1-dev, loaded at
# run time) and stb_image_resize (libstb-dev, header only).
set(BENCH_DEPS quarn_graphics)
