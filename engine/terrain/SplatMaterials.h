#pragma once
// The materials a terrain renderer draws its height field with: one per alphamap (a first pass
// and up to seven additive passes, four splats each) and the base-map material used far away,
// kept in step with the terrain data and an optional template material. Main thread.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/math/ColorRGBA.h"

class Material;
class Shader;
class TerrainData;

// The terrain's three default shader names (first pass, add pass, base map).
struct TerrainShaderNames
{
    core::string firstPass;
    core::string addPass;
    core::string baseMap;
};

class SplatMaterials
{
public:
    static const int kMaxPasses = 8;

    SplatMaterials() = default;
    ~SplatMaterials() { Reset(); }
    SplatMaterials(const SplatMaterials&) = delete;
    SplatMaterials& operator=(const SplatMaterials&) = delete;

    void Update(TerrainData* data, Material* templateMaterial, const TerrainShaderNames* names,
                const ColorRGBAf& legacySpecularColor, float legacyShininess);
    // Appends the pass materials in order up to the first missing one.
    void CollectPassMaterials(dynamic_array<Material*>& out) const;
    // Deletes every material and forgets the template.
    void Reset();

    Material* GetPassMaterial(int pass) const { return pass >= 0 && pass < kMaxPasses ? m_PassMaterials[pass] : nullptr; }
    Material* GetBaseMapMaterial() const { return m_BaseMapMaterial; }
    Shader* GetFirstPassShader() const { return m_Shaders[kFirstPassShader]; }
    Shader* GetAddPassShader() const { return m_Shaders[kAddPassShader]; }
    Shader* GetBaseMapShader() const { return m_Shaders[kBaseMapShader]; }
    uint64_t GetPropertyUse() const { return m_PropertyUse; }
    // The declared properties of the four splat layers, bit 5i + k per layer i and property k
    // (`SplatLayerProperty`, TerrainMaterialOps.h).
    uint32_t GetLayerFlags() const;
    // Whether any layer's smoothness / metallic value is declared (each property has its own bit).
    bool UsesSmoothness() const;
    bool UsesMetallic() const;

private:
    enum ShaderSlot
    {
        kBaseMapShader = 0,
        kFirstPassShader = 1,
        kAddPassShader = 2,
    };
    void ChooseShaders(Shader* templateShader);
    void UpdatePropertyUse(Material* templateMaterial);
    void UpdatePassMaterials(TerrainData* data, Material* templateMaterial, bool propertiesChanged);
    void UpdateBaseMapMaterial(TerrainData* data, Material* templateMaterial, bool propertiesChanged);
    void ApplyLegacyLighting(const ColorRGBAf& specularColor, float shininess);
    bool UsesLayer(int layer, int property) const;
    bool Uses(int property) const { return (m_PropertyUse & (uint64_t(1) << property)) != 0; }

    int64_t m_TemplateHash = -1;
    int32_t m_TemplateShader = 0;
    const TerrainShaderNames* m_ShaderNames = nullptr;
    Shader* m_Shaders[3] = {nullptr, nullptr, nullptr};
    Material* m_PassMaterials[kMaxPasses] = {};
    Material* m_BaseMapMaterial = nullptr;
    uint64_t m_PropertyUse = 0;
};
