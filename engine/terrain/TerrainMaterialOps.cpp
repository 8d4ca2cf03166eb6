#include "engine/terrain/TerrainMaterialOps.h"
#include "engine/core/math/Vector4f.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/QuarnPropertySheet.h"
#include "engine/terrain/TerrainModule.h"

void ResetSplatLayerProperties(Material& material, uint32_t flags, int layer)
{
    using namespace terrainids;
    if (layer < 0 || layer > 3)
        return;
    if ((flags & SplatLayerBit(layer, kSplatLayerTexture)) != 0)
        material.SetTexture(kSplat[layer].index, nullptr);
    if ((flags & SplatLayerBit(layer, kSplatLayerNormal)) != 0)
        material.SetTexture(kSplatNormal[layer].index, nullptr);
    if ((flags & SplatLayerBit(layer, kSplatLayerSpecular)) != 0)
        material.SetColor(kSplatSpecular[layer].index, Vector4f(0, 0, 0, 0));
    if ((flags & SplatLayerBit(layer, kSplatLayerMetallic)) != 0)
        material.SetFloat(kSplatMetallic[layer].index, 0.0f);
    if ((flags & SplatLayerBit(layer, kSplatLayerSmoothness)) != 0)
        material.SetFloat(kSplatSmoothness[layer].index, 1.0f);
}

const float* MaterialFloatLookup(QuarnPropertySheet& saved, int32_t propertyID)
{
    auto it = saved.FindFloat(propertyID);
    return it != saved.m_Floats.end() ? &it->second : nullptr;
}
