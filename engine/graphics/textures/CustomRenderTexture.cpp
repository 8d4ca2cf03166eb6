#include "engine/graphics/textures/CustomRenderTexture.h"

#include <algorithm>
#include <cmath>
#include "engine/core/containers/String.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/CustomRenderTextureUpdater.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"

namespace customrendertexture_detail
{
Object* ProduceCustomRenderTexture(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) CustomRenderTexture(label);
}

CustomRenderTexture* ResolveCustom(int32_t instanceID)
{
    Object* o = instanceID != 0 ? PPtrDereference(instanceID) : nullptr;
    return o != nullptr && o->IsDerivedFrom(&TypeStorage::CustomRenderTexture) ? static_cast<CustomRenderTexture*>(o)
                                                                                : nullptr;
}

bool SetContains(const dynamic_array<int32_t>& set, int32_t id)
{
    return std::binary_search(set.begin(), set.end(), id);
}

void SetInsert(dynamic_array<int32_t>& set, int32_t id)
{
    auto at = std::lower_bound(set.begin(), set.end(), id);
    if (at != set.end() && *at == id)
        return;
    set.insert(at, id);
}

void SetErase(dynamic_array<int32_t>& set, int32_t id)
{
    auto at = std::lower_bound(set.begin(), set.end(), id);
    if (at != set.end() && *at == id)
        set.erase(at);
}

int32_t HashOf(Material* material)
{
    return material != nullptr ? int32_t(material->ComputeContentHash()) : 0;
}

bool IsDefaultPass(int32_t pass, uint32_t shaderPass)
{
    return pass == -1 || uint32_t(pass) == shaderPass;
}
} // namespace customrendertexture_detail

template <class TransferFunction>
void UpdateZoneInfo::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(updateZoneCenter, "updateZoneCenter");
    transfer.Transfer(updateZoneSize, "updateZoneSize");
    transfer.Transfer(rotation, "rotation");
    transfer.Transfer(passIndex, "passIndex");
    transfer.Transfer(needSwap, "needSwap");
    transfer.Align();
}

CustomRenderTexture::CustomRenderTexture(MemLabelId label)
    : RenderTexture(label), m_Batches(label), m_UpdateZones(label), m_ZoneCenters(label), m_ZoneSizesAndRotations(label),
      m_ZonePrimitiveIDs(label), m_Dependencies(label), m_Dependents(label)
{
}

CustomRenderTexture::~CustomRenderTexture() = default;

const Type* CustomRenderTexture::GetTypeRecord() const
{
    return &TypeStorage::CustomRenderTexture;
}

const Type* CustomRenderTexture::GetTypeStatic()
{
    return &TypeStorage::CustomRenderTexture;
}

void CustomRenderTexture::CleanupBeforeDestroy()
{
    if (CustomRenderTextureUpdater* updater = GetCustomRenderTextureUpdaterPtr())
        updater->Unregister(*this);
    else
    {
        // Without a manager the links to other textures still go.
        ClearDependencies();
        ClearDependents();
    }
    RenderTexture::CleanupBeforeDestroy();
    DropSecondBuffer();
}

void CustomRenderTexture::DropSecondBuffer()
{
    if (RenderTexture* second = m_SecondBuffer.Dereference())
    {
        second->Release();
        DeleteObject(second);
    }
    m_SecondBuffer = PPtr<RenderTexture>();
}

void CustomRenderTexture::PostLoad(int mode)
{
    // Custom render textures never have a depth buffer.
    SetDepthFormat(0);
    RenderTexture::PostLoad(mode);
    // Materials name it by texture id before it is created: the id resolves from now on.
    RegisterInRegistry(GetTextureID());
    if (CustomRenderTextureUpdater* updater = GetCustomRenderTextureUpdaterPtr())
        updater->Register(*this);
}

