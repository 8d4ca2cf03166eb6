#include "engine/lighting/LightProbeProxyVolume.h"

#include <cmath>
#include <limits>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/Texture3D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/lighting/LightProbeProxyVolumeManager.h"
#include "engine/lighting/LightProbes.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"

namespace lightprobeproxyvolume_detail
{
Object* ProduceLightProbeProxyVolume(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) LightProbeProxyVolume(label);
}

const float kInf = std::numeric_limits<float>::infinity();
const float kMinRendererExtent = 1.1920929e-7f;

bool AllInfinite(const Vector3f& v)
{
    return v.x == kInf && v.y == kInf && v.z == kInf;
}

// Depth-first over the hierarchy from `root`, skipping inactive game objects with their
// children; `visit` gets each proxy-volume renderer (light probe usage 2) and answers false to stop.
template <typename Visit>
bool WalkRenderers(Transform* root, Visit& visit)
{
    if (root == nullptr)
        return true;
    GameObject* go = root->GetGameObjectPtr();
    if (go == nullptr || !go->IsActive())
        return true;
    for (int i = 0; i < go->GetComponentCount(); ++i)
    {
        Component* c = go->GetComponentPtrAtIndex(i);
        if (c == nullptr || !c->IsDerivedFrom(TypeOf<Quarn::Renderer>()))
            continue;
        Quarn::Renderer* renderer = static_cast<Quarn::Renderer*>(c);
        if (renderer->GetLightProbeUsage() != 2)
            continue;
        if (!visit(*renderer))
            return false;
    }
    const Transform::TransformList& children = root->GetChildren();
    for (size_t i = 0; i < children.size(); ++i)
        if (!WalkRenderers(children[i], visit))
            return false;
    return true;
}

float SquaredLength(const Vector3f& v)
{
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

void AddTransformedCorners(MinMaxAABB& box, const AABB& local, const Matrix4x4f& m)
{
    for (int k = 0; k < 8; ++k)
    {
        const Vector3f corner(local.center.x + ((k & 1) ? local.extent.x : -local.extent.x),
                              local.center.y + ((k & 2) ? local.extent.y : -local.extent.y),
                              local.center.z + ((k & 4) ? local.extent.z : -local.extent.z));
        box.Encapsulate(m.MultiplyPoint3(corner));
    }
}

bool Unset(const MinMaxAABB& box)
{
    return AllInfinite(box.min) || AllInfinite(-box.max);
}

uint32_t ClampResolution(uint32_t v)
{
    return v == 0 ? 1u : (v > 32u ? 32u : v);
}
} // namespace lightprobeproxyvolume_detail

uint32_t ComputeAutomaticProbeCount(float size, float probesPerUnit)
{
    float d = probesPerUnit;
    if (!(d > 0.01f))
        d = 0.01f;
    if (d > 1.0f)
        d = 1.0f;
    const float value = size * d + 0.5f;
    // Truncation; negative (and NaN) give 0, values past the range saturate.
    uint32_t n = 0;
    if (value >= 4294967295.0f)
        n = 0xFFFFFFFFu;
    else if (value > 0.0f)
        n = uint32_t(value);
    if (n == 0)
        return 1;
    uint64_t u = 1;
    while (u < n)
        u <<= 1;
    const uint64_t h = u / 2;
    const uint64_t count = (n - h < u - n) ? h : u;
    return count < 2 ? 1u : uint32_t(count > 0xFFFFFFFFu ? 0xFFFFFFFFu : count);
}

LightProbeProxyVolume::LightProbeProxyVolume(MemLabelId label) : Behaviour(label)
{
    const float inf = lightprobeproxyvolume_detail::kInf;
    m_BoundingBoxSize = Vector3f(inf, inf, inf);
}

LightProbeProxyVolume::~LightProbeProxyVolume() = default;

const Type* LightProbeProxyVolume::GetTypeRecord() const
{
    return &TypeStorage::LightProbeProxyVolume;
}
const Type* LightProbeProxyVolume::GetTypeStatic()
{
    return &TypeStorage::LightProbeProxyVolume;
}

