#pragma once
// The appearance block that line and trail renderers hand to the ribbon builder: width and
// colour along the strip, corner and cap vertices, facing, texture mode and lighting data.
// Reference counted and shared copy-on-write: a geometry job keeps reading the block of the
// frame it was scheduled for while the owner edits a private copy on the main thread.
#include <atomic>
#include <cstdint>
#include "engine/core/math/AnimationCurve.h"
#include "engine/core/math/Gradient.h"
#include "engine/core/memory/MemoryLabels.h"

enum LineAlignment
{
    kLineAlignmentFaceView = 0,
    kLineAlignmentFaceTransform = 1,
};

enum LineTextureMode
{
    kLineTextureStretch = 0,
    kLineTextureTile = 1,
    kLineTextureSegmentStretch = 2,
    kLineTextureSegmentRepeat = 3,
};

// The most corner or cap vertices a block keeps after validation.
const int32_t kMaxLineExtraVertices = 90;
// The longest a joint of the strip reaches from its point, in half widths (sharp turns are
// mitred up to it); edges and caps reach one.
constexpr float kMaxLineJointReach = 3.0f;

struct alignas(16) LineParameters
{
    MemLabelId memLabel;
    std::atomic<int32_t> refCount;
    float widthMultiplier;
    AnimationCurve widthCurve;
    Gradient colorGradient;
    int32_t numCornerVertices;
    int32_t numCapVertices;
    int32_t alignment;
    int32_t textureMode;
    bool generateLightingData;

    // A new block (count 1) with the defaults.
    static LineParameters* Create(MemLabelId label);
    // Copy-on-write: the block itself when this holder is its only one, else a private copy
    // (count 1) while the caller's reference on the shared block is dropped.
    static LineParameters* Unshare(LineParameters* block);
    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last holder frees the block.
    void Release();

    void Reset();
    // Width multiplier 0 unless positive (NaN too); corner and cap counts into 0..90.
    void Validate();
    // Half the widest the strip can be drawn: |multiplier| x the largest |value| the width curve
    // can take (its keys that are numbers, plus what its tangents can carry a segment beyond them),
    // 0 when that is not a finite number. The renderers grow their boxes by it: the multiplier alone left out
    // widths scripts set above 1 (they go into the keys), negative multipliers and tangents.
    float GetLargestHalfWidth() const;
    // Bytes of one vertex: 24 (position, colour, uv) or 52 with normal and tangent.
    uint32_t GetStripVertexStride() const { return generateLightingData ? 52u : 24u; }
    // Vertices of an open strip of n positions (the builder's LineVertexCount).
    int32_t GetStripVertexCount(int32_t n) const;
    uint64_t GetStripVertexCount64(int64_t n) const;

    static const char* GetTypeString() { return "LineParameters"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    explicit LineParameters(MemLabelId label);
    LineParameters(const LineParameters& other, MemLabelId label);
    LineParameters(const LineParameters&) = delete;
    LineParameters& operator=(const LineParameters&) = delete;

    // The shared gradient helpers of the scripting properties.
    void SetWidthCurveKeys(float startValue, float endValue);
    void SetTwoColorGradient(const ColorRGBAf& start, const ColorRGBAf& end);
};

// The two vertex formats' channel masks (position, colour, uv; with normal and tangent).
const uint32_t kLineVertexChannels = 13;
const uint32_t kLitLineVertexChannels = 143;
