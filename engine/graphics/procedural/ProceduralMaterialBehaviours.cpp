// ProceduralMaterial's run-time behaviours: binding, cloning, queueing for linking and
// generation, returning worker records, animation, inputs and the rebuild of every material.
#include <cmath>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/procedural/ProceduralMaterial.h"
#include "engine/graphics/procedural/ProceduralTexture.h"
#include "engine/graphics/procedural/SubstanceArchive.h"
#include "engine/graphics/procedural/SubstanceSystem.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/object/ClassTypes.h"
#include "engine/player/PlayerLoop.h"
#include "engine/scripting/ScriptingException.h"

namespace proceduralbehaviours_detail
{
template <class T>
T* Resolve(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* o = PPtrDereference(instanceID);
    return o != nullptr && o->Is<T>() ? static_cast<T*>(o) : nullptr;
}

bool Playing()
{
    return IsWorldPlayingThisFrame();
}

bool IsFusedName(const core::string& name)
{
    return name == "$outputsize" || name == "$randomseed";
}

void SetApplyAlways(dynamic_array<SubstanceInput>& inputs)
{
    for (SubstanceInput& input : inputs)
        input.flags |= kSubstanceInputApplyAlways;
}

void PostLoadBehaviour(ProceduralMaterial& m)
{
    ProceduralMaterialData& data = m.GetData();
    data.materialID = m.GetInstanceID();
    m.BindTextures();
    data.m_Flags |= kProceduralFlagRebuildAll;
    m.FixAlphaSourceIdentifiers();
    const int32_t b = data.m_LoadingBehavior;
    SubstanceSystem* system = GetSubstanceSystem();
    if (system != nullptr && b != 0 && b != 2 && b != 3 && b != 5 && (data.m_Flags & kProceduralFlagBroken) == 0)
        system->QueueSubstance(m, false);
    if (system != nullptr && (data.m_Flags & kProceduralFlagAnimated) != 0)
        system->RegisterAnimated(data.materialID);
}

void CleanupBehaviour(ProceduralMaterial& m)
{
    m.ReleaseLinkedData();
    SubstanceSystem* system = GetSubstanceSystem();
    if (system != nullptr && (m.GetData().m_Flags & kProceduralFlagAnimated) != 0)
        system->UnregisterAnimated(m.GetInstanceID());
}

void QueueHook(ProceduralMaterial& m, bool release)
{
    if (SubstanceSystem* system = GetSubstanceSystem())
        system->QueueSubstance(m, release);
}

void UpdateAnimationHook(ProceduralMaterial& m, float time)
{
    m.UpdateAnimation(time);
}

void DestroyRecord(ProceduralMaterialData* record)
{
    if (record == nullptr)
        return;
    record->ReleaseReferences();
    QUARN_DELETE(record, kMemSubstance);
}

void ReleaseTextureInputsHook(ProceduralMaterial& m)
{
    for (SubstanceTextureInput& slot : m.GetData().textureInputs)
    {
        if (slot.pixels != nullptr)
            QUARN_DELETE(slot.pixels, kMemSubstance);
        slot.pixels = nullptr;
        slot.FreeBuffer();
    }
}

bool GenerateHook(ProceduralMaterialData& record)
{
    SubstanceSystem* system = GetSubstanceSystem();
    return system != nullptr && record.Generate(system->GetJobOutputs());
}

Material* InstantiateProcedural(Material& source)
{
    if (!source.Is<ProceduralMaterial>())
        return nullptr;
    return ProceduralMaterial::Clone(static_cast<ProceduralMaterial&>(source));
}

void RebuildAllHook(bool unload, bool upload)
{
    ProceduralMaterial::RebuildAll(unload, upload);
}
} // namespace proceduralbehaviours_detail

void InstallProceduralMaterialBehaviours()
{
    namespace d = proceduralbehaviours_detail;
    ProceduralMaterialHooks& h = GetProceduralMaterialHooks();
    h.returnData = &ProceduralMaterial::ReturnData;
    h.updateAnimation = &d::UpdateAnimationHook;
    h.queueSubstance = &d::QueueHook;
    h.releaseTextureInputs = &d::ReleaseTextureInputsHook;
    h.packSubstances = &PackSubstances;
    h.generate = &d::GenerateHook;
    h.destroyData = &d::DestroyRecord;
    h.applyTextureInput = &ApplyTextureInput;
    h.postLoad = &d::PostLoadBehaviour;
    h.cleanupBeforeDestroy = &d::CleanupBehaviour;
    SetProceduralMaterialInstantiate(&d::InstantiateProcedural);
    TextureModuleServices services = GetTextureModuleServices();
    services.rebuildProceduralMaterials = &d::RebuildAllHook;
    SetTextureModuleServices(services);
}

