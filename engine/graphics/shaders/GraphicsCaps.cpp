#include "engine/graphics/shaders/GraphicsCaps.h"
#include <cstdio>
#include <cstring>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/utility/RuntimeStatic.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/player/settings/PlayerSettings.h"

namespace graphicscaps_detail
{
// Created on first use (tests and tools reach it before the runtime initialises), destroyed
// with its strings at runtime clean-up.
RuntimeStatic<GraphicsCaps> g_GraphicsCaps("GraphicsCaps", "gGraphicsCaps", kRuntimeStaticConstructOnFirstUse, 0,
                                           kMemGfxDevice, 16);

// The record exists from the runtime's initialisation on (unless something asked for it
// earlier); the RuntimeStatic destroys it with its strings at runtime clean-up.
void CreateGraphicsCapsAtInitialize(void*)
{
    g_GraphicsCaps.Get();
}
RegisterRuntimeInitializeAndCleanup g_GraphicsCapsCreation(&CreateGraphicsCapsAtInitialize, nullptr, 0);

const int32_t kLinearColorSpace = 1;

int32_t CurrentRenderer()
{
    GfxDevice* device = GetRealGfxDevice();
    return device != nullptr ? device->GetRenderer() : int32_t(kGfxRendererNone);
}

core::string FormatVersionMessage(const char* format, const char* renderer, int32_t major, int32_t minor)
{
    char buffer[512];
    std::snprintf(buffer, sizeof(buffer), format, renderer, major, minor);
    return core::string(buffer);
}
} // namespace graphicscaps_detail

GraphicsCaps::GraphicsCaps()
{
    ResetToDefaults();
}

GraphicsCaps::~GraphicsCaps() {}

void GraphicsCaps::ResetToDefaults()
{
    ClearStrings();
    activeTier = 2;
    maxTexUnits = 8;
    maxRandomWrite = 0;
    maxMRTs = 1;
    featureFlags = 0;
    hasSRGBReadWrite = false;
    glLevel = 0;
    glMajorVersion = 0;
    glMinorVersion = 0;
    hasPrePassRenderLoop = false;
    hasDeferredRenderLoop = false;
    hasDeferredFeature = false;
    hasDeferredTargets = false;
    hasMetalDeferredSupport = false;
    maxTextureSize = 0;
    maxRenderTextureSize = 0;
    maxCubeMapSize = 0;
    maxTextureArraySlices = 0;
    usesOpenGLTextureCoords = false;
    usesReverseZ = false;
    hasMemorylessRenderTextures = false;
    hasTextureSwizzle = false;
    hasGPUSkinning = false;
    hasQuads = false;
    usesPackedDynamicBuffers = false;
    has8BitColorsInDeviceOrder = false;
    hasTransformFeedbackSkinning = false;
    hasRGBMLightmaps = true;
    requiredVertexChannelMask = 0;
    shaderCaps = 0;
    gpuProgramTypeCount = 0;
    std::memset(formatUsage, 0, sizeof(formatUsage));
    std::memset(supportsTextureFormat, 0, sizeof(supportsTextureFormat));
    std::memset(supportsRenderTextureFormat, 0, sizeof(supportsRenderTextureFormat));
    std::memset(supportsRandomWriteOnRenderTextureFormat, 0, sizeof(supportsRandomWriteOnRenderTextureFormat));
    std::memset(&gles, 0, sizeof(gles));
    std::memset(&metal, 0, sizeof(metal));
}

void GraphicsCaps::ClearStrings()
{
    rendererString.clear();
    vendorString.clear();
    driverVersionString.clear();
    fixedVersionString.clear();
    driverLibraryString.clear();
}

void GraphicsCaps::SharedCapsPostInit(int32_t renderer)
{
    if (renderer < 0)
        renderer = graphicscaps_detail::CurrentRenderer();
    const int32_t memoryMB = GfxGetPhysicalMemoryMB();
    if (hasDeferredFeature && hasDeferredTargets)
    {
        hasPrePassRenderLoop = memoryMB >= 450 || memoryMB == 0;
        const bool smallMemory = memoryMB >= 1 && memoryMB <= 449;
        hasDeferredRenderLoop = !smallMemory && maxMRTs > 3;
    }
    else
    {
        hasPrePassRenderLoop = false;
        hasDeferredRenderLoop = false;
    }
    if (renderer == kGfxRendererMetal && !hasMetalDeferredSupport)
        hasDeferredRenderLoop = false;
    EngineCallbacks::Get()[kGraphicsCapsReadyCallbacks].Invoke<>();
}

core::string GraphicsCaps::CheckGPUSupported() const
{
    return CheckGPUSupportedFor(graphicscaps_detail::CurrentRenderer(), GetActiveColorSpace());
}

