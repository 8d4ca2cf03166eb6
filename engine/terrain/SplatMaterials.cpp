#include "engine/terrain/SplatMaterials.h"
#include <algorithm>
#include "engine/core/log/Log.h"
#include "engine/core/math/Vector4f.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/textures/BuiltinTextures.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/TerrainMaterialOps.h"
#include "engine/terrain/TerrainModule.h"

namespace splatmaterials_detail
{
// One bit per property the pass or base-map materials may carry.
enum Property
{
    kUseSpecColor = 0,
    kUseShininess = 1,
    kUseBaseMapSpecColor = 2,
    kUseBaseMapShininess = 3,
    kUseMainTex = 4,
    kUseControl = 5,
    kUseLayers = 6, // + the layer bit 5j + k (TerrainMaterialOps.h)
};
const uint32_t kMaterialHideFlags = 61;
const char kNormalMapKeyword[] = "_TERRAIN_NORMAL_MAP";

bool Declares(Shader* shader, int32_t id)
{
    if (shader == nullptr || shader->GetRuntimeShader() == nullptr)
        return false;
    const ShaderPropertySheet* defaults = shader->GetRuntimeShader()->GetDefaultProperties();
    return defaults != nullptr && defaults->HasProperty(id);
}

Shader* FindShaderByName(const core::string& name)
{
    ScriptMapper* mapper = GetScriptMapper();
    return mapper != nullptr && !name.empty() ? mapper->FindShader(name.c_str()) : nullptr;
}

void DeleteMaterial(Material*& material)
{
    if (material != nullptr)
        DeleteObject(material);
    material = nullptr;
}

Texture2D* ResolveTexture(int32_t instanceID)
{
    Object* object = PPtrDereference(instanceID);
    return object != nullptr && object->IsDerivedFrom(&TypeStorage::Texture2D) ? static_cast<Texture2D*>(object)
                                                                               : nullptr;
}

// What a pass draws its alphamap with, chosen at every update (each frame the terrain is culled):
// an alphamap that holds nothing (a made one still on the shared zero record) is drawn with the
// one small zero texture and keeps no device texture of its own (one a reload gave it is given
// back), so a stated layer costs no device memory until something writes it; once written and
// applied it is drawn as itself. One that is not on the device (written and not yet applied, or
// another terrain data's, as a clone's are its source's) is drawn with the zero texture too, as
// nothing was applied to it: bound as itself, the device would sample its default texture, whose
// alpha is one, and the pass's fourth layer would cover the terrain. One that came to hold only
// zeros again by a copy of its own (an Apply without a write rebuilds its mip maps on one) is
// given the zero record back first. Without the built-in zero texture it is drawn as itself.
Texture2D* ChooseControlTexture(SplatDatabase* splats, size_t index, Texture2D* alphamap)
{
    if (alphamap == nullptr)
        return nullptr;
    const bool empty = splats != nullptr && splats->ShareIfEmpty(index);
    Texture2D* zero = GetBlackTexture();
    if (zero == nullptr)
    {
        if (!alphamap->IsUploaded())
            alphamap->UploadTexture();
        return alphamap;
    }
    if (!empty)
        return alphamap->IsUploaded() ? alphamap : zero;
    if (alphamap->IsUploaded())
        alphamap->UnloadFromDevice(true);
    return zero;
}
} // namespace splatmaterials_detail

void SplatMaterials::Reset()
{
    for (Material*& material : m_PassMaterials)
        splatmaterials_detail::DeleteMaterial(material);
    splatmaterials_detail::DeleteMaterial(m_BaseMapMaterial);
    m_TemplateHash = -1;
    m_TemplateShader = 0;
}

void SplatMaterials::CollectPassMaterials(dynamic_array<Material*>& out) const
{
    out.reserve(out.size() + kMaxPasses);
    for (Material* material : m_PassMaterials)
    {
        if (material == nullptr)
            break;
        out.push_back(material);
    }
}

