# 10,000 downward raycasts against a 513 x 513 terrain height field through PxScene::raycast,
# against btCollisionWorld::rayTest on the same Bullet terrain shape in the same run.
pkg_check_modules(BENCH_TERRAIN_BULLET REQUIRED IMPORTED_TARGET bullet)
set(BENCH_DEPS physkit PkgConfig::BENCH_TERRAIN_BULLET)
