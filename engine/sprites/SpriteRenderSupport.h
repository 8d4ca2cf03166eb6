#pragma once
// Small operations for drawing sprites and sprite-masked geometry: the stencil states of the
// mask interaction modes, tint colours as vertex colours, sprite texture coordinates from
// positions, and marking every sprite for a render-data rebuild.
#include <cstdint>
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Rectf.h"
#include "engine/core/math/Vector2f.h"
#include "engine/core/math/Vector4f.h"

class GfxDevice;
class Texture2D;
struct DeviceStencilState;

// Mask interaction: 0 none (stencil off), 1 visible inside the mask, 2 visible outside it.
enum SpriteMaskInteraction : int32_t
{
    kSpriteMaskInteractionNone = 0,
    kSpriteMaskInteractionVisibleInsideMask = 1,
    kSpriteMaskInteractionVisibleOutsideMask = 2,
};

// The device's stencil state for the mode; null for any other mode.
const DeviceStencilState* CreateMaskInteractionStencilState(GfxDevice& device, int mode);
// Sets the state with reference value 1 (what a sprite mask writes).
void SetMaskInteractionStencilState(GfxDevice& device, const DeviceStencilState* state);
// The sprite drawing's stencil hook: the mode's state set with reference 1; unknown modes set the
// unmasked state.
void ApplyMaskInteractionStencil(GfxDevice& device, uint32_t mode);

// A tint as 8-bit RGBA: red, green and blue linearised first in a linear colour space.
ColorRGBA32 ColorToVertexColor(const ColorRGBAf& color);
// The same with the colour space given (true: linear).
ColorRGBA32 ColorToVertexColor(const ColorRGBAf& color, bool linear);

// Texture coordinates of sprite vertices from their positions (two floats each, `positionStride`
// bytes apart), written as two floats at `uvStride` bytes apart for `count` vertices.
// `packingMode` 1 mirrors u, 2 mirrors v and 3 both inside the sprite's packed rectangle; a mode
// above 3 writes nothing, as does a texture without device size.
void GenerateSpriteUVs(uint8_t* uvOut, uint32_t uvStride, const uint8_t* positions, uint32_t positionStride,
                       uint32_t count, const Texture2D& texture, const Vector2f& pivot, const Rectf& spriteRect,
                       const Vector4f& uvTransform, const Rectf& textureRect, float downscaleMultiplier,
                       const Vector2f& textureRectOffset, uint32_t packingMode);

// Sets both rebuild marks of every live sprite's render data (after a global texture reload).
void MarkAllSpritesForRebuild();