// --- records -----------------------------------------------------------------------------

ProceduralMaterialData* ProceduralMaterialData::CopyForWorker() const
{
    ProceduralMaterialData* copy = QUARN_NEW(ProceduralMaterialData, kMemSubstance)(*this);
    if (copy->package != nullptr)
        copy->package->AddReference();
    if (copy->linkedData != nullptr)
        copy->linkedData->AddReference();
    return copy;
}

void ProceduralMaterialData::ReleaseReferences()
{
    if (linkedData != nullptr)
        linkedData->Release();
    linkedData = nullptr;
    if (package != nullptr)
        package->Release();
    package = nullptr;
}

// --- binding -----------------------------------------------------------------------------

void ProceduralMaterial::BindTextures()
{
    namespace d = proceduralbehaviours_detail;
    if (m_Textures.empty())
    {
        m_Data.m_Flags |= kProceduralFlagBroken;
        return;
    }
    SubstanceArchive* archive = d::Resolve<SubstanceArchive>(m_SubstancePackage.GetInstanceID());
    if (archive == nullptr)
    {
        m_SubstancePackage = PPtr<SubstanceArchive>();
        if (m_Data.m_LoadingBehavior != 3)
        {
            m_Data.m_Flags |= kProceduralFlagBroken;
            return;
        }
    }
    SubstancePackage* package = archive != nullptr ? archive->GetPackage() : nullptr;
    if (package != nullptr)
        package->AddReference();
    if (m_Data.package != nullptr)
        m_Data.package->Release();
    m_Data.package = package;

    size_t slot = 0;
    for (SubstanceInput& input : m_Data.m_Inputs)
    {
        if (input.internalType != kSubstanceKitInputImage)
            continue;
        Texture2D* texture = d::Resolve<Texture2D>(input.value.texture.GetInstanceID());
        if (texture == nullptr)
            input.value.texture = PPtr<Texture2D>();
        if (slot >= m_Data.textureInputs.size())
            m_Data.textureInputs.push_back(SubstanceTextureInput());
        m_Data.textureInputs[slot].textureID = texture != nullptr ? texture->GetInstanceID() : 0;
        ++slot;
    }

    m_Data.textures.resize_initialized(m_Textures.size(), ProceduralTextureDesc());
    for (size_t i = 0; i < m_Textures.size(); ++i)
    {
        ProceduralTexture* texture = d::Resolve<ProceduralTexture>(m_Textures[i].GetInstanceID());
        if (texture == nullptr)
        {
            m_Textures[i] = PPtr<ProceduralTexture>();
            ProceduralTexture::ClearDesc(m_Data.textures[i]);
            m_Data.m_Flags |= kProceduralFlagBroken;
            return;
        }
        texture->FillDesc(m_Data.textures[i]);
        if (d::Resolve<ProceduralMaterial>(texture->GetOwningMaterial()) == nullptr)
            texture->SetOwningMaterial(GetInstanceID());
    }
}

void ProceduralMaterial::FixAlphaSourceIdentifiers()
{
    for (ProceduralTextureDesc& desc : m_Data.textures)
    {
        if (desc.alphaSource == 0 || (desc.alphaSourceUID >> 32) != 0)
            continue;
        for (const ProceduralTextureDesc& other : m_Data.textures)
            if (other.type == desc.alphaSource)
            {
                desc.alphaSourceUID = (uint64_t(PackageIdentifier(other)) << 32) | (desc.alphaSourceUID & 0xFFFFFFFFull);
                break;
            }
    }
}

void ProceduralMaterial::ReleaseLinkedData()
{
    SubstanceSystem* system = GetSubstanceSystem();
    if (m_Data.linkedData != nullptr && system != nullptr)
        system->ForgetHandleUser(m_Data.linkedData->handle, GetInstanceID());
    m_Data.ReleaseReferences();
    proceduralbehaviours_detail::SetApplyAlways(m_Data.m_Inputs);
    m_Data.m_Flags |= kProceduralFlagRebuildAll;
}

// --- clones ------------------------------------------------------------------------------

