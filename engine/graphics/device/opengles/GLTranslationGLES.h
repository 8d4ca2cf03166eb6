#pragma once
// Engine enumerations to GL values: fixed tables, and the record the call layer fills once
// for the GL level and the capabilities (formats, vertex formats, label identifiers,
// framebuffer targets). Codes from outside (shader assets) are range-checked: an unknown code
// gives the table's first entry and one error entry.
#include <cstdint>
#include "engine/graphics/device/GfxDeviceTypes.h"

class GraphicsCaps;

struct GLFormatDesc
{
    uint32_t internalFormat;
    uint32_t externalFormat;
    uint32_t type;
    uint32_t immutableStorage;
};

enum GLVertexFormatFlags : uint32_t
{
    kGLVertexFormatInteger = 1,
    kGLVertexFormatNormalized = 2,
};

struct GLVertexFormatDesc
{
    uint32_t type;
    uint32_t flags;
};

enum
{
    kGLCapabilityCount = 17,
    kGLGraphicsFormatRows = 142,
    kGLVertexFormatRows = 13,
    kGLLabelKindCount = 10,
};

// Fixed tables. Each checks its code; out of range: entry 0 and an error entry.
namespace gltables
{
uint32_t Capability(uint32_t index);
uint32_t BlendFactor(uint32_t code);
uint32_t BlendOperation(uint32_t code);
uint32_t CompareFunction(uint32_t code);
uint32_t StencilOperation(uint32_t code);
uint32_t Topology(uint32_t code);
uint32_t ShaderStage(uint32_t stage);
uint32_t BlitMask(uint32_t code);
uint32_t ReadBuffer(uint32_t code);
uint32_t WrapMode(uint32_t code, bool hasMirrorOnce);
uint32_t MagFilter(uint32_t code);
uint32_t MinFilterNoMips(uint32_t code);
uint32_t MinFilterMips(uint32_t code);
uint32_t SwizzleChannel(uint32_t code);
uint32_t SRGBDecode(uint32_t code);
uint32_t BufferTarget(uint32_t index);
// Dimensions 2-7; others give 0.
uint32_t TextureDimensionTarget(int32_t dimension);
// {linear, sRGB} graphics format of a legacy render-texture format; {0, 0} out of range.
void LegacyRenderTextureFormat(int32_t format, uint32_t& linear, uint32_t& srgb);
} // namespace gltables

// The GLES translation of the device blend state: the input, then per target seven GL values.
struct GLBlendTargetTranslation
{
    uint16_t srcColor, dstColor, srcAlpha, dstAlpha, colorOp, alphaOp;
    uint16_t flags; // bit 0 min/max, bit 1 advanced
};
struct GLBlendStateTranslation
{
    GfxBlendState source;
    GLBlendTargetTranslation target[kMaxSupportedRenderTargets];
    bool blendNeeded;
};
struct GLStencilStateTranslation
{
    GfxStencilState source;
    uint16_t frontCompare, frontPass, frontFail, frontDepthFail;
    uint16_t backCompare, backPass, backFail, backDepthFail;
};

GLBlendStateTranslation TranslateBlendState(const GfxBlendState& state);
GLStencilStateTranslation TranslateStencilState(const GfxStencilState& state);
// The engine graphics format of a GL internal format; 8 (RGBA8) for anything else.
uint32_t GLInternalFormatToGraphicsFormat(uint32_t internalFormat);

class GLTranslationGLES
{
public:
    GLTranslationGLES();
    // Builds every level- and caps-dependent table.
    void Fill(const GraphicsCaps& caps, int32_t level);

    // Rows outside the table give row 0 (all zero).
    const GLFormatDesc& GetFormatDesc(uint32_t graphicsFormat) const;
    GLVertexFormatDesc GetVertexFormatDesc(uint32_t componentFormat) const;
    uint32_t GetLabelIdentifier(uint32_t kind) const;
    uint32_t GetFramebufferTarget(int32_t index) const { return m_FramebufferTarget[index & 1]; }
    int32_t TargetToDimension(uint32_t target) const;
    uint32_t DefaultTargetOfDimension(int32_t dimension) const { return gltables::TextureDimensionTarget(dimension); }
    int32_t SamplerTypeToDimension(uint32_t samplerType) const;

private:
    struct SamplerTypeEntry
    {
        uint32_t type;
        int32_t dimension;
    };
    uint32_t m_FramebufferTarget[2];
    SamplerTypeEntry m_SamplerTypes[24];
    int32_t m_SamplerTypeCount;
    GLFormatDesc m_Formats[kGLGraphicsFormatRows];
    GLVertexFormatDesc m_VertexFormats[kGLVertexFormatRows];
    uint32_t m_LabelIds[kGLLabelKindCount];
    uint32_t m_FramebufferEnum;
};