void SplatMaterials::ChooseShaders(Shader* templateShader)
{
    namespace d = splatmaterials_detail;
    static const core::string kNone;
    const TerrainShaderNames* names = m_ShaderNames;
    Shader* first = templateShader;
    if (first == nullptr && names != nullptr)
        first = d::FindShaderByName(names->firstPass);
    Shader* add = first != nullptr ? first->FindDependency("AddPassShader") : nullptr;
    Shader* base = first != nullptr ? first->FindDependency("BaseMapShader") : nullptr;
    if (add == nullptr && names != nullptr)
        add = d::FindShaderByName(names->addPass);
    if (base == nullptr && names != nullptr)
        base = d::FindShaderByName(names->baseMap);
    if (first == nullptr || add == nullptr || base == nullptr)
    {
        Shader* diffuse = d::FindShaderByName(core::string("Diffuse"));
        first = first != nullptr ? first : diffuse;
        add = add != nullptr ? add : diffuse;
        base = base != nullptr ? base : diffuse;
        WriteLogEntry("Unable to find shaders used for the terrain engine. Please include Nature/Terrain/Diffuse "
                      "shader in Graphics settings.",
                      0, "", 0, kLogModeError, 0);
    }
    m_Shaders[kFirstPassShader] = first;
    m_Shaders[kAddPassShader] = add;
    m_Shaders[kBaseMapShader] = base;
}

void SplatMaterials::UpdatePropertyUse(Material* templateMaterial)
{
    namespace d = splatmaterials_detail;
    using namespace terrainids;
    Shader* first = m_Shaders[kFirstPassShader];
    Shader* add = m_Shaders[kAddPassShader];
    Shader* base = m_Shaders[kBaseMapShader];
    auto passUses = [&](const FastPropertyName& name) {
        return d::Declares(first, name.index) || d::Declares(add, name.index) ||
               (templateMaterial != nullptr && templateMaterial->HasProperty(name.index));
    };
    auto baseUses = [&](const FastPropertyName& name) {
        return d::Declares(base, name.index) ||
               (templateMaterial != nullptr && templateMaterial->HasProperty(name.index));
    };
    uint64_t use = 0;
    auto mark = [&use](int bit, bool on) {
        if (on)
            use |= uint64_t(1) << bit;
    };
    mark(d::kUseSpecColor, passUses(kSplatSpecColor));
    mark(d::kUseShininess, passUses(kSplatShininess));
    mark(d::kUseBaseMapSpecColor, baseUses(kSplatSpecColor));
    mark(d::kUseBaseMapShininess, baseUses(kSplatShininess));
    mark(d::kUseMainTex, passUses(kSharedMainTex));
    mark(d::kUseControl, passUses(kSplatControl));
    for (int j = 0; j < 4; ++j)
    {
        const int layer = d::kUseLayers + kSplatLayerPropertyCount * j;
        mark(layer + kSplatLayerTexture, passUses(kSplat[j]));
        mark(layer + kSplatLayerNormal, passUses(kSplatNormal[j]));
        mark(layer + kSplatLayerSpecular, passUses(kSplatSpecular[j]));
        mark(layer + kSplatLayerMetallic, passUses(kSplatMetallic[j]));
        mark(layer + kSplatLayerSmoothness, passUses(kSplatSmoothness[j]));
    }
    m_PropertyUse = use;
}

void SplatMaterials::Update(TerrainData* data, Material* templateMaterial, const TerrainShaderNames* names,
                            const ColorRGBAf& legacySpecularColor, float legacyShininess)
{
    const int32_t shaderID = templateMaterial != nullptr ? templateMaterial->GetShaderInstanceID() : 0;
    bool changed = false;
    if (names != m_ShaderNames || shaderID != m_TemplateShader)
    {
        Reset();
        Object* object = PPtrDereference(shaderID);
        Shader* templateShader =
            object != nullptr && object->IsDerivedFrom(&TypeStorage::Shader) ? static_cast<Shader*>(object) : nullptr;
        m_ShaderNames = names;
        ChooseShaders(templateShader);
        m_TemplateShader = shaderID;
        changed = true;
    }
    const int64_t hash = templateMaterial != nullptr ? int64_t(templateMaterial->ComputeContentHash()) : 0;
    const bool propertiesChanged = hash != m_TemplateHash;
    if (propertiesChanged || changed)
    {
        UpdatePropertyUse(templateMaterial);
        m_TemplateHash = hash;
    }
    UpdatePassMaterials(data, templateMaterial, propertiesChanged);
    UpdateBaseMapMaterial(data, templateMaterial, propertiesChanged);
    if (templateMaterial == nullptr)
        ApplyLegacyLighting(legacySpecularColor, legacyShininess);
}

