#pragma once
// GPU work on cube render textures for the reflection probes: blending two cubemaps into a third
// and filtering a freshly captured probe into a blurred (optionally convolved) mip chain. Each
// face is one immediate-mode quad whose texture coordinates are the face's corner directions,
// drawn through the hidden shaders "Hidden/CubeBlend", "Hidden/CubeCopy" and "Hidden/CubeBlur"
// (materials made on first use and kept; a missing shader is looked up again on the next call).
// Main thread only.
#include <cstdint>

class GfxDevice;
class Material;
class RenderTexture;
class ShaderPropertySheet;
class Texture;

// The face corner directions (corner 0..3) used as 3D texture coordinates.
const float (&GetCubeFaceCorners(int32_t face))[4][3];

// What one face draw uses: the material whose pass 0 is set, the channel mask that pass answered
// and a property sheet applied per draw and emptied afterwards (its memory kept).
struct CubeFaceDrawContext
{
    explicit CubeFaceDrawContext(GfxDevice& device);
    ~CubeFaceDrawContext();
    CubeFaceDrawContext(const CubeFaceDrawContext&) = delete;
    CubeFaceDrawContext& operator=(const CubeFaceDrawContext&) = delete;
    // Sets pass 0 of `material` when it is not the one in use.
    void UseMaterial(Material* material);

    GfxDevice& device;
    Material* material = nullptr;
    int32_t pass = 0;
    uint32_t channelMask = 0;
    ShaderPropertySheet* sheet;
};

// Binds face `face` at level `mip` of the target and draws one quad at depth `z` over it.
void DrawCubeFace(GfxDevice& device, CubeFaceDrawContext& context, RenderTexture* target, int32_t mip, int32_t face,
                  float z);

// Every level and face of `target` is A and B mixed by t (clamped to 0..1). 0 when
// "Hidden/CubeBlend" is missing (nothing drawn), else 1.
int BlendCubemaps(Texture* a, Texture* b, RenderTexture* target, float t);

// The probe filter: -1 when a texture or "Hidden/CubeCopy"/"Hidden/CubeBlur" is missing, else 1
// when the mip chain is complete, else 0. Flags bit 0: the copy into the second texture before the
// first level is left out. lastLevel -1: no limit.
int FilterCubemapMips(RenderTexture* source, RenderTexture* second, uint32_t flags, uint32_t faceMask,
                      int32_t firstLevel, int32_t lastLevel, bool convolve);

// The level the convolution samples for level k of a probe of `size` pixels (level 7 at the
// 1 x 1 level; at or below 0 the top mip is sampled).
float ConvolutionSourceLevel(int32_t size, int32_t k);

// Forgets the cached materials (the objects stay; the runtime clean-up).
void ForgetCubemapFilterMaterials();
