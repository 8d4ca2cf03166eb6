#include "engine/graphics/shaders/Material.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/CRC32.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/SerializedShaderTransfer.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderDestructionBatch.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace material_detail
{
Material* g_DefaultMaterial = nullptr;
Material* g_StencilWriteMaterial = nullptr;
Material* g_MissingMaterial = nullptr;
const uint32_t kCachedMaterialHideFlags = 61;
const ShaderKeywordSet kEmptyKeywords;

const char* NameOf(int32_t id)
{
    return FastPropertyName::GetName(id);
}

Material* MakeCachedMaterial(const char* shaderName)
{
    Shader* shader = nullptr;
    if (shaderName != nullptr)
        if (ScriptMapper* mapper = GetScriptMapper())
            shader = mapper->FindShader(shaderName);
    if (shader == nullptr && shaderName != nullptr)
        shader = GetErrorShader();
    return Material::CreateMaterial(shader, kCachedMaterialHideFlags);
}

// The renderer's material hooks.
SharedMaterialData* AcquireForRenderer(Object& material, int32_t& customRenderQueue)
{
    Material& m = static_cast<Material&>(material);
    customRenderQueue = m.GetCustomRenderQueue();
    return m.AcquireSharedMaterialData();
}
SharedMaterialData* AcquireForRendererIfReady(Object& material, int32_t& customRenderQueue)
{
    Material& m = static_cast<Material&>(material);
    customRenderQueue = m.GetCustomRenderQueue();
    return m.TryAcquireSharedMaterialData();
}
SharedMaterialData* AcquireDefaultData()
{
    Material* m = GetDefaultMaterial();
    return m != nullptr ? m->AcquireSharedMaterialData() : nullptr;
}
void ReleaseData(SharedMaterialData* data)
{
    if (data != nullptr)
        data->Release();
}
void AddDataReferences(SharedMaterialData* data, int32_t count)
{
    data->refCount.fetch_add(count, std::memory_order_relaxed);
}
void ReleaseDataReferences(SharedMaterialData* data, int32_t count)
{
    // All but one in one step (the caller still holds the last), then the last as a single
    // release goes: with the data when it was the last of all.
    if (count > 1)
        data->refCount.fetch_sub(count - 1, std::memory_order_acq_rel);
    data->Release();
}

// A renderer's material as scripts read it: the renderer's own instance, made on the first read
// (the renderer stores it in the slot), so that a change reaches that renderer only.
int32_t InstanceForRenderer(Renderer& renderer, int32_t materialID, bool quiet)
{
    Material* source = PPtr<Material>(materialID).Dereference();
    Material* instance = Material::GetInstantiatedMaterial(source, renderer, quiet ? 1u : 0u);
    return instance != nullptr ? instance->GetInstanceID() : 0;
}

Object* ProduceMaterial(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) Material(label);
}

void SortTagMap(dynamic_array<std::pair<ShaderTagID, ShaderTagID>>& map)
{
    std::sort(map.begin(), map.end(), [](const std::pair<ShaderTagID, ShaderTagID>& a,
                                         const std::pair<ShaderTagID, ShaderTagID>& b) { return a.first < b.first; });
}

template <class TransferFunction>
constexpr bool kIsWrite = std::is_same_v<TransferFunction, BinaryWriteTransfer>;
} // namespace material_detail

// --- SharedMaterialData ----------------------------------------------------------------------

SharedMaterialData::SharedMaterialData(MemLabelId memLabel)
    : label(memLabel), refCount(1), shader(nullptr), properties(memLabel), shadowCasterHash(0), stateHash(0),
      flags(0), ownerMaterialID(0), disabledShaderPasses(memLabel), stringTagMap(memLabel)
{
}

SharedMaterialData::SharedMaterialData(MemLabelId memLabel, const SharedMaterialData& other)
    : label(memLabel), refCount(1), shader(other.shader), properties(memLabel, other.properties),
      shaderKeywordSet(other.shaderKeywordSet), shadowCasterHash(other.shadowCasterHash), stateHash(other.stateHash),
      flags(other.flags), ownerMaterialID(other.ownerMaterialID), disabledShaderPasses(memLabel),
      stringTagMap(memLabel)
{
    disabledShaderPasses = other.disabledShaderPasses;
    stringTagMap = other.stringTagMap;
}

SharedMaterialData::~SharedMaterialData() {}

void SharedMaterialData::Release()
{
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        const MemLabelId memLabel = label;
        SharedMaterialData* self = this;
        QUARN_DELETE(self, memLabel);
    }
}

int32_t SharedMaterialData::ApplyPass(const SharedMaterialData& data, GlobalShaderState& state, Shader* shader,
                                      ShaderKit::Pass& pass, int passIndex, ShaderSubProgram** out,
                                      GrabPassMap* grabMap)
{
    ShaderPassContext context;
    context.keywords = state.m_Keywords | data.shaderKeywordSet;
    context.properties = state.m_Properties;
    // The pass fills the caller's array itself (every slot, when one is given).
    return pass.ApplyPass(int32_t(data.stateHash), &data.properties, context, shader, passIndex, grabMap, out);
}

// --- Material lifecycle ----------------------------------------------------------------------

Material::Material(MemLabelId label)
    : NamedObject(label), m_CustomRenderQueue(-1), m_OwnerRendererID(0), m_ShaderKeywords(label),
      m_EnableInstancingVariants(false), m_DoubleSidedGI(false), m_LightmapFlags(4), m_SharedMaterialData(nullptr)
{
}

Material::~Material()
{
    if (m_SharedMaterialData != nullptr)
        m_SharedMaterialData->Release();
    m_SharedMaterialData = nullptr;
}

const Type* Material::GetTypeRecord() const
{
    return &TypeStorage::Material;
}

const Type* Material::GetTypeStatic()
{
    return &TypeStorage::Material;
}