void SplatMaterials::UpdatePassMaterials(TerrainData* data, Material* templateMaterial, bool propertiesChanged)
{
    namespace d = splatmaterials_detail;
    using namespace terrainids;
    SplatDatabase* splats = data != nullptr ? &data->GetSplatDatabase() : nullptr;
    const int passes = splats != nullptr ? std::max<int>(1, int(splats->m_AlphaTextures.size())) : 1;
    const Vector3f size = data != nullptr ? data->GetHeightmap().GetSize() : Vector3f(1, 1, 1);
    for (int i = 0; i < kMaxPasses; ++i)
    {
        Material*& material = m_PassMaterials[i];
        if (i >= passes)
        {
            d::DeleteMaterial(material);
            continue;
        }
        bool created = false;
        if (material == nullptr)
        {
            Shader* shader = m_Shaders[i == 0 ? kFirstPassShader : kAddPassShader];
            material = Material::CreateMaterial(shader, d::kMaterialHideFlags);
            if (material == nullptr)
                continue;
            material->SetCustomRenderQueue(material->GetActualRenderQueue() + i);
            created = true;
        }
        if (templateMaterial != nullptr && (created || propertiesChanged))
        {
            const int32_t queue = material->GetCustomRenderQueue();
            material->CopyPropertiesFromMaterial(*templateMaterial);
            material->SetCustomRenderQueue(queue);
        }

        if (Uses(d::kUseMainTex))
            material->SetTexture(kSharedMainTex.index, splats != nullptr ? splats->GetBasemap() : nullptr);
        if (Uses(d::kUseControl))
        {
            Texture2D* control = splats != nullptr && size_t(i) < splats->m_AlphaTextures.size()
                                     ? d::ResolveTexture(splats->m_AlphaTextures[i].instanceID)
                                     : nullptr;
            material->SetTexture(kSplatControl.index, d::ChooseControlTexture(splats, size_t(i), control));
        }
        dynamic_array<core::string> keywords(kMemTempAlloc);
        if (splats != nullptr)
        {
            material->GetShaderKeywords(keywords);
            keywords.erase(std::remove(keywords.begin(), keywords.end(), core::string(d::kNormalMapKeyword)),
                           keywords.end());
        }
        bool normalMaps = false;
        for (int j = 0; j < 4; ++j)
        {
            const size_t s = size_t(4 * i + j);
            const SplatPrototype* splat = splats != nullptr && s < splats->m_Splats.size() ? &splats->m_Splats[s]
                                                                                          : nullptr;
            if (splat == nullptr)
            {
                // No splat in this slot: the declared properties go back to their defaults.
                ResetSplatLayerProperties(*material, GetLayerFlags(), j);
                continue;
            }
            Texture2D* texture = d::ResolveTexture(splat->texture);
            Texture2D* normal = d::ResolveTexture(splat->normalMap);
            if (UsesLayer(j, kSplatLayerTexture))
            {
                material->SetTexture(kSplat[j].index, texture);
                const float scale[2] = {size.x / splat->tileSize.x, size.z / splat->tileSize.y};
                const float offset[2] = {splat->tileOffset.x / splat->tileSize.x, splat->tileOffset.y / splat->tileSize.y};
                material->SetTextureOffsetScale(kSplat[j].index, scale, offset);
            }
            if (UsesLayer(j, kSplatLayerNormal))
                material->SetTexture(kSplatNormal[j].index, normal);
            normalMaps = normalMaps || normal != nullptr;
            if (UsesLayer(j, kSplatLayerSpecular))
                material->SetColor(kSplatSpecular[j].index, Vector4f(splat->specularMetallic.x, splat->specularMetallic.y,
                                                                     splat->specularMetallic.z, 0.0f));
            if (UsesLayer(j, kSplatLayerMetallic))
                material->SetFloat(kSplatMetallic[j].index, splat->specularMetallic.w);
            if (UsesLayer(j, kSplatLayerSmoothness))
                material->SetFloat(kSplatSmoothness[j].index,
                                   texture != nullptr && HasAlphaTextureFormat(TextureFormat(texture->GetTextureFormat()))
                                       ? 1.0f
                                       : splat->smoothness);
        }
        if (splats != nullptr)
        {
            if (normalMaps)
                keywords.push_back(core::string(d::kNormalMapKeyword));
            material->SetShaderKeywords(keywords);
        }
    }
}