void LightProbeProxyVolume::DestroyTextures()
{
    for (int32_t& id : m_Textures)
    {
        Object* o = PPtrDereference(id);
        id = 0;
        if (o != nullptr)
            DestroyObjectImmediate(o);
    }
}

void LightProbeProxyVolume::CleanupBeforeDestroy()
{
    DestroyTextures();
    Behaviour::CleanupBeforeDestroy();
}

void LightProbeProxyVolume::Reset()
{
    Behaviour::Reset();
    const float inf = lightprobeproxyvolume_detail::kInf;
    m_BoundingBoxMode = 0;
    m_ResolutionMode = 0;
    m_RefreshMode = 0;
    m_ResolutionX = m_ResolutionY = m_ResolutionZ = 2;
    m_ResolutionProbesPerUnit = 0.25f;
    m_BoundingBoxSize = Vector3f(inf, inf, inf);
    m_BoundingBoxOrigin = Vector3f(0.0f, 0.0f, 0.0f);
    m_ProbePositionMode = 0;
    m_NeedsRefresh = true;
}

void LightProbeProxyVolume::CheckConsistency()
{
    namespace d = lightprobeproxyvolume_detail;
    Behaviour::CheckConsistency();
    m_ResolutionX = d::ClampResolution(m_ResolutionX);
    m_ResolutionY = d::ClampResolution(m_ResolutionY);
    m_ResolutionZ = d::ClampResolution(m_ResolutionZ);
    if (!(m_ResolutionProbesPerUnit > 0.01f))
        m_ResolutionProbesPerUnit = 0.01f;
    if (m_ResolutionProbesPerUnit > 1.0f)
        m_ResolutionProbesPerUnit = 1.0f;
    InitCustomBoundingBox();
}

void LightProbeProxyVolume::SetCustomResolution(uint32_t x, uint32_t y, uint32_t z)
{
    m_ResolutionX = x;
    m_ResolutionY = y;
    m_ResolutionZ = z;
}

MinMaxAABB LightProbeProxyVolume::CalculateLocalBoundsOfRenderers(const Matrix4x4f& worldToLocal) const
{
    namespace d = lightprobeproxyvolume_detail;
    MinMaxAABB box;
    auto visit = [&box, &worldToLocal](Quarn::Renderer& renderer) {
        const AABB local = renderer.GetLocalAABB();
        if (d::SquaredLength(local.extent) <= d::kMinRendererExtent)
            return true;
        Matrix4x4f m;
        MultiplyMatrices4x4(worldToLocal, renderer.GetWorldMatrix(), m);
        d::AddTransformedCorners(box, local, m);
        return true;
    };
    GameObject* go = GetGameObjectPtr();
    if (go != nullptr)
        d::WalkRenderers(go->QueryTransform(), visit);
    if (d::Unset(box))
    {
        box.Encapsulate(Vector3f(-0.5f, -0.5f, -0.5f));
        box.Encapsulate(Vector3f(0.5f, 0.5f, 0.5f));
    }
    return box;
}

MinMaxAABB LightProbeProxyVolume::CalculateWorldBoundsOfRenderers() const
{
    namespace d = lightprobeproxyvolume_detail;
    MinMaxAABB box;
    auto visit = [&box](Quarn::Renderer& renderer) {
        const AABB world = renderer.GetWorldAABB();
        if (d::SquaredLength(world.extent) <= d::kMinRendererExtent)
            return true;
        box.Encapsulate(world.GetMin());
        box.Encapsulate(world.GetMax());
        return true;
    };
    GameObject* go = GetGameObjectPtr();
    Transform* t = go != nullptr ? go->QueryTransform() : nullptr;
    if (t != nullptr)
        d::WalkRenderers(t, visit);
    if (d::Unset(box))
    {
        const Vector3f p = t != nullptr ? t->GetPosition() : Vector3f(0, 0, 0);
        box.Encapsulate(p - Vector3f(0.5f, 0.5f, 0.5f));
        box.Encapsulate(p + Vector3f(0.5f, 0.5f, 0.5f));
    }
    return box;
}

