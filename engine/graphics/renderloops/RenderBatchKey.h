#pragma once
// The key a render loop keeps per draw item to decide whether the item may join the batch being
// built, and its comparison.
#include <cstdint>

struct RenderBatchKey
{
    const void* materialEntry; // per-material data the item draws with
    const void* meshData;      // not compared: items of different meshes batch together
    const void* shaderPass;
    // Bits 0-14: an item index (0x7FFF: none, the mesh data's is used); bit 15: mirrored
    // transform (drawn with winding -1); bit 16: a per-item scale is not zero, bit 17: it is
    // negative; bit 18: compared, not set by this client's loops.
    uint32_t stateWord;
    uint32_t secondStateWord; // copied from the renderer
};

enum RenderBatchKeyBits : uint32_t
{
    kRenderBatchKeyIndexMask = 0x7FFFu,
    kRenderBatchKeyMirroredBit = 1u << 15,
    kRenderBatchKeyScaleSetBit = 1u << 16,
    kRenderBatchKeyScaleNegativeBit = 1u << 17,
    kRenderBatchKeyBit18 = 1u << 18,
};

// Why the next item cannot join the current batch (first difference wins), or 0 when it may:
// 3 material entry, 4 shader pass, 5 mirroring, 6 bit 18, 1 other state bits, 14 second state word.
int32_t CompareBatchKeys(const RenderBatchKey& next, const RenderBatchKey& current);