int64_t Material::GetRuntimeMemorySize() const
{
    int64_t size = NamedObject::GetRuntimeMemorySize();
    if (m_SharedMaterialData != nullptr && m_SharedMaterialData->IsValid())
        size += int64_t(m_SharedMaterialData->properties.GetValueByteSize()) + 152;
    return size;
}

void Material::EnsureSharedData()
{
    if (m_SharedMaterialData == nullptr)
        m_SharedMaterialData = QUARN_NEW(SharedMaterialData, kMemMaterial)(kMemMaterial);
}

void Material::ReleaseSharedData()
{
    if (m_SharedMaterialData == nullptr)
        return;
    m_SharedMaterialData->flags &= uint8_t(~kSharedMaterialPropertiesValid);
    m_SharedMaterialData->Release();
    m_SharedMaterialData = nullptr;
}

void Material::UnshareMaterialData()
{
    EnsureSharedData();
    if (m_SharedMaterialData->GetRefCount() == 1)
        return;
    SharedMaterialData* copy = QUARN_NEW(SharedMaterialData, kMemMaterial)(kMemMaterial, *m_SharedMaterialData);
    m_SharedMaterialData->Release();
    m_SharedMaterialData = copy;
}

bool Material::IsPropertiesValid() const
{
    return m_SharedMaterialData != nullptr && m_SharedMaterialData->IsValid() && m_SharedMaterialData->shader != nullptr;
}

Shader* Material::ResolveShaderOrError() const
{
    Shader* shader = m_Shader.Dereference();
    return shader != nullptr ? shader : GetErrorShader();
}

void Material::BuildProperties()
{
    Shader* shader = ResolveShaderOrError();
    if (shader == nullptr || shader->GetRuntimeShader() == nullptr)
        return;
    UnshareMaterialData();
    SharedMaterialData& data = *m_SharedMaterialData;
    ShaderPropertySheet* defaults = shader->GetRuntimeShader()->GetDefaultProperties();
    if (defaults != nullptr)
    {
        data.properties.CopyFrom(*defaults);
        m_SavedProperties.GatherDefaults(*defaults);
    }
    else
        data.properties.Clear(false);
    m_SavedProperties.ApplyTo(data.properties);
    data.shader = shader;
    data.flags |= kSharedMaterialPropertiesValid;
    data.ownerMaterialID = GetInstanceID();
    UpdateHashes();
}

void Material::UpdateHashes()
{
    UnshareMaterialData();
    SharedMaterialData& data = *m_SharedMaterialData;
    data.flags &= uint8_t(~kSharedMaterialHashesDirty);
    data.shadowCasterHash = 0;
    data.stateHash = 0;
    if (data.shader == nullptr || !data.IsValid() || data.shader->GetRuntimeShader() == nullptr)
        return;
    GlobalShaderState* global = GlobalShaderState::Get();
    const ShaderPropertySheet* globalSheet = global != nullptr ? global->m_Properties : nullptr;
    ShaderKit::RuntimeShader* runtime = data.shader->GetRuntimeShader();
    if (ShaderKit::Pass* caster = data.shader->GetShadowCasterPass())
    {
        ShaderPassContext context;
        context.keywords = data.shaderKeywordSet;
        if (global != nullptr)
            context.keywords |= global->m_Keywords;
        context.properties = global != nullptr ? global->m_Properties : nullptr;
        data.shadowCasterHash = uint32_t(ComputePassParameterHash(*caster, data.shaderKeywordSet, &data.properties, context));
    }
    data.stateHash = uint32_t(ComputeStateKey(runtime->m_StatePropertyIds, &data.properties, globalSheet));
    if (CurrentShaderDevice() != nullptr)
        runtime->PrepareStateSets(int32_t(data.stateHash), &data.properties, globalSheet);
}

void Material::OnPropertyChanged(int32_t id)
{
    if (m_SharedMaterialData == nullptr || m_SharedMaterialData->shader == nullptr || !m_SharedMaterialData->IsValid())
        return;
    UnshareMaterialData();
    SharedMaterialData& data = *m_SharedMaterialData;
    Shader* shader = data.shader;
    bool matters = false;
    if (ShaderKit::Pass* caster = shader->GetShadowCasterPass())
        matters = std::binary_search(caster->m_UsedPropertyIds.begin(), caster->m_UsedPropertyIds.end(), id);
    if (!matters && shader->GetRuntimeShader() != nullptr)
    {
        const dynamic_array<int32_t>& ids = shader->GetRuntimeShader()->m_StatePropertyIds;
        matters = std::find(ids.begin(), ids.end(), id) != ids.end();
    }
    if (matters)
        data.flags |= kSharedMaterialHashesDirty;
}

SharedMaterialData* Material::AcquireSharedMaterialData()
{
    if (!IsPropertiesValid())
        BuildProperties();
    EnsureSharedData();
    if ((m_SharedMaterialData->flags & kSharedMaterialHashesDirty) != 0)
        UpdateHashes();
    m_SharedMaterialData->AddRef();
    return m_SharedMaterialData;
}

SharedMaterialData* Material::TryAcquireSharedMaterialData()
{
    if (m_SharedMaterialData == nullptr || !m_SharedMaterialData->IsValid() ||
        (m_SharedMaterialData->flags & kSharedMaterialHashesDirty) != 0)
        return nullptr;
    m_SharedMaterialData->AddRef();
    return m_SharedMaterialData;
}

void Material::ClearPropertySheet()
{
    UnshareMaterialData();
    m_SharedMaterialData->properties.Clear(false);
    m_SharedMaterialData->flags &= uint8_t(~kSharedMaterialPropertiesValid);
}

void Material::PostLoad(int mode)
{
    NamedObject::PostLoad(mode);
    EnsureSharedData();
    UnshareMaterialData();
    ShaderKeywordSet::FromString(m_ShaderKeywords.c_str(), m_ShaderKeywords.size(), m_SharedMaterialData->shaderKeywordSet);
    m_SharedMaterialData->properties.Clear(false);
    m_SharedMaterialData->flags &= uint8_t(~kSharedMaterialPropertiesValid);
    if (m_EnableInstancingVariants)
        m_SharedMaterialData->flags |= kSharedMaterialInstancing;
    else
        m_SharedMaterialData->flags &= uint8_t(~kSharedMaterialInstancing);
    BuildProperties();
}