int32_t LightProbeProxyVolume::FindProbeHintInHierarchy() const
{
    namespace d = lightprobeproxyvolume_detail;
    int32_t hint = -1;
    auto visit = [&hint](Quarn::Renderer& renderer) {
        hint = renderer.GetRendererData().lightProbeTetrahedronCache;
        return false;
    };
    GameObject* go = GetGameObjectPtr();
    if (go != nullptr)
        d::WalkRenderers(go->QueryTransform(), visit);
    return hint;
}

void LightProbeProxyVolume::InitCustomBoundingBox()
{
    if (m_BoundingBoxMode != kBoxCustom || !lightprobeproxyvolume_detail::AllInfinite(m_BoundingBoxSize))
        return;
    Matrix4x4f worldToLocal;
    worldToLocal.SetIdentity();
    if (GameObject* go = GetGameObjectPtr())
        if (Transform* t = go->QueryTransform())
            worldToLocal = t->GetWorldToLocalMatrix();
    const MinMaxAABB box = CalculateLocalBoundsOfRenderers(worldToLocal);
    m_BoundingBoxSize = box.max - box.min;
    m_BoundingBoxOrigin = (box.max + box.min) * 0.5f;
}

bool LightProbeProxyVolume::GetVolumeToWorldMatrix(Matrix4x4f& out) const
{
    out.SetIdentity();
    if (m_BoundingBoxMode != kBoxAutomaticLocal && m_BoundingBoxMode != kBoxCustom)
        return false;
    if (GameObject* go = GetGameObjectPtr())
        if (Transform* t = go->QueryTransform())
            out = t->GetLocalToWorldMatrix();
    if (m_BoundingBoxMode == kBoxCustom)
    {
        Matrix4x4f translate, result;
        translate.SetTranslate(m_BoundingBoxOrigin);
        MultiplyMatrices4x4(out, translate, result);
        out = result;
    }
    return true;
}

Matrix4x4f LightProbeProxyVolume::GetWorldToVolumeMatrix() const
{
    Matrix4x4f worldToLocal;
    worldToLocal.SetIdentity();
    if (GameObject* go = GetGameObjectPtr())
        if (Transform* t = go->QueryTransform())
            worldToLocal = t->GetWorldToLocalMatrix();
    if (m_BoundingBoxMode != kBoxCustom)
        return worldToLocal;
    Matrix4x4f translate, result;
    translate.SetTranslate(-m_BoundingBoxOrigin);
    MultiplyMatrices4x4(translate, worldToLocal, result);
    return result;
}

void LightProbeProxyVolume::UpdateBoundingBox()
{
    InitCustomBoundingBox();
    switch (m_BoundingBoxMode)
    {
    case kBoxCustom:
        m_VolumeBox = AABB(Vector3f(0, 0, 0), m_BoundingBoxSize * 0.5f);
        break;
    case kBoxAutomaticWorld:
    {
        const MinMaxAABB box = CalculateWorldBoundsOfRenderers();
        m_VolumeBox = AABB(box.GetCenter(), box.GetExtent());
        break;
    }
    case kBoxAutomaticLocal:
    {
        Matrix4x4f worldToLocal;
        worldToLocal.SetIdentity();
        if (GameObject* go = GetGameObjectPtr())
            if (Transform* t = go->QueryTransform())
                worldToLocal = t->GetWorldToLocalMatrix();
        const MinMaxAABB box = CalculateLocalBoundsOfRenderers(worldToLocal);
        m_VolumeBox = AABB(box.GetCenter(), box.GetExtent());
        break;
    }
    default:
        break; // other modes define no box: the last one stays
    }
    Matrix4x4f volumeToWorld;
    GetVolumeToWorldMatrix(volumeToWorld);
    MinMaxAABB world;
    lightprobeproxyvolume_detail::AddTransformedCorners(world, m_VolumeBox, volumeToWorld);
    const AABB bounds(world.GetCenter(), world.GetExtent());
    if (m_RefreshMode == 0 && !(bounds == m_WorldBounds))
        m_NeedsRefresh = true;
    m_WorldBounds = bounds;
}

