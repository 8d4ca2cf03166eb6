# The immediate-mode GUI's repaint of 500 labels and buttons through the dispatcher against a
# hand loop of the same texture and text-mesh draws, on the OpenGL ES device (llvmpipe) with the
# sample's clip shaders.
set(BENCH_DEPS quarn_imgui quarn_sample_content quarn_scripting quarn_content)