void Material::Reset()
{
    NamedObject::Reset();
    EnsureSharedData();
    UnshareMaterialData();
    m_SharedMaterialData->properties.Clear(false);
    m_SharedMaterialData->flags &= uint8_t(~kSharedMaterialPropertiesValid);
    m_SavedProperties.Clear();
    Shader* shader = m_Shader.Dereference();
    m_SharedMaterialData->shader = shader;
    if (shader == nullptr && GetErrorShader() == nullptr)
        return;
    m_EnableInstancingVariants = false;
    m_DoubleSidedGI = false;
    ResetDefaults();
}

void Material::ResetDefaults()
{
    m_CustomRenderQueue = -1;
    SetOverrideTag(core::string("RenderType"), core::string());
    UnshareMaterialData();
    ShaderKeywordSet::FromString(m_ShaderKeywords.c_str(), m_ShaderKeywords.size(), m_SharedMaterialData->shaderKeywordSet);
    BuildProperties();
}

// --- creation --------------------------------------------------------------------------------

Material* Material::CreateMaterial(Shader* shader, uint32_t hideFlags)
{
    Object* produced = Object::Produce(&TypeStorage::Material, 0, kMemMaterial, kCreateObjectDefault);
    if (produced == nullptr)
        return nullptr;
    Material* material = static_cast<Material*>(produced);
    material->Reset();
    material->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    material->SetHideFlags(hideFlags);
    material->SetName(shader != nullptr ? shader->GetName() : "");
    material->m_Shader = PPtr<Shader>(shader);
    material->UnshareMaterialData();
    material->m_SharedMaterialData->shader = shader;
    material->BuildProperties();
    return material;
}

Material* Material::CreateMaterialCopy(Material& source, uint32_t hideFlags)
{
    Material* material = CreateMaterial(source.m_Shader.Dereference(), hideFlags);
    if (material == nullptr)
        return nullptr;
    material->SetName(source.GetName());
    // The source's authored values win over the defaults the new material gathered: merging
    // only the missing entries would leave a copy with the shader's defaults.
    QuarnPropertySheet gathered;
    gathered.CopyFrom(material->m_SavedProperties);
    material->m_SavedProperties.CopyFrom(source.m_SavedProperties);
    material->m_SavedProperties.MergeMissing(gathered);
    material->ClearPropertySheet();
    material->BuildProperties();
    material->CopySettingsFromOther(source);
    return material;
}

void Material::CopySettingsFromOther(Material& source)
{
    if (!IsPropertiesValid())
        BuildProperties();
    m_ShaderKeywords = source.m_ShaderKeywords;
    m_EnableInstancingVariants = source.m_EnableInstancingVariants;
    m_DoubleSidedGI = source.m_DoubleSidedGI;
    m_LightmapFlags = source.m_LightmapFlags;
    m_CustomRenderQueue = source.m_CustomRenderQueue;
    UnshareMaterialData();
    source.EnsureSharedData();
    SharedMaterialData& data = *m_SharedMaterialData;
    const SharedMaterialData& other = *source.m_SharedMaterialData;
    data.shaderKeywordSet = other.shaderKeywordSet;
    data.stringTagMap = other.stringTagMap;
    data.disabledShaderPasses = other.disabledShaderPasses;
    data.flags = uint8_t((data.flags & ~kSharedMaterialInstancing) | (other.flags & kSharedMaterialInstancing));
}

void Material::CopyPropertiesFromMaterial(Material& source)
{
    if (&source != this)
        m_SavedProperties.CopyFrom(source.m_SavedProperties);
    UnshareMaterialData();
    if (!source.IsPropertiesValid())
        source.BuildProperties();
    source.EnsureSharedData();
    m_SharedMaterialData->properties.CopyFrom(source.m_SharedMaterialData->properties);
    m_SharedMaterialData->flags |= kSharedMaterialPropertiesValid;
    if (m_SharedMaterialData->shader == nullptr)
        m_SharedMaterialData->shader = source.m_SharedMaterialData->shader;
    CopySettingsFromOther(source);
    if (m_Shader.GetInstanceID() == 0)
        GetErrorShader();
    m_SharedMaterialData->flags |= kSharedMaterialHashesDirty;
}

namespace material_instantiate_detail
{
ProceduralMaterialInstantiateFunction g_Procedural = nullptr;
}

void SetProceduralMaterialInstantiate(ProceduralMaterialInstantiateFunction function)
{
    material_instantiate_detail::g_Procedural = function;
}

Material* Material::GetInstantiatedMaterial(Material* material, const Object& renderer, uint32_t flags)
{
    if (material == nullptr)
        material = GetDefaultMaterial();
    if (material == nullptr)
        return nullptr;
    if (material->m_OwnerRendererID == renderer.GetInstanceID())
        return material;
    if ((flags & 1u) == 0 && !IsPlayMode())
        WriteLogEntry("Instantiating material due to calling renderer.material during edit mode. This will leak "
                      "materials into the scene. You most likely want to use renderer.sharedMaterial instead.",
                      0, __FILE__, __LINE__, kLogModeError, renderer.GetInstanceID());
    if (!material->IsPropertiesValid())
        material->BuildProperties();
    if (material_instantiate_detail::g_Procedural != nullptr)
        if (Material* procedural = material_instantiate_detail::g_Procedural(*material))
        {
            core::string name(material->GetName());
            name += " (Instance)";
            procedural->SetName(name.c_str());
            procedural->m_OwnerRendererID = renderer.GetInstanceID();
            return procedural;
        }

    Object* produced = Object::Produce(&TypeStorage::Material, 0, kMemMaterial, kCreateObjectDefault);
    if (produced == nullptr)
        return nullptr;
    Material* copy = static_cast<Material*>(produced);
    copy->Reset();
    copy->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    core::string name(material->GetName());
    name += " (Instance)";
    copy->SetName(name.c_str());
    copy->m_Shader = material->m_Shader;
    copy->m_OwnerRendererID = renderer.GetInstanceID();
    copy->ReleaseSharedData();
    material->EnsureSharedData();
    copy->m_SharedMaterialData = QUARN_NEW(SharedMaterialData, kMemMaterial)(kMemMaterial, *material->m_SharedMaterialData);
    copy->m_SharedMaterialData->ownerMaterialID = copy->GetInstanceID();
    copy->CopySettingsFromOther(*material);
    copy->m_SavedProperties.CopyFrom(material->m_SavedProperties);
    return copy;
}

