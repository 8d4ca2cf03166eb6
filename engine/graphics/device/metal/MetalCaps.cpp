#include "engine/graphics/device/metal/MetalCaps.h"
#include <cctype>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/metal/MetalGlobals.h"
#include "platform/metal/MtlDevice.h"

namespace metalcaps_detail
{
bool NameContains(const std::string& name, const char* word)
{
    std::string lower(name);
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower.find(word) != std::string::npos;
}
} // namespace metalcaps_detail

MetalDriverInfo& GetMetalDriverInfo()
{
    static MetalDriverInfo info;
    return info;
}

void InitMetalCaps(GraphicsCaps& caps, mtl::Device* device)
{
    if (device == nullptr)
        return;
    ConsolePrintf("Initializing Metal device caps: %s\n", device->name().c_str());
    MetalDriverInfo& info = GetMetalDriverInfo();
    MetalCapsData& m = GetMetalCapsData(caps);

    const bool family2 = device->supportsFeatureSet(kMetalFeatureSetGPUFamily2v1);
    const bool family3 = device->supportsFeatureSet(kMetalFeatureSetGPUFamily3v1);
    (void)device->supportsFeatureSet(kMetalFeatureSetUnusedQuery);
    const bool family3v2 = device->supportsFeatureSet(kMetalFeatureSetGPUFamily3v2);
    const int32_t osVersion = GfxGetOSVersion();

    // Strings and identifiers.
    caps.rendererString = device->name().c_str();
    caps.vendorString = "Apple";
    caps.driverVersionString = "Metal";
    info.fullVersionString = caps.driverVersionString;
    info.versionString = info.fullVersionString;
    info.vendorID = 0;
    info.rendererID = 0;

    // Fixed values.
    caps.shaderCaps = 0xcff7u | (family2 ? 0x200000u : 0u);
    caps.activeTier = 1;
    info.vertexChannelMask = 134;
    const GfxPlatformFunctions& platform = GetGfxPlatformFunctions();
    info.videoMemoryMB = float(platform.getVideoMemoryMB ? platform.getVideoMemoryMB() : 0);
    caps.usesReverseZ = true;
    info.maxAnisoLevel = 16;
    caps.maxTexUnits = 31;
    caps.maxTextureSize = 4096;
    caps.maxCubeMapSize = 4096;
    info.maxRenderbufferSize = 4096;
    caps.maxRenderTextureSize = 4096;
    caps.maxTextureArraySlices = 2048;
    caps.maxMRTs = family2 ? 8 : 4;
    caps.maxRandomWrite = 8;
    info.hasAnisoFilter = info.hasMipMaxLevel = info.hasMultiSample = info.hasBlendPerTarget = true;
    info.hasTimerQuery = false;
    const bool os10 = osVersion >= 100000;
    caps.hasMemorylessRenderTextures = os10;
    info.hasMirrorOnce = false;
    info.has3DTextures = true;
    info.npotSupport = 2;
    info.imageEffectsSupport = 2;
    info.hasSRGB = true;
    caps.hasSRGBReadWrite = true;
    info.hasDepthTextures = info.hasShadowMaps = true;
    info.has3DRenderTextures = true;
    caps.hasTransformFeedbackSkinning = false;
    caps.hasRGBMLightmaps = false;
    static const int32_t kDimensionMasks[13] = {15, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 15, 15};
    std::memcpy(info.vertexFormatDimensionMasks, kDimensionMasks, sizeof(kDimensionMasks));
    info.copyTextureSupport = 31;
    info.isES2 = false;

    // Texture and render-texture format support.
    for (int f = 1; f <= 63; ++f)
    {
        const bool supported = (f >= 1 && f <= 9) || (f >= 13 && f <= 22) || (f >= 30 && f <= 33) ||
                               (f >= 41 && f <= 47) || f == 62 || f == 63;
        if (supported)
            caps.supportsTextureFormat[f] = true;
        else if (f >= 48 && f <= 59)
            caps.supportsTextureFormat[f] = family2;
        else if ((f >= 10 && f <= 12) || (f >= 24 && f <= 27))
            caps.supportsTextureFormat[f] = false;
    }
    for (int f = 0; f < kRenderTextureFormatCount; ++f)
        if ((f >= 0 && f <= 6) || f == 8 || (f >= 10 && f <= 19) || (f >= 22 && f <= 25))
            caps.supportsRenderTextureFormat[f] = true;

    // Sample counts: one mask for every format.
    uint64_t mask = 0;
    for (uint64_t n = 1; n <= 32; ++n)
        if (!device->respondsToSupportsTextureSampleCount() || device->supportsTextureSampleCount(n))
            mask |= uint64_t(1) << n;
    for (uint64_t& e : info.msaaSampleCountMasks)
        e = mask;
    for (uint64_t& e : info.msaaSampleCountMasksSecond)
        e = mask;
    for (uint64_t& e : info.msaaDepthSampleCountMasks)
        e = mask;

    // The Metal block.
    m.hasStoreAndMultisampleResolve = family3v2;
    // Follows the device's own store-and-resolve answer (see the README).
    info.hasMemorylessMSAA = os10 && family3v2;
    m.useDeferredStoreActions = false;
    m.resetMSAASurfaceFlagsOnSwitch = !family3 && !family3v2;
    m.hasDepthResolve = family3;
    m.hasIndirectDraw = family3;
    m.swapStencilFacesOnFlip = osVersion < 80100;
    m.hasSetBufferOffset = mtl::ProtocolDeclaresMethod("MTLRenderCommandEncoder", "setVertexBufferOffset:atIndex:");
    m.hasTextureViewSliceLevel =
        mtl::ProtocolDeclaresMethod("MTLTexture", "newTextureViewWithPixelFormat:textureType:levels:slices:");
    const mtl::Class* textureDescriptorClass = GetMetalClass(kMetalClassTextureDescriptor);
    m.hasTextureUsage = textureDescriptorClass != nullptr && textureDescriptorClass->hasProperty("usage");
    const std::string& name = device->name();
    m.metalIsAMD = metalcaps_detail::NameContains(name, "amd");
    m.metalIsApple = metalcaps_detail::NameContains(name, "apple");
    m.metalIsIntel = metalcaps_detail::NameContains(name, "intel");
    m.metalIsNVIDIA = metalcaps_detail::NameContains(name, "nvidia");
    m.metalIsGPUFamily2 = family2;
}