ProceduralMaterial* ProceduralMaterial::Clone(ProceduralMaterial& source)
{
    Object* produced = Object::Produce(&TypeStorage::ProceduralMaterial, 0, kMemBaseObject, kCreateObjectDefault);
    if (produced == nullptr)
        return nullptr;
    ProceduralMaterial* clone = static_cast<ProceduralMaterial*>(produced);
    clone->Reset();
    // Without textures yet, the post-load neither queues the copy nor lists it as animated: a
    // renderer's copy does not follow the game clock.
    clone->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    clone->m_Data.materialID = clone->GetInstanceID();
    clone->m_Data.m_Flags = (source.m_Data.m_Flags & ~uint32_t(kProceduralFlagSharedTextures | kProceduralFlagFusedLinkInputs |
                                                                  kProceduralFlagBlobInPackage)) |
                            kProceduralFlagSharedTextures | kProceduralFlagBlobInPackage;
    clone->m_SubstancePackage = source.m_SubstancePackage;
    clone->m_Data.m_PrototypeName = source.m_Data.m_PrototypeName;
    clone->m_Width = source.m_Width;
    clone->m_Height = source.m_Height;
    clone->m_GenerateMipmaps = source.m_GenerateMipmaps;
    clone->m_Textures = source.m_Textures;
    clone->m_AnimationUpdateRate = source.m_AnimationUpdateRate;
    clone->m_Data.m_Inputs = source.m_Data.m_Inputs;
    clone->m_Data.m_LoadingBehavior = source.m_Data.m_LoadingBehavior;
    clone->m_Data.m_Hash = source.m_Data.m_Hash;
    if (source.m_Data.package != nullptr)
        source.m_Data.package->AddReference();
    if (clone->m_Data.package != nullptr)
        clone->m_Data.package->Release();
    clone->m_Data.package = source.m_Data.package;
    clone->SetName(source.GetName());
    clone->m_Shader = source.m_Shader;
    clone->m_SavedProperties.CopyFrom(source.m_SavedProperties);
    clone->CopySettingsFromOther(source);
    if ((source.m_Data.m_Flags & kProceduralFlagFrozen) == 0)
        clone->BindTextures();
    return clone;
}

void ProceduralMaterial::CloneTextures(bool rename)
{
    namespace d = proceduralbehaviours_detail;
    m_Data.m_Flags &= ~uint32_t(kProceduralFlagSharedTextures);
    if (d::Playing() && m_Data.m_LoadingBehavior == 3)
        return;
    for (PPtr<ProceduralTexture>& entry : m_Textures)
    {
        ProceduralTexture* source = d::Resolve<ProceduralTexture>(entry.GetInstanceID());
        ProceduralTexture* copy = source != nullptr ? CreateTextureCopy(*source, *this) : nullptr;
        if (copy != nullptr && rename)
        {
            core::string name(source->GetName());
            name += " (Clone)";
            copy->SetName(name.c_str());
        }
        entry = PPtr<ProceduralTexture>(copy);
    }
    d::SetApplyAlways(m_Data.m_Inputs);
    m_Data.m_Flags |= kProceduralFlagRebuildAll;
    BindTextures();
    if (m_Data.m_LoadingBehavior == 0 || m_Data.m_LoadingBehavior == 5)
        m_Data.m_Flags |= kProceduralFlagGenerationRequested;
    if (SubstanceSystem* system = GetSubstanceSystem())
        system->QueueForLinking(*this);
}

ProceduralTexture* ProceduralMaterial::CreateTextureCopy(ProceduralTexture& source, ProceduralMaterial& material)
{
    Object* produced = Object::Produce(&TypeStorage::ProceduralTexture, 0, kMemBaseObject, kCreateObjectDefault);
    if (produced == nullptr)
        return nullptr;
    ProceduralTexture* copy = static_cast<ProceduralTexture*>(produced);
    copy->Reset();
    copy->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    copy->m_SubstanceMaterial = PPtr<ProceduralMaterial>(&material);
    copy->SetOwningMaterial(material.GetInstanceID());
    const int32_t uploadState = copy->GetDesc().uploadState;
    const uint32_t ownFlags = copy->GetDesc().flags;
    copy->GetDesc() = source.GetDesc();
    copy->GetDesc().textureID = copy->GetInstanceID();
    copy->GetDesc().uploadState = uploadState;
    copy->GetDesc().flags = ownFlags | kProceduralDescRebindOnGenerate;
    copy->SetRebindTextureID(int32_t(source.GetTextureID()));
    copy->SetName(source.GetName());
    copy->SetUsageMode(source.GetUsageMode());
    copy->SetStoredColorSpace(source.GetStoredColorSpace());
    copy->PostLoadThreaded();
    return copy;
}

