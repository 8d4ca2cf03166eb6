# 1,000 boxes dropped onto a ground, stepped through the physics manager against the same scene
# built and stepped with raw Bullet; 50 vehicles through the vehicles module against the same
# rays and forces issued to Bullet bodies; a cloth through the cloth module against the same soft
# body stepped with Bullet.
pkg_check_modules(BENCH_PHYSICS_BULLET REQUIRED IMPORTED_TARGET bullet)
set(BENCH_DEPS quarn_physics quarn_vehicles quarn_cloth quarn_clone quarn_serialize PkgConfig::BENCH_PHYSICS_BULLET)
