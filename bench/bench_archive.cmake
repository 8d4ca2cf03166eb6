# The archive benchmark compares against liblz4 and the LZMA SDK called directly.
pkg_check_modules(BENCH_ARCHIVE_LZ4 REQUIRED IMPORTED_TARGET liblz4)
set(BENCH_DEPS quarn_files quarn_lzma_sdk PkgConfig::BENCH_ARCHIVE_LZ4)