void ProceduralMaterial::RebuildTextures()
{
    if ((m_Data.m_Flags & kProceduralFlagSharedTextures) != 0)
    {
        CloneTextures(true);
        return;
    }
    if (proceduralbehaviours_detail::Playing() && m_Data.m_LoadingBehavior == 3)
        return;
    if (SubstanceSystem* system = GetSubstanceSystem())
        system->QueueSubstance(*this, false);
}

// --- worker records back on the main thread ----------------------------------------------

ProceduralMaterial* ProceduralMaterial::ReturnData(ProceduralMaterialData* record)
{
    namespace d = proceduralbehaviours_detail;
    if (record == nullptr)
        return nullptr;
    ProceduralMaterial* material = d::Resolve<ProceduralMaterial>(record->materialID);
    if (material != nullptr)
    {
        dynamic_array<SubstanceInput> kept(material->m_Data.m_Inputs);
        ProceduralMaterialData& own = material->m_Data;
        own.ReleaseReferences();
        // The references move: the record gives them up without releasing them.
        own = *record;
        record->package = nullptr;
        record->linkedData = nullptr;
        for (size_t i = 0; i < kept.size() && i < own.m_Inputs.size(); ++i)
            own.m_Inputs[i].value = kept[i].value;
        material->RefreshDescriptions();
    }
    d::DestroyRecord(record);
    return material;
}

void ProceduralMaterial::RefreshDescriptions()
{
    for (ProceduralTextureDesc& desc : m_Data.textures)
    {
        ProceduralTexture* texture = proceduralbehaviours_detail::Resolve<ProceduralTexture>(desc.textureID);
        if (texture == nullptr)
            continue;
        ProceduralTextureDesc& target = texture->GetDesc();
        const int32_t uploadState = target.uploadState;
        const uint32_t flags = target.flags;
        target = desc;
        target.uploadState = uploadState;
        target.flags = flags;
        ProceduralTextureDesc filled;
        texture->FillDesc(filled);
        desc.valid = filled.valid;
    }
}

// --- animation and inputs ----------------------------------------------------------------

void ProceduralMaterial::UpdateAnimation(float time)
{
    if (m_AnimationUpdateRate <= 0)
        return;
    if (time < m_LastAnimationTime || time - m_LastAnimationTime > float(m_AnimationUpdateRate) / 1000.0f)
    {
        m_LastAnimationTime = time;
        const float value[4] = {time, 0, 0, 0};
        SetInput("$time", value);
        RebuildTextures();
    }
}

bool ProceduralMaterial::CheckInputsEditable() const
{
    if (proceduralbehaviours_detail::Playing() && m_Data.m_LoadingBehavior == 3)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, GetInstanceID(),
                            "ProceduralMaterial %s is in 'BakeAndDiscard' mode and its inputs cannot be set.", GetName());
        return false;
    }
    return true;
}

SubstanceInput* ProceduralMaterial::FindInput(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (SubstanceInput& input : m_Data.m_Inputs)
        if (input.name == name)
            return &input;
    for (SubstanceInput& input : m_Data.m_Inputs)
        if (input.label == name)
            return &input;
    return nullptr;
}

void ProceduralMaterial::SetInput(const char* name, const float value[4])
{
    if (!CheckInputsEditable())
        return;
    SubstanceInput* input = FindInput(name);
    if (input == nullptr || (m_Data.m_Flags & kProceduralFlagBroken) != 0)
        return;
    SubstanceValue v;
    std::memcpy(v.scalar, value, sizeof(v.scalar));
    ApplyInputValue(*input, v);
}

int32_t SubstanceInputComponentCount(int32_t internalType)
{
    switch (internalType)
    {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    case 3: return 4;
    case 4: return 1;
    case 8: return 2;
    case 9: return 3;
    case 10: return 4;
    default: return 0;
    }
}

bool SubstanceInputTypeIsInteger(int32_t internalType)
{
    return internalType == 4 || (internalType >= 8 && internalType <= 10);
}

int32_t SubstanceInputToInt(float v)
{
    // Limited as a float first: every float below 2^31 (and from -2^31 up) converts exactly.
    if (std::isnan(v))
        return 0;
    if (v < -2147483648.0f)
        return INT32_MIN;
    if (v >= 2147483648.0f)
        return INT32_MAX;
    return int32_t(v);
}