void LightProbeProxyVolume::UpdateResolution()
{
    Vector3f size = m_VolumeBox.extent * 2.0f;
    if (m_BoundingBoxMode == kBoxAutomaticLocal || m_BoundingBoxMode == kBoxCustom)
    {
        Vector3f scale(1.0f, 1.0f, 1.0f);
        if (GameObject* go = GetGameObjectPtr())
            if (Transform* t = go->QueryTransform())
                scale = t->GetLocalScale();
        size = Vector3f(std::fabs(size.x * scale.x), std::fabs(size.y * scale.y), std::fabs(size.z * scale.z));
    }
    uint32_t counts[3];
    if (m_ResolutionMode != 0)
    {
        const uint32_t custom[3] = {m_ResolutionX, m_ResolutionY, m_ResolutionZ};
        for (int k = 0; k < 3; ++k)
            counts[k] = custom[k] <= 1 ? 1u : custom[k];
    }
    else
    {
        for (int k = 0; k < 3; ++k)
            counts[k] = ComputeAutomaticProbeCount(size[k], m_ResolutionProbesPerUnit);
    }
    // Compared after the limit, so a volume beyond 32 probes is not refreshed every frame.
    bool changed = false;
    for (int k = 0; k < 3; ++k)
    {
        const uint32_t limited = counts[k] > uint32_t(kMaxResolution) ? uint32_t(kMaxResolution) : counts[k];
        changed = changed || limited != m_Resolution[k];
        m_Resolution[k] = limited;
    }
    if (m_RefreshMode == 0 && changed)
        m_NeedsRefresh = true;
}

AABB LightProbeProxyVolume::GetGridBounds() const
{
    AABB grid = m_VolumeBox;
    if (m_ProbePositionMode == 0)
        for (int k = 0; k < 3; ++k)
        {
            const uint32_t r = m_Resolution[k];
            if (r > 1)
                grid.extent[k] *= float(r) / float(r - 1);
        }
    return grid;
}

Vector3f LightProbeProxyVolume::GetProbePosition(uint32_t x, uint32_t y, uint32_t z) const
{
    const AABB grid = GetGridBounds();
    const Vector3f mn = grid.center - grid.extent;
    const Vector3f size = grid.extent * 2.0f;
    const uint32_t index[3] = {x, y, z};
    Vector3f p;
    for (int k = 0; k < 3; ++k)
        p[k] = mn[k] + (1.0f / float(m_Resolution[k])) * ((float(index[k]) + 0.5f) * size[k]);
    Matrix4x4f volumeToWorld;
    if (GetVolumeToWorldMatrix(volumeToWorld))
        p = volumeToWorld.MultiplyPoint3(p);
    return p;
}

Texture3D* LightProbeProxyVolume::GetCurrentTexture() const
{
    return PPtr<Texture3D>(m_Textures[m_CurrentTexture & 1]).Dereference();
}

void LightProbeProxyVolume::FillRenderData(LightProbeProxyVolumeRenderData& out) const
{
    const Texture3D* texture = GetCurrentTexture();
    if (texture == nullptr)
    {
        out.SetDefault();
        return;
    }
    out.texture = int32_t(texture->GetTextureID());
    out.texelWidth = texture->GetDataWidth() > 0 ? 1.0f / float(texture->GetDataWidth()) : 1.0f;
    const AABB grid = GetGridBounds();
    out.gridCenter = grid.center;
    out.gridExtents = grid.extent;
    out.worldToVolume = GetWorldToVolumeMatrix();
    out.localSpace = m_BoundingBoxMode == kBoxAutomaticLocal || m_BoundingBoxMode == kBoxCustom;
}

