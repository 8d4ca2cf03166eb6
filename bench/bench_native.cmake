# The native bridge bindings against the real bridge library (only the client-side entries and
# the scheduler's drain run; the bridge is not called).
set(BENCH_DEPS velmora_native VelmoraIOS)
