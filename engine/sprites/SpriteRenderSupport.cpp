#include "engine/sprites/SpriteRenderSupport.h"

#include <cmath>
#include <cstring>
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/mesh/DefaultVertexStreams.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/sprites/SpriteModule.h"
#include "engine/sprites/SpriteRenderData.h"

namespace spriterendersupport_detail
{
// sRGB to linear for one channel; above 1 a plain power keeps over-bright tints growing.
float GammaToLinear(float c)
{
    if (c <= 0.04045f)
        return c / 12.92f;
    if (c < 1.0f)
        return std::pow((c + 0.055f) / 1.055f, 2.4f);
    if (c == 1.0f)
        return 1.0f;
    return std::pow(c, 2.2f);
}

uint8_t ToByte(float v)
{
    v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    // A NaN fails both comparisons above: it counts as 0.
    if (!(v >= 0.0f))
        v = 0.0f;
    return uint8_t(v * 255.0f + 0.5f);
}

GfxStencilState MakeStencilState(bool enabled, uint8_t writeMask, uint8_t compare)
{
    GfxStencilState s;
    std::memset(&s, 0, sizeof(s));
    s.stencilEnable = enabled ? 1 : 0;
    s.readMask = 0xFF;
    s.writeMask = writeMask;
    s.stencilFuncFront = compare;
    s.stencilFuncBack = compare;
    return s;
}
} // namespace spriterendersupport_detail

const DeviceStencilState* CreateMaskInteractionStencilState(GfxDevice& device, int mode)
{
    namespace d = spriterendersupport_detail;
    switch (mode)
    {
    case kSpriteMaskInteractionNone:
        return device.CreateStencilState(d::MakeStencilState(false, 0xFF, 8));
    case kSpriteMaskInteractionVisibleInsideMask:
        return device.CreateStencilState(d::MakeStencilState(true, 0, 4));
    case kSpriteMaskInteractionVisibleOutsideMask:
        return device.CreateStencilState(d::MakeStencilState(true, 0, 5));
    default:
        return nullptr;
    }
}

void SetMaskInteractionStencilState(GfxDevice& device, const DeviceStencilState* state)
{
    device.SetStencilState(state, 1);
}

void ApplyMaskInteractionStencil(GfxDevice& device, uint32_t mode)
{
    // Devices intern their states, so asking again per draw makes no new one.
    SetMaskInteractionStencilState(device, CreateMaskInteractionStencilState(device, mode < 3u ? int(mode) : 0));
}

ColorRGBA32 ColorToVertexColor(const ColorRGBAf& color, bool linear)
{
    namespace d = spriterendersupport_detail;
    ColorRGBAf c = color;
    if (linear)
    {
        c.r = d::GammaToLinear(c.r);
        c.g = d::GammaToLinear(c.g);
        c.b = d::GammaToLinear(c.b);
    }
    return ColorRGBA32(d::ToByte(c.r), d::ToByte(c.g), d::ToByte(c.b), d::ToByte(c.a));
}

ColorRGBA32 ColorToVertexColor(const ColorRGBAf& color)
{
    return ColorToVertexColor(color, GetActiveColorSpace() == 1);
}

void GenerateSpriteUVs(uint8_t* uvOut, uint32_t uvStride, const uint8_t* positions, uint32_t positionStride,
                       uint32_t count, const Texture2D& texture, const Vector2f& pivot, const Rectf& spriteRect,
                       const Vector4f& t, const Rectf& textureRect, float multiplier,
                       const Vector2f& textureRectOffset, uint32_t packingMode)
{
    if (packingMode > 3 || uvOut == nullptr || positions == nullptr)
        return;
    const float W = float(texture.GetDeviceWidth()), H = float(texture.GetDeviceHeight());
    if (!(W > 0.0f) || !(H > 0.0f))
        return;
    // The packed rectangle's right and top edges, in texels.
    const float U = textureRectOffset.x + textureRect.width + t.y - spriteRect.width * pivot.x;
    const float V = textureRectOffset.y + textureRect.height + t.w - spriteRect.height * pivot.y;
    const float mirrorU = U / W + (U - textureRect.width) / W;
    const float mirrorV = V / H + (V - textureRect.height) / H;
    for (uint32_t i = 0; i < count; ++i)
    {
        float p[2];
        std::memcpy(p, positions + size_t(i) * positionStride, sizeof(p));
        float u = (p[0] * t.x + t.y) / W;
        float v = (p[1] * t.z + t.w) / H;
        if (packingMode == 1 || packingMode == 3)
            u = mirrorU - u;
        if (packingMode == 2 || packingMode == 3)
            v = mirrorV - v;
        const float out[2] = {u * multiplier, v * multiplier};
        std::memcpy(uvOut + size_t(i) * uvStride, out, sizeof(out));
    }
}

void MarkAllSpritesForRebuild()
{
    MarkAllSpriteRenderDataDirty();
}

void SpriteRenderData::ResizeVertices(uint32_t count)
{
    SharedMeshData* mesh = AcquireWritableMeshData();
    if (mesh == nullptr)
        return;
    const uint32_t keep = (1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0);
    mesh->vertexData.Resize(count, keep, 0xFFu & ~keep, kDefaultStreamMasks, kDefaultChannelFormats);
    mesh->Release();
}

void SpriteRenderData::ResizeIndices(uint32_t count)
{
    SharedMeshData* mesh = AcquireWritableMeshData();
    if (mesh == nullptr)
        return;
    mesh->indexBuffer.resize_uninitialized(size_t(count & 0x7FFFFFFFu) * 2);
    mesh->Release();
}