void SubstanceInput::ClampValue(const SubstanceInput& input, SubstanceValue& value)
{
    if (input.type == 7 && !input.enumValues.empty())
    {
        // Compared as doubles, which hold every int32 and every float's integer part exactly:
        // no conversion of a script's value to int (NaN matches no item).
        const double wanted = std::trunc(double(value.scalar[0]));
        for (const SubstanceEnumItem& item : input.enumValues)
            if (double(item.value) == wanted)
                return;
        value.scalar[0] = float(input.enumValues[0].value);
        return;
    }
    const int32_t n = SubstanceInputComponentCount(input.internalType);
    const bool integer = SubstanceInputTypeIsInteger(input.internalType);
    const bool clamp = (input.flags & kSubstanceInputClamp) != 0;
    for (int32_t i = 0; i < n; ++i)
    {
        float& v = value.scalar[i];
        if (integer)
        {
            // A whole number the kit's int32 holds: NaN is 0, the rest rounded and saturated.
            v = std::isnan(v) ? 0.0f : std::trunc(v + 0.5f);
            if (clamp)
                v = std::min(std::max(v, std::trunc(input.minimum)), std::trunc(input.maximum));
            v = float(SubstanceInputToInt(v));
        }
        else if (clamp)
            v = std::isnan(v) ? input.minimum : std::min(std::max(v, input.minimum), input.maximum);
    }
}

void ProceduralMaterial::ApplyInputValue(SubstanceInput& input, const SubstanceValue& given)
{
    namespace d = proceduralbehaviours_detail;
    SubstanceValue value = given;
    SubstanceInput::ClampValue(input, value);
    bool changed = true;
    if (input.type == 8)
    {
        if (input.value.texture != value.texture)
            input.value.texture = value.texture;
    }
    else
    {
        // Types without components compare as unchanged.
        const int32_t n = SubstanceInputComponentCount(input.internalType);
        changed = n != 0 && std::memcmp(input.value.scalar, value.scalar, sizeof(float) * size_t(n)) != 0;
        if (changed)
            std::memcpy(input.value.scalar, value.scalar, sizeof(float) * size_t(n));
    }
    if (changed)
    {
        input.flags |= kSubstanceInputChanged;
        if (m_Data.m_LoadingBehavior == 4 || m_Data.m_LoadingBehavior == 5)
        {
            m_Data.m_Flags |= kProceduralFlagTransient | kProceduralFlagRebuildAll;
            d::SetApplyAlways(m_Data.m_Inputs);
        }
    }
    if ((m_Data.m_Flags & kProceduralFlagFusedLinkInputs) != 0 && d::IsFusedName(input.name))
    {
        m_Data.m_Flags &= ~uint32_t(kProceduralFlagFusedLinkInputs);
        ReleaseLinkedData();
        SubstanceArchive* archive = d::Resolve<SubstanceArchive>(m_SubstancePackage.GetInstanceID());
        m_Data.package = archive != nullptr ? archive->GetPackage() : nullptr;
        if (m_Data.package != nullptr)
            m_Data.package->AddReference();
    }
}

void ProceduralMaterial::CheckNotFrozen(const char* operation) const
{
    if ((m_Data.m_Flags & kProceduralFlagFrozen) != 0)
        RaiseInvalidOperationException(
            "ProceduralMaterial %s has been frozen with FreezeAndReleaseSourceData() and %s() cannot be used anymore.",
            GetName(), operation);
}

void ProceduralMaterial::RebuildAll(bool unload, bool reload)
{
    ObjectArray materials(kMemTempAlloc);
    FindObjectsOfType(&TypeStorage::ProceduralMaterial, materials, true);
    if (materials.empty())
        return;
    SubstanceSystem* system = GetSubstanceSystem();
    if (system != nullptr)
        system->WaitForAll();
    for (Object* o : materials)
    {
        ProceduralMaterial& m = *static_cast<ProceduralMaterial*>(o);
        bool reloadThis = reload;
        if (unload)
            for (PPtr<ProceduralTexture>& entry : m.m_Textures)
            {
                ProceduralTexture* texture = proceduralbehaviours_detail::Resolve<ProceduralTexture>(entry.GetInstanceID());
                if (texture == nullptr)
                    continue;
                const int32_t state = texture->GetDesc().uploadState;
                if (state != kProceduralUploadBaked && state != kProceduralUploadGenerated)
                    reloadThis = false;
                else
                {
                    texture->GetDesc().valid = false;
                    texture->UnloadFromDevice();
                }
            }
        if (!(reloadThis && reload))
            continue;
        if (m.m_Data.m_LoadingBehavior == 3)
        {
            for (PPtr<ProceduralTexture>& entry : m.m_Textures)
                if (ProceduralTexture* texture = proceduralbehaviours_detail::Resolve<ProceduralTexture>(entry.GetInstanceID()))
                    texture->UploadToDevice();
        }
        else
        {
            proceduralbehaviours_detail::SetApplyAlways(m.m_Data.m_Inputs);
            m.m_Data.m_Flags |= kProceduralFlagRebuildAll;
            m.RebuildTextures();
        }
    }
    if (system != nullptr)
        system->WaitForAll();
}