// --- shader, queue, tags, passes -------------------------------------------------------------

void Material::SetShader(Shader* shader)
{
    m_Shader = PPtr<Shader>(shader);
    ResetDefaults();
}

Shader* Material::GetShader() const
{
    return ResolveShaderOrError();
}

int32_t Material::GetActualRenderQueue() const
{
    if (m_CustomRenderQueue >= 0)
        return m_CustomRenderQueue;
    Shader* shader = ResolveShaderOrError();
    if (shader == nullptr || shader->GetRuntimeShader() == nullptr)
        return 2000;
    return shader->GetRuntimeShader()->m_Queue;
}

void Material::SetOverrideTag(const core::string& tag, const core::string& value)
{
    const ShaderTagID key = GetShaderTagID(tag);
    const ShaderTagID id = GetShaderTagID(value);
    UnshareMaterialData();
    dynamic_array<std::pair<ShaderTagID, ShaderTagID>>& map = m_SharedMaterialData->stringTagMap;
    std::pair<ShaderTagID, ShaderTagID>* it =
        std::lower_bound(map.begin(), map.end(), key,
                         [](const std::pair<ShaderTagID, ShaderTagID>& e, ShaderTagID k) { return e.first < k; });
    const bool present = it != map.end() && it->first == key;
    if (id <= 0)
    {
        if (present)
            map.erase(it);
        return;
    }
    if (present)
        it->second = id;
    else
    {
        const std::pair<ShaderTagID, ShaderTagID> entry(key, id);
        map.insert(it, &entry, &entry + 1);
    }
}

ShaderTagID Material::GetTagID(ShaderTagID tag, bool currentSubShaderOnly)
{
    if (m_SharedMaterialData != nullptr)
        for (const std::pair<ShaderTagID, ShaderTagID>& e : m_SharedMaterialData->stringTagMap)
            if (e.first == tag && e.second > 0)
                return e.second;
    Shader* shader = ResolveShaderOrError();
    if (shader == nullptr || shader->GetRuntimeShader() == nullptr)
        return 0;
    return shader->GetRuntimeShader()->GetTag(tag, currentSubShaderOnly);
}

core::string Material::GetTag(const core::string& tag, bool currentSubShaderOnly, const core::string& defaultValue)
{
    const ShaderTagID id = GetTagID(GetShaderTagID(tag), currentSubShaderOnly);
    return id < 1 ? defaultValue : GetShaderTagName(id);
}

void Material::SetShaderPassEnabled(ShaderTagID passTag, bool enabled)
{
    UnshareMaterialData();
    dynamic_array<ShaderTagID>& passes = m_SharedMaterialData->disabledShaderPasses;
    if (enabled)
    {
        for (size_t i = 0; i < passes.size();)
            if (passes[i] == passTag)
            {
                passes[i] = passes.back();
                passes.pop_back();
            }
            else
                ++i;
        return;
    }
    if (std::find(passes.begin(), passes.end(), passTag) == passes.end())
        passes.push_back(passTag);
}

bool Material::GetShaderPassEnabled(ShaderTagID passTag) const
{
    if (m_SharedMaterialData == nullptr)
        return true;
    const dynamic_array<ShaderTagID>& passes = m_SharedMaterialData->disabledShaderPasses;
    return std::find(passes.begin(), passes.end(), passTag) == passes.end();
}

int Material::GetPassCount() const
{
    Shader* shader = ResolveShaderOrError();
    ShaderKit::SubShader* sub =
        shader != nullptr && shader->GetRuntimeShader() != nullptr ? shader->GetRuntimeShader()->GetActiveSubShader() : nullptr;
    return sub != nullptr ? sub->GetPassCount() : 0;
}

const char* Material::GetPassName(int pass) const
{
    Shader* shader = ResolveShaderOrError();
    if (shader == nullptr)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Trying to access pass %d, but material '%s' has no shader.", pass, GetName());
        return "";
    }
    const int count = GetPassCount();
    if (pass < 0 || pass >= count)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Trying to access pass %d, but material '%s' has only %d passes.", pass, GetName(), count);
        return "";
    }
    return shader->GetRuntimeShader()->GetActiveSubShader()->GetPass(pass)->m_Name.c_str();
}

int Material::FindPass(const char* name) const
{
    Shader* shader = ResolveShaderOrError();
    if (shader == nullptr)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Trying to find pass %s, but material '%s' has no shader.", name != nullptr ? name : "",
                            GetName());
        return -1;
    }
    ShaderKit::SubShader* sub = shader->GetRuntimeShader() != nullptr ? shader->GetRuntimeShader()->GetActiveSubShader() : nullptr;
    if (sub == nullptr || name == nullptr)
        return -1;
    for (int i = 0; i < sub->GetPassCount(); ++i)
        if (std::strcmp(sub->GetPass(i)->m_Name.c_str(), name) == 0)
            return i;
    return -1;
}

int32_t Material::SetPass(int pass, GlobalShaderState& state, int subShader)
{
    return SetPassWithShader(pass, state, ResolveShaderOrError(), subShader);
}

