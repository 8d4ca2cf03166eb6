# The mouse messages of four cameras over 200 box colliders, and a camera's WorldToScreenPoint
# through its managed member, each against the native calls they end in.
set(BENCH_DEPS quarn_graphics quarn_physics quarn_scripting quarn_clone quarn_serialize managed quarn_object quarn_core)
