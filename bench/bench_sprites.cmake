# Sprite node building and batched drawing on the recording device.
set(BENCH_DEPS quarn_sprites quarn_serialize)