int32_t Material::SetPassWithShader(int passIndex, GlobalShaderState& state, Shader* shader, int subShader,
                                    ShaderSubProgram** out, GrabPassMap* grabMap)
{
    if (shader == nullptr || shader->GetRuntimeShader() == nullptr)
        return -1;
    ShaderKit::RuntimeShader* runtime = shader->GetRuntimeShader();
    if (subShader < 0)
        subShader = runtime->m_ActiveSubShader;
    if (subShader < 0 || subShader >= runtime->GetSubShaderCount())
        return -1;
    ShaderKit::SubShader& sub = runtime->GetSubShader(subShader);
    if (passIndex < 0 || passIndex >= sub.GetPassCount())
        return -1;
    if (!IsPropertiesValid())
        BuildProperties();
    EnsureSharedData();
    if ((m_SharedMaterialData->flags & kSharedMaterialHashesDirty) != 0)
        UpdateHashes();
    // The material's keywords join the global ones for this call only (a context of its own).
    return SharedMaterialData::ApplyPass(*m_SharedMaterialData, state, shader, *sub.GetPass(passIndex), passIndex, out,
                                         grabMap);
}

// --- properties ------------------------------------------------------------------------------

bool Material::ShouldReportMissing() const
{
    Shader* shader = m_Shader.Dereference();
    return shader != nullptr && shader->IsSupported();
}

void Material::PrepareForWrite()
{
    if (!IsPropertiesValid())
        BuildProperties();
    UnshareMaterialData();
}

void Material::SetFloat(int32_t id, float value)
{
    QuarnPropertySheet::FloatMap::iterator saved = m_SavedProperties.FindFloat(id);
    if (saved != m_SavedProperties.m_Floats.end())
        saved->second = value;
    PrepareForWrite();
    m_SharedMaterialData->properties.SetFloat(id, value, 0);
    OnPropertyChanged(id);
}

void Material::SetColor(int32_t id, const Vector4f& value)
{
    QuarnPropertySheet::ColorMap::iterator saved = m_SavedProperties.FindColor(id);
    if (saved != m_SavedProperties.m_Colors.end())
        saved->second = value;
    PrepareForWrite();
    m_SharedMaterialData->properties.SetVector(id, value, 0);
    OnPropertyChanged(id);
}

void Material::SetColorIndexed(int32_t id, int component, float value)
{
    // The component comes from a script.
    if (component < 0 || component > 3)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Color component index %d is out of range (0-3)", component);
        return;
    }
    QuarnPropertySheet::ColorMap::iterator saved = m_SavedProperties.FindColor(id);
    if (saved != m_SavedProperties.m_Colors.end())
        (&saved->second.x)[component] = value;
    PrepareForWrite();
    m_SharedMaterialData->properties.SetVectorComponent(id, component, Vector4f(0, 0, 0, 0), 0, value);
    OnPropertyChanged(id);
}

void Material::SetVectorUnsaved(int32_t id, const Vector4f& value)
{
    PrepareForWrite();
    m_SharedMaterialData->properties.SetVector(id, value, 0);
    OnPropertyChanged(id);
}

void Material::SetMatrix(int32_t id, const Matrix4x4f& value)
{
    PrepareForWrite();
    m_SharedMaterialData->properties.SetMatrix(id, value.m_Data, 0);
    OnPropertyChanged(id);
}

void Material::SetFloatArray(int32_t id, const float* values, int count)
{
    PrepareForWrite();
    m_SharedMaterialData->properties.SetArray(id, kShaderPropFloat, values, count);
    OnPropertyChanged(id);
}

void Material::SetVectorArray(int32_t id, const Vector4f* values, int count)
{
    PrepareForWrite();
    m_SharedMaterialData->properties.SetArray(id, kShaderPropVector, values, count);
    OnPropertyChanged(id);
}

void Material::SetMatrixArray(int32_t id, const Matrix4x4f* values, int count)
{
    PrepareForWrite();
    m_SharedMaterialData->properties.SetArray(id, kShaderPropMatrix, values, count);
    OnPropertyChanged(id);
}

void Material::SetBuffer(int32_t id, int32_t handle)
{
    PrepareForWrite();
    m_SharedMaterialData->properties.SetBuffer(id, handle, 0);
    OnPropertyChanged(id);
}

void Material::SetTexture(int32_t id, Texture* texture)
{
    QuarnPropertySheet::TexEnvMap::iterator saved = m_SavedProperties.FindTexEnv(id);
    if (saved != m_SavedProperties.m_TexEnvs.end())
        saved->second.m_Texture = PPtr<Texture>(texture);
    PrepareForWrite();
    Shader* shader = m_Shader.Dereference();
    if (shader != nullptr && shader->GetRuntimeShader() != nullptr)
        m_SharedMaterialData->properties.SetTextureFromTexture(TexturePropertyNameSet(id), texture);
    OnPropertyChanged(id);
}

void Material::SetTextureOffsetScale(int32_t id, const float scale[2], const float offset[2])
{
    QuarnPropertySheet::TexEnvMap::iterator saved = m_SavedProperties.FindTexEnv(id);
    if (saved != m_SavedProperties.m_TexEnvs.end())
    {
        saved->second.m_Scale[0] = scale[0];
        saved->second.m_Scale[1] = scale[1];
        saved->second.m_Offset[0] = offset[0];
        saved->second.m_Offset[1] = offset[1];
    }
    PrepareForWrite();
    m_SharedMaterialData->properties.SetTextureScaleAndOffset(TexturePropertyNameSet(id), scale, offset);
    OnPropertyChanged(id);
}

void Material::SetTextureScaleOffsetComponent(int32_t id, int component, float value)
{
    if (component < 0 || component > 3)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Texture scale/offset component index %d is out of range (0-3)", component);
        return;
    }
    QuarnPropertySheet::TexEnvMap::iterator saved = m_SavedProperties.FindTexEnv(id);
    if (saved != m_SavedProperties.m_TexEnvs.end())
    {
        float* target = component < 2 ? &saved->second.m_Scale[component] : &saved->second.m_Offset[component - 2];
        *target = value;
    }
    PrepareForWrite();
    m_SharedMaterialData->properties.SetTextureScaleOrOffsetComponent(TexturePropertyNameSet(id), component, value);
    OnPropertyChanged(id);
}

