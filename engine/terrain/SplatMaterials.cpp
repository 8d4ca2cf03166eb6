#include "engine/terrain/SplatMaterials.h"
#include <algorithm>
#include "engine/core/log/Log.h"
#include "engine/core/math/Vector4f.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/terrain/TerrainData.h"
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
    kUseSplat = 6,       // + j
    kUseNormal = 10,     // + j
    kUseSpecular = 14,   // + j
    kUseMetallic = 18,   // + j
    kUseSmoothness = 22, // + j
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
        mark(d::kUseSplat + j, passUses(kSplat[j]));
        mark(d::kUseNormal + j, passUses(kSplatNormal[j]));
        mark(d::kUseSpecular + j, passUses(kSplatSpecular[j]));
        mark(d::kUseMetallic + j, passUses(kSplatMetallic[j]));
        mark(d::kUseSmoothness + j, passUses(kSplatSmoothness[j]));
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
            material->SetTexture(kSplatControl.index, control);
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
            Texture2D* texture = splat != nullptr ? d::ResolveTexture(splat->texture) : nullptr;
            Texture2D* normal = splat != nullptr ? d::ResolveTexture(splat->normalMap) : nullptr;
            if (Uses(d::kUseSplat + j))
            {
                material->SetTexture(kSplat[j].index, texture);
                if (splat != nullptr)
                {
                    const float scale[2] = {size.x / splat->tileSize.x, size.z / splat->tileSize.y};
                    const float offset[2] = {splat->tileOffset.x / splat->tileSize.x,
                                             splat->tileOffset.y / splat->tileSize.y};
                    material->SetTextureOffsetScale(kSplat[j].index, scale, offset);
                }
            }
            if (Uses(d::kUseNormal + j))
                material->SetTexture(kSplatNormal[j].index, normal);
            normalMaps = normalMaps || normal != nullptr;
            if (Uses(d::kUseSpecular + j))
                material->SetColor(kSplatSpecular[j].index,
                                   splat != nullptr ? Vector4f(splat->specularMetallic.x, splat->specularMetallic.y,
                                                               splat->specularMetallic.z, 0.0f)
                                                    : Vector4f(0, 0, 0, 0));
            if (Uses(d::kUseMetallic + j))
                material->SetFloat(kSplatMetallic[j].index, splat != nullptr ? splat->specularMetallic.w : 0.0f);
            if (Uses(d::kUseSmoothness + j))
            {
                float smoothness = 1.0f;
                if (splat != nullptr)
                    smoothness = texture != nullptr && HasAlphaTextureFormat(TextureFormat(texture->GetTextureFormat()))
                                     ? 1.0f
                                     : splat->smoothness;
                material->SetFloat(kSplatSmoothness[j].index, smoothness);
            }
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
    bool metallic = false;
    for (int j = 0; j < 4; ++j)
        metallic = metallic || Uses(d::kUseMetallic + j);
    const int32_t companion = metallic ? kSplatMetallicTex.index : kSplatSpecularTex.index;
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

bool SplatMaterials::UsesSmoothness() const
{
    return ((m_PropertyUse >> splatmaterials_detail::kUseSmoothness) & 0xFu) != 0;
}

bool SplatMaterials::UsesMetallic() const
{
    return ((m_PropertyUse >> splatmaterials_detail::kUseMetallic) & 0xFu) != 0;
}