core::string GraphicsCaps::CheckGPUSupportedFor(int32_t renderer, int32_t activeColorSpace) const
{
    const char* name = rendererString.c_str();
    char buffer[512];
    if (!hasSRGBReadWrite && renderer != kGfxRendererNone &&
        activeColorSpace == graphicscaps_detail::kLinearColorSpace)
    {
        std::snprintf(buffer, sizeof(buffer), "Your GPU (%s) or driver doesn't support linear rendering", name);
        return core::string(buffer);
    }
    const bool gles = renderer == kGfxRendererGLES2 || renderer == kGfxRendererGLES3;
    if (!gles && renderer != kGfxRendererGLCore)
        return core::string();
    const int32_t version = glMajorVersion * 10 + glMinorVersion;
    if (gles)
    {
        if ((glLevel == 3 || glLevel == 4) && version <= 30)
            return graphicscaps_detail::FormatVersionMessage(
                "OpenGL ES 3.1 is required. Your GPU (%s) or OpenGL ES drivers only supports OpenGL %i.%i", name,
                glMajorVersion, glMinorVersion);
        if (glLevel == 1 && version <= 19)
            return graphicscaps_detail::FormatVersionMessage(
                "OpenGL ES 2.0 is required. Your GPU (%s) or OpenGL ES drivers only supports OpenGL %i.%i", name,
                glMajorVersion, glMinorVersion);
        if (glLevel == 2 && version == 0)
        {
            std::snprintf(buffer, sizeof(buffer), "Your GPU (%s) or driver doesn't support OpenGL ES 3", name);
            return core::string(buffer);
        }
        if (glLevel == 2 && version >= 1 && version <= 29)
            return graphicscaps_detail::FormatVersionMessage(
                "OpenGL ES 3.0 is required. Your GPU (%s) or OpenGL ES drivers only supports OpenGL %i.%i", name,
                glMajorVersion, glMinorVersion);
        return core::string();
    }
    if (version <= 31)
        return graphicscaps_detail::FormatVersionMessage(
            "OpenGL 3.2 is required. Your GPU (%s) or OpenGL drivers only supports OpenGL %i.%i", name,
            glMajorVersion, glMinorVersion);
    return core::string();
}

GfxFormat GraphicsCaps::GetCompatibleFormat(GfxFormat format, uint32_t usageBit) const
{
    // Each step moves to a format's fallback; a chain longer than the table means a loop.
    for (uint32_t steps = 0; format != kGfxFormatNone && steps < kGfxFormatCount; ++steps)
    {
        if (format >= kGfxFormatCount)
            return kGfxFormatNone;
        if (formatUsage[format] & usageBit)
            return format;
        format = GetGfxFormatDesc(format).fallbackFormat;
    }
    return kGfxFormatNone;
}

namespace graphicscaps_detail
{
bool SupportedWithMode(const GraphicsCaps& caps, GfxFormat format, uint32_t bit, int32_t mode)
{
    if (caps.GetFormatCapabilities(format) & bit)
        return true;
    if (mode == 1)
        return caps.GetCompatibleFormat(format, bit) != kGfxFormatNone;
    return false;
}
} // namespace graphicscaps_detail

bool GraphicsCaps::IsFormatSupported(GfxFormat format, int32_t mode) const
{
    return graphicscaps_detail::SupportedWithMode(*this, format, 0x2, mode);
}

bool GraphicsCaps::IsFormatSupportedForUsage(GfxFormat format, uint32_t usageKind, int32_t mode) const
{
    const GfxFormatUsageCapsBit usage = GetGfxFormatUsageCapsBit(usageKind);
    if (usage.usageFlag == 0)
        return false;
    return graphicscaps_detail::SupportedWithMode(*this, format, 1u << usage.capsBit, mode);
}

bool GraphicsCaps::IsFormatSupportedSecondUsage(GfxFormat format, int32_t mode) const
{
    return graphicscaps_detail::SupportedWithMode(*this, format, 0x4, mode);
}

GraphicsCaps& GetGraphicsCaps()
{
    return *graphicscaps_detail::g_GraphicsCaps.Get();
}

void ClearGraphicsCapsStrings()
{
    GetGraphicsCaps().ClearStrings();
}

void FinishGraphicsCapsSetup(GraphicsCaps& caps)
{
    caps.SharedCapsPostInit();
}

bool IsFormatSampleable(GfxFormat format, int32_t mode)
{
    (void)mode;
    return (GetGraphicsCaps().GetFormatCapabilities(format) & kFormatUsageSample) != 0;
}

bool IsFormatRenderable(GfxFormat format, uint32_t usage, int32_t mode)
{
    (void)usage;
    (void)mode;
    return (GetGraphicsCaps().GetFormatCapabilities(format) & kFormatUsageRender) != 0;
}

bool IsFormatRandomWritable(GfxFormat format, int32_t mode)
{
    (void)mode;
    return (GetGraphicsCaps().GetFormatCapabilities(format) & kFormatUsageRandomWrite) != 0;
}