float Material::GetFloat(int32_t id)
{
    if (!IsPropertiesValid())
        BuildProperties();
    if (m_SharedMaterialData != nullptr)
    {
        const int32_t index = m_SharedMaterialData->properties.FindPropertyIndex(id, kShaderPropFloat);
        if (index >= 0)
            return m_SharedMaterialData->properties.GetFloatAsSet(index);
    }
    if (ShouldReportMissing())
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Material doesn't have a float or range property '%s'", material_detail::NameOf(id));
    return 0.0f;
}

Vector4f Material::GetColor(int32_t id)
{
    if (!IsPropertiesValid())
        BuildProperties();
    if (m_SharedMaterialData != nullptr)
    {
        const int32_t index = m_SharedMaterialData->properties.FindPropertyIndex(id, kShaderPropVector);
        if (index >= 0)
            return m_SharedMaterialData->properties.GetVectorAsSet(index);
    }
    if (ShouldReportMissing())
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Material doesn't have a color property '%s'", material_detail::NameOf(id));
    return Vector4f(0, 0, 0, 0);
}

Matrix4x4f Material::GetMatrix(int32_t id)
{
    Matrix4x4f result;
    result.SetIdentity();
    if (!IsPropertiesValid())
        BuildProperties();
    if (m_SharedMaterialData != nullptr)
    {
        const int32_t offset = m_SharedMaterialData->properties.FindMatrix(id);
        if (offset >= 0)
        {
            std::memcpy(result.m_Data, m_SharedMaterialData->properties.GetFloatAt(offset), sizeof(result.m_Data));
            return result;
        }
    }
    if (ShouldReportMissing())
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Material doesn't have a matrix property '%s'", material_detail::NameOf(id));
    return result;
}

bool Material::HasProperty(int32_t id)
{
    if (!IsPropertiesValid())
        BuildProperties();
    return m_SharedMaterialData != nullptr && m_SharedMaterialData->properties.HasProperty(id);
}

Texture* Material::GetTexture(int32_t id)
{
    if (!IsPropertiesValid())
        BuildProperties();
    QuarnPropertySheet::TexEnvMap::iterator saved = m_SavedProperties.FindTexEnv(id);
    if (saved != m_SavedProperties.m_TexEnvs.end())
        return saved->second.m_Texture.Dereference();
    if (ShouldReportMissing())
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Material doesn't have a texture property '%s'", material_detail::NameOf(id));
    return nullptr;
}

Vector4f Material::GetTextureScaleAndOffset(int32_t id)
{
    if (!IsPropertiesValid())
        BuildProperties();
    if (m_SharedMaterialData != nullptr)
    {
        const ShaderPropertySheet& sheet = m_SharedMaterialData->properties;
        const int32_t offset = sheet.FindTexture(id);
        if (offset >= 0)
        {
            const TexEnv* env = sheet.GetTexEnvAt(offset);
            if (env->scaleOffsetIndex >= 0)
            {
                const int32_t index = sheet.GetKindBegin(kShaderPropVector) + env->scaleOffsetIndex;
                if (index < sheet.GetKindEnd(kShaderPropVector))
                    return sheet.GetVectorAsSet(index);
            }
        }
    }
    QuarnPropertySheet::TexEnvMap::iterator saved = m_SavedProperties.FindTexEnv(id);
    if (saved != m_SavedProperties.m_TexEnvs.end())
        return Vector4f(saved->second.m_Scale[0], saved->second.m_Scale[1], saved->second.m_Offset[0],
                        saved->second.m_Offset[1]);
    if (ShouldReportMissing())
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Material doesn't have a texture property '%s'", material_detail::NameOf(id));
    return Vector4f(1, 1, 0, 0);
}

void Material::LerpPropertiesFrom(Material& start, Material& end, float t)
{
    const ShaderPropertySheet* from = start.GetBuiltPropertySheet();
    const ShaderPropertySheet* to = end.GetBuiltPropertySheet();
    if (!IsPropertiesValid())
        BuildProperties();
    UnshareMaterialData();
    if (from == nullptr || to == nullptr)
        return;
    const float clamped = t < 0.0f ? 0.0f : (t < 1.0f ? t : 1.0f);
    m_SharedMaterialData->properties.LerpFrom(*from, *to, clamped);
    m_SharedMaterialData->flags |= kSharedMaterialHashesDirty;
}

const ShaderPropertySheet* Material::GetBuiltPropertySheet()
{
    if (!IsPropertiesValid())
        BuildProperties();
    return m_SharedMaterialData != nullptr ? &m_SharedMaterialData->properties : nullptr;
}

// --- keywords --------------------------------------------------------------------------------

const ShaderKeywordSet& Material::GetKeywordSet() const
{
    return m_SharedMaterialData != nullptr ? m_SharedMaterialData->shaderKeywordSet : material_detail::kEmptyKeywords;
}

void Material::OnKeywordsChanged()
{
    dynamic_array<const char*> names(kMemTempAlloc);
    ShaderKeywordSet::GetNames(GetKeywordSet(), names);
    ShaderKeywordSet::JoinNames(names, m_ShaderKeywords);
    UnshareMaterialData();
    m_SharedMaterialData->flags |= kSharedMaterialHashesDirty;
}

void Material::EnableKeyword(const core::string& name)
{
    const int index = ShaderKeywords::GetKeywordIndex(name.c_str(), name.size());
    UnshareMaterialData();
    ShaderKeywordSet& set = m_SharedMaterialData->shaderKeywordSet;
    if (set.IsEnabled(index) || !ShaderKeywordSet::IsValidIndex(index))
        return;
    set.Enable(index);
    OnKeywordsChanged();
}

void Material::DisableKeyword(const core::string& name)
{
    const int index = ShaderKeywords::GetKeywordIndex(name.c_str(), name.size());
    UnshareMaterialData();
    ShaderKeywordSet& set = m_SharedMaterialData->shaderKeywordSet;
    if (!set.IsEnabled(index))
        return;
    set.Disable(index);
    OnKeywordsChanged();
}

