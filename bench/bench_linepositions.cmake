# LineRenderer.SetPositions through its internal call against a plain copy of the same points.
set(BENCH_DEPS quarn_graphics quarn_scripting quarn_clone quarn_serialize managed quarn_object quarn_core)