// --- queueing on the system ---------------------------------------------------------------

ProceduralMaterialData* SubstanceSystem::MakeWorkerCopy(const ProceduralMaterial& material)
{
    ProceduralMaterialData* copy = material.GetData().CopyForWorker();
    for (ProceduralTextureDesc& desc : copy->textures)
        for (const PPtr<ProceduralTexture>& entry : material.m_Textures)
            if (entry.GetInstanceID() == desc.textureID && desc.textureID != 0)
            {
                desc.valid = proceduralbehaviours_detail::Resolve<ProceduralTexture>(desc.textureID) != nullptr;
                break;
            }
    return copy;
}

void SubstanceSystem::QueueSubstance(ProceduralMaterial& material, bool release)
{
    ProceduralMaterialData& data = material.GetData();
    if ((data.m_Flags & kProceduralFlagBroken) != 0)
        return;
    material.CheckNotFrozen("QueueSubstance");
    if (data.linkedData != nullptr && data.linkedData->handle != nullptr)
    {
        if (release)
        {
            ReleaseTextureInputs(data.linkedData->handle);
            for (uint32_t i = 0; i < m_ToWorker.size; ++i)
            {
                const SubstanceCommand& c = m_ToWorker.data[i];
                if (c.kind == kSubstanceCommandReleaseData && c.pointer != nullptr &&
                    static_cast<ProceduralMaterialData*>(c.pointer)->linkedData == data.linkedData)
                    return;
            }
            SubstanceCommand c;
            c.kind = kSubstanceCommandReleaseData;
            c.pointer = MakeWorkerCopy(material);
            PostToWorker(c);
            return;
        }
        for (uint32_t i = 0; i < m_ToWorker.size; ++i)
        {
            SubstanceCommand& c = m_ToWorker.data[i];
            ProceduralMaterialData* queued = static_cast<ProceduralMaterialData*>(c.pointer);
            if (c.kind == kSubstanceCommandGenerate && queued != nullptr && queued->materialID == material.GetInstanceID())
            {
                ProceduralMaterialData* fresh = MakeWorkerCopy(material);
                queued->ReleaseReferences();
                *queued = *fresh;
                fresh->package = nullptr;
                fresh->linkedData = nullptr;
                QUARN_DELETE(fresh, kMemSubstance);
                return;
            }
        }
        QueueGeneration(MakeWorkerCopy(material));
        return;
    }
    if (IsWorldPlayingThisFrame() && (data.m_LoadingBehavior == 0 || data.m_LoadingBehavior == 5))
        data.m_Flags |= kProceduralFlagGenerationRequested;
    QueueForLinking(material);
}

bool SubstanceSystem::QueueForLinking(ProceduralMaterial& material)
{
    const ProceduralMaterialData& data = material.GetData();
    if ((data.m_Flags & kProceduralFlagBroken) != 0 || (data.linkedData != nullptr && data.linkedData->handle != nullptr))
        return false;
    for (uint32_t i = 0; i < m_ToWorker.size; ++i)
    {
        const SubstanceCommand& c = m_ToWorker.data[i];
        if (c.kind == kSubstanceCommandAddToPackList && c.pointer != nullptr &&
            static_cast<ProceduralMaterialData*>(c.pointer)->materialID == material.GetInstanceID())
            return true;
    }
    QueueForLinking(MakeWorkerCopy(material));
    return false;
}

void SubstanceSystem::ForgetHandleUser(SubstanceHandle* handle, int32_t materialID)
{
    auto it = m_HandleUsers.find(handle);
    if (it != m_HandleUsers.end())
        it->second.erase(materialID);
}