bool Material::IsKeywordEnabled(const core::string& name) const
{
    return GetKeywordSet().IsEnabled(ShaderKeywords::GetKeywordIndex(name.c_str(), name.size()));
}

void Material::GetShaderKeywords(dynamic_array<core::string>& out) const
{
    dynamic_array<const char*> names(kMemTempAlloc);
    ShaderKeywordSet::GetNames(GetKeywordSet(), names);
    out.clear();
    for (const char* n : names)
        out.push_back(core::string(n));
}

void Material::SetShaderKeywords(const dynamic_array<core::string>& names)
{
    dynamic_array<core::string> sorted(kMemTempAlloc);
    sorted = names;
    std::sort(sorted.begin(), sorted.end());
    core::string joined(kMemTempAlloc);
    for (size_t i = 0; i < sorted.size(); ++i)
    {
        if (i != 0)
            joined += " ";
        joined += sorted[i];
    }
    ShaderKeywordSet set;
    ShaderKeywordSet::FromString(joined.c_str(), joined.size(), set);
    SetKeywordSet(set);
}

void Material::SetKeywordSet(const ShaderKeywordSet& set)
{
    if (GetKeywordSet() == set)
        return;
    UnshareMaterialData();
    m_SharedMaterialData->shaderKeywordSet = set;
    OnKeywordsChanged();
}

void Material::SetEnableInstancingVariants(bool enable)
{
    m_EnableInstancingVariants = enable;
    UnshareMaterialData();
    if (enable)
        m_SharedMaterialData->flags |= kSharedMaterialInstancing;
    else
        m_SharedMaterialData->flags &= uint8_t(~kSharedMaterialInstancing);
}

// --- other -----------------------------------------------------------------------------------

uint32_t Material::ComputeContentHash() const
{
    uint32_t crc = CRC32Begin();
    const int32_t shaderID = m_Shader.GetInstanceID();
    crc = CRC32Update(crc, &shaderID, 4);
    const ShaderKeywordSet& keywords = GetKeywordSet();
    crc = CRC32Update(crc, keywords.m_Bits, sizeof(keywords.m_Bits));
    for (const QuarnPropertySheet::TexEnvMap::value_type& e : m_SavedProperties.m_TexEnvs)
    {
        const int32_t texture = e.second.m_Texture.GetInstanceID();
        crc = CRC32Update(crc, &e.first, 4);
        crc = CRC32Update(crc, e.second.m_Scale, 8);
        crc = CRC32Update(crc, e.second.m_Offset, 8);
        crc = CRC32Update(crc, &texture, 4);
    }
    for (const QuarnPropertySheet::FloatMap::value_type& e : m_SavedProperties.m_Floats)
    {
        crc = CRC32Update(crc, &e.first, 4);
        crc = CRC32Update(crc, &e.second, 4);
    }
    for (const QuarnPropertySheet::ColorMap::value_type& e : m_SavedProperties.m_Colors)
    {
        crc = CRC32Update(crc, &e.first, 4);
        crc = CRC32Update(crc, &e.second, 16);
    }
    return CRC32End(crc);
}

void Material::MarkDependencies(dynamic_array<int32_t>& reachable) const
{
    if (m_Shader.GetInstanceID() != 0)
        reachable.push_back(m_Shader.GetInstanceID());
    for (const QuarnPropertySheet::TexEnvMap::value_type& e : m_SavedProperties.m_TexEnvs)
        if (e.second.m_Texture.GetInstanceID() != 0)
            reachable.push_back(e.second.m_Texture.GetInstanceID());
}

namespace material_detail
{
// A destroyed shader and the error shader as its destruction found it.
struct DestroyedShader
{
    Shader* shader;
    Shader* error;
};
bool g_Batching = false;
std::vector<DestroyedShader> g_Batched;
size_t g_MendingWalks = 0;
} // namespace material_detail

namespace material_detail
{
void MendMaterialsOfDestroyedShaders(const DestroyedShader* shaders, size_t count)
{
    ++g_MendingWalks;
    ObjectArray materials(kMemTempAlloc);
    FindObjectsOfType(TypeOf<Material>(), materials, false);
    for (Object* o : materials)
    {
        Material* m = static_cast<Material*>(o);
        // In the order the shaders went, as each destruction on its own would have done.
        for (size_t i = 0; i < count; ++i)
        {
            if (m->GetSharedMaterialData() == nullptr || m->GetSharedMaterialData()->shader != shaders[i].shader)
                continue;
            m->UnshareMaterialData();
            // Unshared, the data is this material's alone.
            const_cast<SharedMaterialData*>(m->GetSharedMaterialData())->shader =
                shaders[i].error == shaders[i].shader ? nullptr : shaders[i].error;
        }
    }
}
} // namespace material_detail

void Material::OnShaderDestroyed(Shader* shader)
{
    // Destruction runs under the object lock: no load here.
    const material_detail::DestroyedShader destroyed = {shader, GetLoadedErrorShader()};
    if (material_detail::g_Batching)
        material_detail::g_Batched.push_back(destroyed);
    else
        material_detail::MendMaterialsOfDestroyedShaders(&destroyed, 1);
}

ShaderDestructionBatch::ShaderDestructionBatch()
{
    material_detail::g_Batching = true;
}

ShaderDestructionBatch::~ShaderDestructionBatch()
{
    material_detail::g_Batching = false;
    std::vector<material_detail::DestroyedShader> batched;
    batched.swap(material_detail::g_Batched);
    if (!batched.empty())
        material_detail::MendMaterialsOfDestroyedShaders(batched.data(), batched.size());
}

size_t GetMaterialMendingWalks()
{
    return material_detail::g_MendingWalks;
}

void Material::CleanupClass()
{
    material_detail::g_DefaultMaterial = nullptr;
    material_detail::g_StencilWriteMaterial = nullptr;
    material_detail::g_MissingMaterial = nullptr;
}

