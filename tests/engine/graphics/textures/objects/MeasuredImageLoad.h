#pragma once
// A picture loaded into a texture as a game loads it, with the time it took and how far the
// process's resident peak rose above what it held before (the kernel's high-water mark).
#include <chrono>
#include <cstdint>
#include "engine/graphics/textures/ImageLoading.h"
#include "engine/graphics/textures/Texture2D.h"
#include "tests/support/ResidentMemory.h"

namespace texture_tests
{
struct MeasuredLoad
{
    bool loaded = false;
    double seconds = 0;
    size_t grown = 0; // bytes
};

inline MeasuredLoad LoadImageMeasured(Texture2D& texture, const void* data, uint64_t size)
{
    MeasuredLoad m;
    const size_t before = testsupport::ResidentBytes();
    testsupport::PeakResidentBytesSinceReset();
    const auto start = std::chrono::steady_clock::now();
    m.loaded = LoadImageIntoTexture(texture, data, size, 0, false);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const size_t peak = testsupport::PeakResidentBytesSinceReset();
    m.grown = peak > before ? peak - before : 0;
    return m;
}
} // namespace texture_tests
