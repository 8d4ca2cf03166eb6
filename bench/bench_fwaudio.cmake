# The framework audio service's play and host update against the same AudioSource calls made
# directly, on real sources over the audio kit's non-real-time output.
set(BENCH_DEPS velmora_audio quarn_audio quarn_serialize)
