#pragma once
// The process-wide record of what the graphics device can do. The device back ends fill it
// when the device is created; everything that must adapt to the hardware reads it through
// GetGraphicsCaps. This file owns the record's life, its defaults, the derived flags, the
// format-support queries with their fallback chains and the start-up requirement check.
#include <cstdint>
#include "engine/core/containers/String.h"
#include "engine/graphics/textures/GfxFormat.h"

// Position of the caps-ready callback list in EngineCallbacks: invoked (no arguments) when
// the capabilities are final for a new device.
enum
{
    kGraphicsCapsReadyCallbacks = 16,
};

// Feature-flag byte bits.
enum GraphicsCapsFeatureFlags : uint8_t
{
    kGraphicsCapsRandomWriteFeature = 0x80, // bit 7: random-write (UAV) targets
    kGraphicsCapsComputeFeature = 0x40,
};

// Shader feature bits of `shaderCaps`.
enum GraphicsCapsShaderBits : uint32_t
{
    kShaderCapsBaseInstance = 0x800, // bit 11; also instanced drawing
    kShaderCapsInstancing = 0x800,
    kShaderCapsCompute = 0x4000,
    kShaderCapsTessellation = 0x20000,
};

// Per-format usage bits of `formatUsage` read by the device layer.
enum GraphicsFormatUsageBits : uint32_t
{
    kFormatUsageSample = 0x2,
    kFormatUsageRandomWrite = 0x4,
    kFormatUsageRender = 0x8,
};

enum
{
    kRenderTextureFormatCount = 26,
    kTextureFormatCount = 64,
};

// The OpenGL ES back end's block; its fields belong to that back end, zero until it fills them.
struct GLESCaps
{
    uint8_t data[208];
};

// The Metal back end's block; its fields belong to that back end, zero until it fills them.
struct MetalCaps
{
    uint8_t data[64];
};

class GraphicsCaps
{
public:
    GraphicsCaps();
    ~GraphicsCaps();
    GraphicsCaps(const GraphicsCaps&) = delete;
    GraphicsCaps& operator=(const GraphicsCaps&) = delete;

    // Zero-fills every field, then sets the defaults (the strings are emptied).
    void ResetToDefaults();
    void ClearStrings();
    // Derived flags, then the caps-ready callbacks. `renderer` -1 reads the global device's.
    void SharedCapsPostInit(int32_t renderer = -1);
    // Empty when the device is acceptable, else the message.
    core::string CheckGPUSupported() const;
    // The same check for a given renderer and active colour space (1 = linear).
    core::string CheckGPUSupportedFor(int32_t renderer, int32_t activeColorSpace) const;

    // The format itself when its capability word has the bit, else the first format down the
    // format table's fallback chain that has it; 0 when none.
    GfxFormat GetCompatibleFormat(GfxFormat format, uint32_t usageBit) const;
    GfxFormat FindFormatWithUsage(GfxFormat format, uint32_t usageBit) const
    {
        return GetCompatibleFormat(format, usageBit);
    }
    // Mode 0: the format itself; mode 1: also a format down the fallback chain; other modes
    // answer false when the format itself lacks the bit.
    bool IsFormatSupported(GfxFormat format, int32_t mode) const;
    bool IsFormatSupportedForUsage(GfxFormat format, uint32_t usageKind, int32_t mode) const;
    bool IsFormatSupportedSecondUsage(GfxFormat format, int32_t mode) const;

    // The capability word of a format; formats outside the table have none.
    uint32_t GetFormatCapabilities(GfxFormat format) const
    {
        return format < kGfxFormatCount ? formatUsage[format] : 0;
    }

    // Five device description strings; the first is the renderer name.
    core::string rendererString;
    core::string vendorString;
    core::string driverVersionString;
    core::string fixedVersionString;
    core::string driverLibraryString;

    int32_t activeTier;             // 2
    int32_t maxTexUnits;            // texture parameters per program, 8
    int32_t maxRandomWrite;         // 0
    int32_t maxMRTs;                // simultaneous render targets, 1
    uint8_t featureFlags;           // GraphicsCapsFeatureFlags
    bool hasSRGBReadWrite;          // linear rendering
    int32_t glLevel;                // 1 ES 2.0, 2 ES 3.0, 3-4 ES 3.1+, 5-12 desktop
    int32_t glMajorVersion;
    int32_t glMinorVersion;
    bool hasPrePassRenderLoop;      // deferred lighting (derived)
    bool hasDeferredRenderLoop;     // deferred shading (derived)
    // The two conditions deferred rendering needs, set by the back end, and the Metal one.
    bool hasDeferredFeature;
    bool hasDeferredTargets;
    bool hasMetalDeferredSupport;

    int32_t maxTextureSize;
    int32_t maxRenderTextureSize;
    int32_t maxCubeMapSize;
    int32_t maxTextureArraySlices;
    bool usesOpenGLTextureCoords;   // OpenGL conventions for the device projection
    bool usesReverseZ;
    bool hasMemorylessRenderTextures;
    bool hasTextureSwizzle;
    bool hasGPUSkinning;
    bool hasQuads;                  // quads can be drawn directly
    bool usesPackedDynamicBuffers;  // OpenGL ES: packed dynamic vertex buffers
    bool has8BitColorsInDeviceOrder;
    bool hasTransformFeedbackSkinning;
    // Lightmaps in RGBM may be drawn by the vertex-lit "VertexLMRGBM" passes (the Metal device
    // clears it).
    bool hasRGBMLightmaps;
    uint32_t requiredVertexChannelMask; // channels for which the device needs a stream
    uint32_t shaderCaps;
    uint32_t gpuProgramTypeCount;
    // Blend and render-texture features the shader runtime checks passes against, and how
    // clears behave (false / false: a clear covers the whole target, drawn or not by the API).
    int32_t npotRenderTextureSupport = 2; // 0 none, 1 restricted, 2 full
    bool hasIndependentBlend = false;
    bool hasBlendMinMax = true;
    bool hasBlendLogicOps = false;
    bool hasBlendAdvanced = false;
    bool clearsLimitedToViewport = false;
    bool clearsRequireDraw = false;

    // One capability word per graphics format (bits 1 and 2, and the usage bits of the
    // format table's usage entries), and the texture and render-texture support tables.
    uint32_t formatUsage[kGfxFormatCount];
    bool supportsTextureFormat[kTextureFormatCount];
    bool supportsRenderTextureFormat[kRenderTextureFormatCount];
    bool supportsRandomWriteOnRenderTextureFormat[kRenderTextureFormatCount];

    GLESCaps gles;
    MetalCaps metal;
};

GraphicsCaps& GetGraphicsCaps();
void ClearGraphicsCapsStrings();
void FinishGraphicsCapsSetup(GraphicsCaps& caps);

// Mode 0 answers the stored bit without a further query.
bool IsFormatSampleable(GfxFormat format, int32_t mode);
bool IsFormatRenderable(GfxFormat format, uint32_t usage, int32_t mode);
bool IsFormatRandomWritable(GfxFormat format, int32_t mode);