void LightProbeProxyVolume::EnsureTextures()
{
    const int32_t width = int32_t(4 * m_Resolution[0]);
    const int32_t height = int32_t(m_Resolution[1]);
    const int32_t depth = int32_t(m_Resolution[2]);
    for (int32_t& id : m_Textures)
    {
        Texture3D* texture = PPtr<Texture3D>(id).Dereference();
        if (texture != nullptr &&
            (texture->GetDataWidth() != width || texture->GetDataHeight() != height || texture->GetDataDepth() != depth))
        {
            DestroyObjectImmediate(texture);
            texture = nullptr;
            id = 0;
        }
        if (texture != nullptr)
            continue;
        id = 0;
        Object* o = Object::Produce(&TypeStorage::Texture3D, 0, kMemRenderer, kCreateObjectDefault);
        if (o == nullptr)
            continue;
        Texture3D* created = static_cast<Texture3D*>(o);
        created->Reset();
        created->SetHideFlags(61);
        if (!created->InitTexture(width, height, depth, kTexFormatARGBFloat, false))
        {
            DestroyObjectImmediate(created);
            continue;
        }
        created->SetName("LPPV_SHCoefficients");
        GLTextureSettings& settings = created->GetSettingsForWrite();
        settings.m_FilterMode = 1;
        settings.m_Aniso = 0;
        settings.m_WrapU = settings.m_WrapV = settings.m_WrapW = 1;
        created->ApplySettings();
        id = created->GetInstanceID();
    }
}

void LightProbeProxyVolume::FillCoefficients()
{
    m_CurrentTexture = 1 - m_CurrentTexture;
    Texture3D* texture = GetCurrentTexture();
    if (texture == nullptr || texture->GetData() == nullptr)
        return; // no pixel buffer: nothing to fill
    const uint32_t rx = m_Resolution[0], ry = m_Resolution[1], rz = m_Resolution[2];
    const size_t count = size_t(rx) * ry * rz;
    if (texture->GetDataSize() < count * 4u * 16u)
        return;
    dynamic_array<Vector3f> positions(kMemTempJobAlloc);
    positions.resize_uninitialized(count);
    size_t i = 0;
    for (uint32_t z = 0; z < rz; ++z)
        for (uint32_t y = 0; y < ry; ++y)
            for (uint32_t x = 0; x < rx; ++x)
                positions[i++] = GetProbePosition(x, y, z);
    const bool rotate = !GetGraphicsCaps().supportsTextureFormat[kTexFormatARGBFloat];
    FillLightProbeProxyVolumeTexels(GetCurrentLightProbes(), positions.data(), rx, ry, rz, FindProbeHintInHierarchy(),
                                    rotate, reinterpret_cast<float*>(texture->GetData()));
}

void LightProbeProxyVolume::UploadCoefficients()
{
    if (Texture3D* texture = GetCurrentTexture())
        texture->Apply(false);
}

void LightProbeProxyVolume::AddToManager()
{
    if (LightProbeProxyVolumeManager* manager = GetLightProbeProxyVolumeManager())
        manager->Add(this);
}

void LightProbeProxyVolume::RemoveFromManager()
{
    if (LightProbeProxyVolumeManager* manager = GetLightProbeProxyVolumeManager())
        manager->Remove(this);
    else
        m_ManagerIndex = -1;
}

template <class TransferFunction>
void LightProbeProxyVolume::TransferFields(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    transfer.Transfer(m_BoundingBoxMode, "m_BoundingBoxMode");
    transfer.Transfer(m_ResolutionX, "m_ResolutionX");
    transfer.Transfer(m_ResolutionY, "m_ResolutionY");
    transfer.Transfer(m_ResolutionZ, "m_ResolutionZ");
    transfer.Transfer(m_ResolutionProbesPerUnit, "m_ResolutionProbesPerUnit");
    transfer.Transfer(m_BoundingBoxSize, "m_BoundingBoxSize");
    transfer.Transfer(m_BoundingBoxOrigin, "m_BoundingBoxOrigin");
    transfer.Transfer(m_ResolutionMode, "m_ResolutionMode");
    transfer.Transfer(m_ProbePositionMode, "m_ProbePositionMode");
    transfer.Transfer(m_RefreshMode, "m_RefreshMode");
}

void LightProbeProxyVolume::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void LightProbeProxyVolume::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void LightProbeProxyVolume::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void LightProbeProxyVolume::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void LightProbeProxyVolume::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void LightProbeProxyVolume::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

void RegisterLightProbeProxyVolumeClass()
{
    ClassImplementation volume;
    volume.factory = lightprobeproxyvolume_detail::ProduceLightProbeProxyVolume;
    volume.size = int32_t(sizeof(LightProbeProxyVolume));
    SetClassImplementation(TypeStorage::LightProbeProxyVolume, volume);
}