void CustomRenderTexture::CheckConsistency()
{
    RenderTexture::CheckConsistency();
    if (CustomRenderTextureUpdater* updater = GetCustomRenderTextureUpdaterPtr())
        if (updater->IsRegistered(*this))
            updater->Schedule(*this);
    m_ZonesDirty = true;
    if (m_UpdatePeriod < 0.0f)
        m_UpdatePeriod = 0.0f;
    if (m_UpdateZoneSpace != m_CurrentUpdateZoneSpace)
    {
        ConvertZones(m_UpdateZoneSpace);
        m_CurrentUpdateZoneSpace = m_UpdateZoneSpace;
    }
}

void CustomRenderTexture::ConvertZones(int32_t toSpace)
{
    const float w = float(GetWidth()), h = float(GetHeight()), depth = float(GetVolumeDepth());
    for (UpdateZoneInfo& z : m_UpdateZones)
    {
        if (toSpace == kCustomRenderTextureZonePixel)
        {
            z.updateZoneCenter = Vector3f(z.updateZoneCenter.x * w, z.updateZoneCenter.y * h, z.updateZoneCenter.z * depth);
            z.updateZoneSize = Vector3f(z.updateZoneSize.x * w, z.updateZoneSize.y * h, z.updateZoneSize.z * depth);
        }
        else
        {
            // Sizes come from files: a zero dimension leaves the value as it is rather than dividing by 0.
            const float sx = w > 0.0f ? w : 1.0f, sy = h > 0.0f ? h : 1.0f, sz = depth > 0.0f ? depth : 1.0f;
            z.updateZoneCenter = Vector3f(z.updateZoneCenter.x / sx, z.updateZoneCenter.y / sy, z.updateZoneCenter.z / sz);
            z.updateZoneSize = Vector3f(z.updateZoneSize.x / sx, z.updateZoneSize.y / sy, z.updateZoneSize.z / sz);
        }
    }
}

// ---- settings

Material* CustomRenderTexture::GetMaterial() const
{
    return m_Material.Dereference();
}

void CustomRenderTexture::SetMaterial(Material* material)
{
    m_Material = PPtr<Material>(material);
}

Material* CustomRenderTexture::GetInitializationMaterial() const
{
    return m_InitMaterial.Dereference();
}

void CustomRenderTexture::SetInitializationMaterial(Material* material)
{
    m_InitMaterial = PPtr<Material>(material);
}

Texture* CustomRenderTexture::GetInitializationTexture() const
{
    return m_InitTexture.Dereference();
}

void CustomRenderTexture::SetInitializationTexture(Texture* texture)
{
    m_InitTexture = PPtr<Texture>(texture);
}

void CustomRenderTexture::SetInitializationMode(int32_t mode)
{
    m_InitializationMode = mode;
    if (CustomRenderTextureUpdater* updater = GetCustomRenderTextureUpdaterPtr())
        if (updater->IsRegistered(*this))
            updater->Schedule(*this);
}

void CustomRenderTexture::SetUpdateMode(int32_t mode)
{
    m_UpdateMode = mode;
    if (CustomRenderTextureUpdater* updater = GetCustomRenderTextureUpdaterPtr())
        if (updater->IsRegistered(*this))
            updater->Schedule(*this);
}

void CustomRenderTexture::SetUpdateZones(const UpdateZoneInfo* zones, int32_t count)
{
    m_UpdateZones.clear();
    for (int32_t i = 0; i < count; ++i)
        m_UpdateZones.push_back(zones[i]);
    m_ZonesDirty = true;
}

void CustomRenderTexture::ResizeUpdateZones(int32_t count)
{
    if (count < 0)
        count = 0;
    while (int32_t(m_UpdateZones.size()) > count)
        m_UpdateZones.pop_back();
    while (int32_t(m_UpdateZones.size()) < count)
        m_UpdateZones.push_back(UpdateZoneInfo());
    m_ZonesDirty = true;
}

// ---- zones