Material* GetDefaultMaterial()
{
    if (material_detail::g_DefaultMaterial == nullptr)
        material_detail::g_DefaultMaterial = material_detail::MakeCachedMaterial("Standard");
    return material_detail::g_DefaultMaterial;
}

Material* GetStencilWriteMaterial()
{
    if (material_detail::g_StencilWriteMaterial == nullptr)
        material_detail::g_StencilWriteMaterial = material_detail::MakeCachedMaterial("Hidden/Internal-StencilWrite");
    return material_detail::g_StencilWriteMaterial;
}

Material* GetMissingMaterial()
{
    if (material_detail::g_MissingMaterial == nullptr)
        material_detail::g_MissingMaterial = material_detail::MakeCachedMaterial(nullptr);
    return material_detail::g_MissingMaterial;
}

// --- serialized form -------------------------------------------------------------------------

template <class TransferFunction>
void Material::TransferImpl(TransferFunction& transfer)
{
    namespace d = material_detail;
    NamedObject::Transfer(transfer);
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(m_Shader, "m_Shader");
        m_SavedProperties.Transfer(transfer);
        return;
    }
    else
    {
        transfer.SetVersion(6);
        if constexpr (d::kIsWrite<TransferFunction>)
        {
            // Written materials carry the shader's defaults they lack (a shader that is not
            // loaded has no run-time form: it is not loaded for this).
            Object* loaded = FindObjectInInstanceIDMap(m_Shader.GetInstanceID());
            Shader* shader = loaded != nullptr && loaded->Is<Shader>() ? static_cast<Shader*>(loaded) : nullptr;
            if (!IsPropertiesValid() && shader != nullptr && shader->GetRuntimeShader() != nullptr &&
                shader->GetRuntimeShader()->GetDefaultProperties() != nullptr)
                m_SavedProperties.GatherDefaults(*shader->GetRuntimeShader()->GetDefaultProperties());
        }
        transfer.Transfer(m_Shader, "m_Shader");
        transfer.Transfer(m_ShaderKeywords, "m_ShaderKeywords");
        transfer.Align();
        transfer.Transfer(m_LightmapFlags, "m_LightmapFlags");
        transfer.Transfer(m_EnableInstancingVariants, "m_EnableInstancingVariants");
        transfer.Transfer(m_DoubleSidedGI, "m_DoubleSidedGI");
        transfer.Align();
        transfer.Transfer(m_CustomRenderQueue, "m_CustomRenderQueue");

        SerializedStoredMap<SerializedStringPair> tags;
        dynamic_array<core::string> passes(kMemTempAlloc);
        if (!transfer.IsReading() && m_SharedMaterialData != nullptr)
        {
            for (const std::pair<ShaderTagID, ShaderTagID>& e : m_SharedMaterialData->stringTagMap)
            {
                SerializedStringPair pair;
                pair.first = GetShaderTagName(e.first);
                pair.second = GetShaderTagName(e.second);
                tags.push_back(pair);
            }
            std::stable_sort(tags.begin(), tags.end(), [](const SerializedStringPair& a, const SerializedStringPair& b) {
                return std::strcmp(a.first.c_str(), b.first.c_str()) < 0;
            });
            for (ShaderTagID id : m_SharedMaterialData->disabledShaderPasses)
                passes.push_back(GetShaderTagName(id));
        }
        transfer.Transfer(tags, "stringTagMap");
        transfer.Transfer(passes, "disabledShaderPasses");
        transfer.Align();
        if (transfer.IsReading())
        {
            EnsureSharedData();
            UnshareMaterialData();
            dynamic_array<std::pair<ShaderTagID, ShaderTagID>>& map = m_SharedMaterialData->stringTagMap;
            map.clear();
            for (const SerializedStringPair& pair : tags)
            {
                const ShaderTagID key = GetShaderTagID(pair.first);
                const ShaderTagID value = GetShaderTagID(pair.second);
                bool replaced = false;
                for (std::pair<ShaderTagID, ShaderTagID>& e : map)
                    if (e.first == key)
                    {
                        e.second = value;
                        replaced = true;
                    }
                if (!replaced)
                    map.push_back(std::make_pair(key, value));
            }
            d::SortTagMap(map);
            dynamic_array<ShaderTagID>& disabled = m_SharedMaterialData->disabledShaderPasses;
            disabled.clear();
            for (const core::string& name : passes)
                disabled.push_back(GetShaderTagID(name));
        }
        transfer.Transfer(m_SavedProperties, "m_SavedProperties");
    }
}

void Material::Transfer(BinaryWriteTransfer& transfer)
{
    TransferImpl(transfer);
}
void Material::Transfer(BinaryReadTransfer& transfer)
{
    TransferImpl(transfer);
}
void Material::Transfer(PPtrRemapTransfer& transfer)
{
    TransferImpl(transfer);
}
void Material::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferImpl(transfer);
}
void Material::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferImpl(transfer);
}
void Material::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferImpl(transfer);
}

// --- registration ----------------------------------------------------------------------------

void RegisterMaterialClass()
{
    namespace d = material_detail;
    ClassImplementation material;
    material.factory = d::ProduceMaterial;
    material.size = int32_t(sizeof(Material));
    SetClassImplementation(TypeStorage::Material, material);
    SetShaderDestroyedCallback(&Material::OnShaderDestroyed);
    RendererMaterialHooks& hooks = GetRendererMaterialHooks();
    hooks.acquireSharedMaterialData = &d::AcquireForRenderer;
    hooks.acquireSharedMaterialDataIfReady = &d::AcquireForRendererIfReady;
    hooks.acquireDefaultMaterialData = &d::AcquireDefaultData;
    hooks.releaseSharedMaterialData = &d::ReleaseData;
    hooks.addSharedMaterialReferences = &d::AddDataReferences;
    hooks.releaseSharedMaterialReferences = &d::ReleaseDataReferences;
    GetRendererServices().getInstanceForRenderer = &d::InstanceForRenderer;
}
