# Graphics.DrawMesh through the managed member against queuing the intermediate renderers natively.
set(BENCH_DEPS quarn_graphics quarn_scripting quarn_clone quarn_serialize managed quarn_object quarn_core)