void CustomRenderTexture::AddZone(const Vector3f& center, const Vector3f& size, float rotation, float primitiveID,
                                  int32_t pass, bool needSwap)
{
    namespace d = customrendertexture_detail;
    m_ZoneCenters.push_back(Vector4f(center.x, center.y, center.z, 0.0f));
    m_ZoneSizesAndRotations.push_back(Vector4f(size.x, size.y, size.z, rotation));
    m_ZonePrimitiveIDs.push_back(primitiveID);
    if (!m_Batches.empty())
    {
        CustomRenderTextureBatch& last = m_Batches.back();
        const bool samePass = pass == last.passIndex ||
                              (d::IsDefaultPass(pass, m_ShaderPass) && d::IsDefaultPass(last.passIndex, m_ShaderPass));
        if (last.zoneCount < kMaxZonesPerBatch && !needSwap && samePass)
        {
            ++last.zoneCount;
            return;
        }
    }
    m_Batches.push_back(CustomRenderTextureBatch{pass, 1, needSwap});
}

void CustomRenderTexture::AddWrappedCopies(const UpdateZoneInfo& zone, float primitiveID, int32_t pass)
{
    const bool pixels = m_CurrentUpdateZoneSpace == kCustomRenderTextureZonePixel;
    const float w = std::max(float(GetWidth()), 1.0f), h = std::max(float(GetHeight()), 1.0f);
    const float cx = pixels ? zone.updateZoneCenter.x / w : zone.updateZoneCenter.x;
    const float cy = pixels ? zone.updateZoneCenter.y / h : zone.updateZoneCenter.y;
    const float zx = pixels ? zone.updateZoneSize.x / w : zone.updateZoneSize.x;
    const float zy = pixels ? zone.updateZoneSize.y / h : zone.updateZoneSize.y;
    const float r = 0.5f * std::sqrt(zx * zx + zy * zy);
    const float sx = pixels ? w : 1.0f, sy = pixels ? h : 1.0f;
    const bool right = cx + r > 1.0f, left = cx - r < 0.0f, top = cy + r > 1.0f, bottom = cy - r < 0.0f;
    const struct
    {
        bool when;
        float dx, dy;
    } copies[8] = {{right, -sx, 0.0f},          {left, sx, 0.0f},          {top, 0.0f, -sy},
                   {bottom, 0.0f, sy},          {right && top, -sx, -sy},  {right && bottom, -sx, sy},
                   {left && top, sx, -sy},      {left && bottom, sx, sy}};
    for (const auto& c : copies)
        if (c.when)
            AddZone(Vector3f(zone.updateZoneCenter.x + c.dx, zone.updateZoneCenter.y + c.dy, zone.updateZoneCenter.z),
                    zone.updateZoneSize, zone.rotation, primitiveID, pass, zone.needSwap);
}

void CustomRenderTexture::RebuildZoneArrays()
{
    if (!m_ZonesDirty)
        return;
    m_ZoneCenters.clear();
    m_ZoneSizesAndRotations.clear();
    m_ZonePrimitiveIDs.clear();
    m_Batches.clear();
    if (m_UpdateZones.empty())
    {
        if (m_CurrentUpdateZoneSpace == kCustomRenderTextureZonePixel)
        {
            const float w = float(GetWidth()), h = float(GetHeight()), depth = float(GetVolumeDepth());
            AddZone(Vector3f(w * 0.5f, h * 0.5f, depth * 0.5f), Vector3f(w, h, depth), 0.0f, 0.0f, -1, false);
        }
        else
            AddZone(Vector3f(0.5f, 0.5f, 0.5f), Vector3f(1.0f, 1.0f, 1.0f), 0.0f, 0.0f, -1, false);
    }
    else
    {
        for (size_t i = 0; i < m_UpdateZones.size(); ++i)
        {
            const UpdateZoneInfo& z = m_UpdateZones[i];
            AddZone(z.updateZoneCenter, z.updateZoneSize, z.rotation, float(i), z.passIndex, z.needSwap);
            if (m_WrapUpdateZones)
                AddWrappedCopies(z, float(i), z.passIndex);
        }
    }
    m_ZonesDirty = false;
}

// ---- second buffer

