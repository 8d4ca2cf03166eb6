#pragma once
// The CPU converter of 4:2:0 planar YUV (limited-range BT.601, integer steps of 1/64) to RGBA32,
// used when a media source decodes to RGBA. Strides are signed: a negative stride with a pointer
// to the last row flips the picture (a flipped picture's chroma pointers name the last chroma
// row, (height + 1) / 2 - 1; the luma stride's sign says which way the rows are read).
#include <cstdint>

struct VideoYUVPlanes
{
    const uint8_t* y = nullptr;
    const uint8_t* u = nullptr;
    const uint8_t* v = nullptr;
    const uint8_t* alpha = nullptr; // the separate alpha plane, when there is one
    int32_t yStride = 0;
    int32_t uStride = 0;
    int32_t vStride = 0;
    int32_t alphaStride = 0;
    int32_t width = 0;
    int32_t height = 0;
    // With alpha: split (the sample `width` luma pixels to the right in the same row) unless
    // the separate plane is named.
    bool hasAlpha = false;
    bool separateAlpha = false;
};

struct VideoRGBATarget
{
    uint8_t* pixels = nullptr;
    int32_t stride = 0;
};

// The byte extents the planes must cover for the conversion to stay inside them (a check for
// callers handed planes by a decoder): rows from the first row pointer, in the stride's
// direction, of at least the width's bytes.
struct VideoPlaneExtent
{
    int64_t before = 0; // bytes the reads reach before the row pointer (negative strides)
    int64_t after = 0;  // bytes at and after it
};
VideoPlaneExtent VideoLumaExtent(const VideoYUVPlanes& planes);
VideoPlaneExtent VideoChromaExtent(int32_t stride, int32_t width, int32_t height);

// False (nothing written) for a width or height below 1, a missing plane, or a stride too small
// for the row it must hold.
bool ConvertYUVToRGBA(const VideoYUVPlanes& planes, const VideoRGBATarget& target);
