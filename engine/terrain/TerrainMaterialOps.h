#pragma once
// Small material operations the terrain's splat materials and tree renderers share: the per-layer
// splat property bits with their reset to defaults, and the lookup of a material's saved float.
#include <cstdint>

class Material;
class QuarnPropertySheet;

// The five properties of splat layer i (0..3), each with its own bit 5i + k: layers never share
// a bit, so resetting one layer's smoothness cannot touch the next layer's texture.
enum SplatLayerProperty
{
    kSplatLayerTexture = 0,
    kSplatLayerNormal = 1,
    kSplatLayerSpecular = 2,
    kSplatLayerMetallic = 3,
    kSplatLayerSmoothness = 4,
    kSplatLayerPropertyCount = 5,
};
constexpr uint32_t SplatLayerBit(int layer, int property)
{
    return uint32_t(1) << (kSplatLayerPropertyCount * layer + property);
}
constexpr uint32_t SplatLayerPropertyMask(int property)
{
    return SplatLayerBit(0, property) | SplatLayerBit(1, property) | SplatLayerBit(2, property) |
           SplatLayerBit(3, property);
}
constexpr uint32_t kSplatLayerSmoothnessMask = SplatLayerPropertyMask(kSplatLayerSmoothness);
constexpr uint32_t kSplatLayerMetallicMask = SplatLayerPropertyMask(kSplatLayerMetallic);

// For each of layer i's bits set in `flags`: texture and normal map to none, specular colour to
// (0, 0, 0, 0), metallic to 0, smoothness to 1 (the layer's entry of "_Splat", "_Normal",
// "_Specular", "_Metallic", "_Smoothness"). Layers outside 0..3 are ignored.
void ResetSplatLayerProperties(Material& material, uint32_t flags, int layer);

// The saved float of a property in a material's saved properties, or null when it has none.
const float* MaterialFloatLookup(QuarnPropertySheet& saved, int32_t propertyID);