void CustomRenderTexture::SyncSecondBuffer()
{
    if (!m_DoubleBuffered)
    {
        DropSecondBuffer();
        return;
    }
    const uint32_t kCompared = kRTFlagMipMap | kRTFlagAutoGenerateMips | kRTFlagSRGB;
    if (RenderTexture* existing = m_SecondBuffer.Dereference())
    {
        RenderTexture& s = *existing;
        const bool same = s.GetWidth() == GetWidth() && s.GetHeight() == GetHeight() &&
                          s.GetVolumeDepth() == GetVolumeDepth() && s.GetColorFormat() == GetColorFormat() &&
                          s.GetDimension() == GetDimension() && (s.GetFlags() & kCompared) == (GetFlags() & kCompared) &&
                          s.GetDepthFormat() == GetDepthFormat();
        if (same)
            return;
        DropSecondBuffer();
    }
    RenderTexture* second =
        static_cast<RenderTexture*>(Object::Produce(&TypeStorage::RenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
    if (second == nullptr)
        return;
    second->SetHideFlags(61);
    second->Reset();
    second->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    second->SetName((core::string(GetName()) + "_2").c_str());
    second->SetColorFormat(GetColorFormat());
    second->SetWidth(GetWidth());
    second->SetHeight(GetHeight());
    second->SetVolumeDepth(GetVolumeDepth());
    second->SetSRGBReadWrite((GetFlags() & kRTFlagSRGB) != 0);
    second->SetMipMap((GetFlags() & kRTFlagMipMap) != 0);
    second->SetGenerateMips((GetFlags() & kRTFlagAutoGenerateMips) != 0);
    second->SetDepthFormat(GetDepthFormat());
    second->SetDimension(GetDimension());
    second->Create();
    m_SecondBuffer = PPtr<RenderTexture>(second);
}

// ---- dependencies

bool CustomRenderTexture::MaterialsChanged() const
{
    namespace d = customrendertexture_detail;
    Material* update = GetMaterial();
    if (update != nullptr && d::HashOf(update) != m_UpdateMaterialHash)
        return true;
    Material* init = GetInitializationMaterial();
    return m_InitSource == kCustomRenderTextureInitMaterial && init != nullptr && d::HashOf(init) != m_InitMaterialHash;
}

void CustomRenderTexture::AddDependency(CustomRenderTexture* texture)
{
    namespace d = customrendertexture_detail;
    if (texture == nullptr || texture == this)
        return;
    d::SetInsert(m_Dependencies, texture->GetInstanceID());
    d::SetInsert(texture->m_Dependents, GetInstanceID());
}

void CustomRenderTexture::AddMaterialDependencies(Material* material)
{
    namespace d = customrendertexture_detail;
    if (material == nullptr)
        return;
    const ShaderPropertySheet* sheet = material->GetBuiltPropertySheet();
    if (sheet == nullptr)
        return;
    for (int32_t i = sheet->GetKindBegin(kShaderPropTexture); i < sheet->GetKindEnd(kShaderPropTexture); ++i)
    {
        const TexEnv* env = sheet->GetTexEnvAt(int32_t(sheet->GetDescriptor(i) & kShaderPropOffsetMask));
        Texture* texture = env->textureId != 0 ? Texture::FindTextureByID(TextureID(env->textureId)) : nullptr;
        if (texture != nullptr && texture->IsDerivedFrom(&TypeStorage::CustomRenderTexture))
            AddDependency(static_cast<CustomRenderTexture*>(texture));
    }
}

void CustomRenderTexture::ClearDependencies()
{
    namespace d = customrendertexture_detail;
    for (int32_t id : m_Dependencies)
        if (CustomRenderTexture* dependency = d::ResolveCustom(id))
            d::SetErase(dependency->m_Dependents, GetInstanceID());
    m_Dependencies.clear();
}

void CustomRenderTexture::RefreshDependencies()
{
    namespace d = customrendertexture_detail;
    Material* update = GetMaterial();
    Material* init = GetInitializationMaterial();
    m_UpdateMaterialHash = d::HashOf(update);
    m_InitMaterialHash = d::HashOf(init);
    ClearDependencies();
    Texture* initTexture = GetInitializationTexture();
    if (initTexture != nullptr && initTexture->IsDerivedFrom(&TypeStorage::CustomRenderTexture))
        AddDependency(static_cast<CustomRenderTexture*>(initTexture));
    AddMaterialDependencies(update);
    AddMaterialDependencies(init);
}

void CustomRenderTexture::ClearDependents()
{
    namespace d = customrendertexture_detail;
    for (int32_t id : m_Dependents)
    {
        if (CustomRenderTexture* dependent = d::ResolveCustom(id))
        {
            // The dependent refreshes on the next pass.
            dependent->m_UpdateMaterialHash = 0;
            dependent->m_InitMaterialHash = 0;
            d::SetErase(dependent->m_Dependencies, GetInstanceID());
        }
    }
    m_Dependents.clear();
}

void CustomRenderTexture::CollectDependencies(dynamic_array<int32_t>& out) const
{
    namespace d = customrendertexture_detail;
    out.clear();
    dynamic_array<int32_t> pending(kMemTempAlloc);
    for (int32_t id : m_Dependencies)
        pending.push_back(id);
    while (!pending.empty())
    {
        const int32_t id = pending.back();
        pending.pop_back();
        if (d::SetContains(out, id))
            continue;
        d::SetInsert(out, id);
        if (CustomRenderTexture* next = d::ResolveCustom(id))
            for (int32_t further : next->m_Dependencies)
                if (!d::SetContains(out, further))
                    pending.push_back(further);
    }
}

bool CustomRenderTexture::DependsOn(int32_t instanceID) const
{
    dynamic_array<int32_t> all(kMemTempAlloc);
    CollectDependencies(all);
    return customrendertexture_detail::SetContains(all, instanceID);
}

// ---- stored form

template <class TransferFunction>
void CustomRenderTexture::TransferFields(TransferFunction& transfer)
{
    RenderTexture::Transfer(transfer);
    transfer.Transfer(m_Material, "m_Material");
    transfer.Transfer(m_InitSource, "m_InitSource");
    transfer.Transfer(m_InitMaterial, "m_InitMaterial");
    transfer.Transfer(m_InitColor, "m_InitColor");
    transfer.Transfer(m_InitTexture, "m_InitTexture");
    transfer.Transfer(m_UpdateMode, "m_UpdateMode");
    transfer.Transfer(m_InitializationMode, "m_InitializationMode");
    transfer.Transfer(m_UpdateZoneSpace, "m_UpdateZoneSpace");
    transfer.Transfer(m_CurrentUpdateZoneSpace, "m_CurrentUpdateZoneSpace");
    transfer.Transfer(m_UpdateZones, "m_UpdateZones");
    transfer.Align();
    transfer.Transfer(m_UpdatePeriod, "m_UpdatePeriod");
    transfer.Align();
    transfer.Transfer(m_ShaderPass, "m_ShaderPass");
    transfer.Transfer(m_CubemapFaceMask, "m_CubemapFaceMask");
    transfer.Transfer(m_DoubleBuffered, "m_DoubleBuffered");
    transfer.Align();
    transfer.Transfer(m_WrapUpdateZones, "m_WrapUpdateZones");
    transfer.Align();
    if (transfer.IsReading())
        m_ZonesDirty = true;
}

void CustomRenderTexture::Transfer(BinaryWriteTransfer& transfer)
{
    TransferFields(transfer);
}
void CustomRenderTexture::Transfer(BinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void CustomRenderTexture::Transfer(PPtrRemapTransfer& transfer)
{
    RenderTexture::Transfer(transfer);
    transfer.Transfer(m_Material, "m_Material");
    transfer.Transfer(m_InitMaterial, "m_InitMaterial");
    transfer.Transfer(m_InitTexture, "m_InitTexture");
}
void CustomRenderTexture::Transfer(TypeTreeBuildTransfer& transfer)
{
    TransferFields(transfer);
}
void CustomRenderTexture::Transfer(SwappedBinaryReadTransfer& transfer)
{
    TransferFields(transfer);
}
void CustomRenderTexture::Transfer(TypeTreeReadTransfer& transfer)
{
    TransferFields(transfer);
}

void CustomRenderTexture::RegisterClass()
{
    ClassImplementation impl;
    impl.factory = customrendertexture_detail::ProduceCustomRenderTexture;
    impl.size = int32_t(sizeof(CustomRenderTexture));
    SetClassImplementation(TypeStorage::CustomRenderTexture, impl);
}
