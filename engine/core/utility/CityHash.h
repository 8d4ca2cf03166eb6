#pragma once
// CityHash64 version 1.1 (Google), unseeded: keys spatial caches and some graphics state caches.
#include <cstddef>
#include <cstdint>

uint64_t CityHash64(const void* bytes, size_t length);
