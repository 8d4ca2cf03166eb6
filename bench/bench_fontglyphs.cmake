# The font glyph benchmark drives quarn_text (FreeType faces, packing, lookups) and the headless OpenGL ES device.
set(BENCH_DEPS quarn_text quarn_graphics)