void SplatMaterials::UpdateBaseMapMaterial(TerrainData* data, Material* templateMaterial, bool propertiesChanged)
{
    namespace d = splatmaterials_detail;
    using namespace terrainids;
    Shader* shader = m_Shaders[kBaseMapShader];
    if (data == nullptr || shader == nullptr)
    {
        d::DeleteMaterial(m_BaseMapMaterial);
        return;
    }
    bool created = false;
    if (m_BaseMapMaterial == nullptr)
    {
        m_BaseMapMaterial = Material::CreateMaterial(shader, d::kMaterialHideFlags);
        if (m_BaseMapMaterial == nullptr)
            return;
        created = true;
    }
    const int32_t companion = UsesMetallic() ? kSplatMetallicTex.index : kSplatSpecularTex.index;
    if (templateMaterial != nullptr && (created || propertiesChanged))
        m_BaseMapMaterial->CopyPropertiesFromMaterial(*templateMaterial);
    SplatDatabase& splats = data->GetSplatDatabase();
    // Setting both textures gives the saved texture properties their entries.
    m_BaseMapMaterial->SetTexture(kSharedMainTex.index, splats.GetBasemap());
    Texture2D* companionMap = splats.GetMetallicBasemap();
    m_BaseMapMaterial->SetTexture(companion,
                                  companionMap != nullptr && companionMap->GetInstanceID() != 0 ? companionMap : nullptr);
}

void SplatMaterials::ApplyLegacyLighting(const ColorRGBAf& specularColor, float shininess)
{
    namespace d = splatmaterials_detail;
    using namespace terrainids;
    const Vector4f color(specularColor.r, specularColor.g, specularColor.b, specularColor.a);
    for (Material* material : m_PassMaterials)
    {
        if (material == nullptr)
            break;
        if (Uses(d::kUseSpecColor))
            material->SetColor(kSplatSpecColor.index, color);
        if (Uses(d::kUseShininess))
            material->SetFloat(kSplatShininess.index, shininess);
    }
    if (m_BaseMapMaterial == nullptr)
        return;
    if (Uses(d::kUseBaseMapSpecColor))
        m_BaseMapMaterial->SetColor(kSplatSpecColor.index, color);
    if (Uses(d::kUseBaseMapShininess))
        m_BaseMapMaterial->SetFloat(kSplatShininess.index, shininess);
}

uint32_t SplatMaterials::GetLayerFlags() const
{
    return uint32_t(m_PropertyUse >> splatmaterials_detail::kUseLayers) & 0xFFFFFu;
}

bool SplatMaterials::UsesLayer(int layer, int property) const
{
    return (GetLayerFlags() & SplatLayerBit(layer, property)) != 0;
}

bool SplatMaterials::UsesSmoothness() const
{
    return (GetLayerFlags() & kSplatLayerSmoothnessMask) != 0;
}

bool SplatMaterials::UsesMetallic() const
{
    return (GetLayerFlags() & kSplatLayerMetallicMask) != 0;
}
