#pragma once
// The Metal back end's view of the 64-byte MetalCaps block inside GraphicsCaps, the device
// facts the shared record has no field for, and InitMetalCaps, which fills both from the
// MTLDevice before the Metal device is constructed.
#include <cstdint>
#include "engine/core/containers/String.h"
#include "engine/graphics/shaders/GraphicsCaps.h"

namespace mtl
{
class Device;
}

struct MetalCapsData
{
    uint8_t hasStoreAndMultisampleResolve;
    uint8_t useDeferredStoreActions; // always false
    uint8_t resetMSAASurfaceFlagsOnSwitch;
    uint8_t hasDepthResolve;
    uint8_t hasIndirectDraw;
    uint8_t swapStencilFacesOnFlip;
    uint8_t hasSetBufferOffset;
    uint8_t hasTextureViewSliceLevel;
    uint8_t hasTextureUsage;
    uint8_t metalIsAMD, metalIsApple, metalIsIntel, metalIsNVIDIA;
    uint8_t metalIsGPUFamily2;
};

static_assert(sizeof(MetalCapsData) <= sizeof(MetalCaps), "the Metal block holds the back end's fields");

inline MetalCapsData& GetMetalCapsData(GraphicsCaps& caps)
{
    return *reinterpret_cast<MetalCapsData*>(caps.metal.data);
}
inline const MetalCapsData& GetMetalCapsData(const GraphicsCaps& caps)
{
    return *reinterpret_cast<const MetalCapsData*>(caps.metal.data);
}

// Device facts GraphicsCaps has no field for, kept once per process by InitMetalCaps.
struct MetalDriverInfo
{
    core::string fullVersionString;
    core::string versionString;
    int32_t vendorID = 0;
    int32_t rendererID = 0;
    float videoMemoryMB = 0.0f;
    int32_t vertexChannelMask = 0;
    int32_t maxAnisoLevel = 1;
    int32_t maxRenderbufferSize = 0;
    int32_t npotSupport = 0;
    int32_t imageEffectsSupport = 0;
    int32_t copyTextureSupport = 0;
    int32_t vertexFormatDimensionMasks[13] = {};
    bool hasAnisoFilter = false, hasMipMaxLevel = false, hasMultiSample = false, hasBlendPerTarget = false;
    bool hasTimerQuery = false, hasMirrorOnce = false, has3DTextures = false, hasSRGB = false;
    bool hasDepthTextures = false, hasShadowMaps = false, has3DRenderTextures = false, isES2 = false;
    // Memoryless MSAA render textures: OS 10.0 or later and the device's store-and-resolve.
    bool hasMemorylessMSAA = false;
    // Sample-count masks (bit n = n samples usable): render-texture formats, again for the
    // second usage, and the three depth formats; every entry holds the same mask.
    uint64_t msaaSampleCountMasks[26] = {};
    uint64_t msaaSampleCountMasksSecond[26] = {};
    uint64_t msaaDepthSampleCountMasks[3] = {};
};
MetalDriverInfo& GetMetalDriverInfo();

// Feature-set codes asked of the device.
enum MetalFeatureSetCode : uint32_t
{
    kMetalFeatureSetGPUFamily2v1 = 1,
    kMetalFeatureSetGPUFamily3v1 = 4,
    kMetalFeatureSetUnusedQuery = 5,
    kMetalFeatureSetGPUFamily3v2 = 7,
};

// Prints "Initializing Metal device caps: %s\n" with the device name, then fills the
// record. The OS version is the platform's (major * 10000 + minor * 100 + patch).
void InitMetalCaps(GraphicsCaps& caps, mtl::Device* device);
