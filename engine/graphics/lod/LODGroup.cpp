#include "engine/graphics/lod/LODGroup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/lod/LODGroupManager.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/graphics/settings/QualitySettings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"

namespace lodgroup_detail
{
Object* ProduceLODGroup(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) LODGroup(label);
}

// One level as version-1 data stored it, with its own fade mode.
struct LegacyLOD
{
    float screenRelativeHeight = 0.0f;
    int32_t fadeMode = 0;
    float fadeTransitionWidth = 0.0f;
    dynamic_array<LODRenderer> renderers = dynamic_array<LODRenderer>(kMemRenderer);
    static const char* GetTypeString() { return "LODStruct50"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(screenRelativeHeight, "screenRelativeHeight");
        transfer.Transfer(fadeMode, "fadeMode");
        transfer.Transfer(fadeTransitionWidth, "fadeTransitionWidth");
        transfer.Transfer(renderers, "renderers");
        transfer.Align();
    }
};

RendererSceneNode* SceneNodeOf(const Quarn::Renderer& renderer)
{
    const RendererServices& services = GetRendererServices();
    if (renderer.GetSceneHandle() < 0 || services.getSceneNode == nullptr)
        return nullptr;
    return services.getSceneNode(renderer.GetSceneHandle());
}

void WriteNode(RendererSceneNode& node, uint32_t index, uint8_t mask)
{
    node.lodManagerID = 0;
    node.lodIndexAndFlags = (node.lodIndexAndFlags & 0xF0000000u) | (index & 0x0FFFFFFFu);
    node.lodMask = mask;
}

void RemoveRendererService(Quarn::Renderer& renderer, void* group)
{
    static_cast<LODGroup*>(group)->RemoveFromCachedRenderers(renderer);
}

void IndexAndMaskService(const Quarn::Renderer& renderer, void* group, uint32_t& index, uint8_t& mask)
{
    static_cast<LODGroup*>(group)->GetLODGroupIndexAndMask(renderer, index, mask);
}

bool SetLODBiasHook(float bias)
{
    if (LODGroupManager* manager = GetLODGroupManager())
    {
        manager->SetLODBias(bias);
        return true;
    }
    return false;
}

bool SetMaximumLODLevelHook(int32_t level)
{
    if (LODGroupManager* manager = GetLODGroupManager())
    {
        manager->SetMaximumLODLevel(level);
        return true;
    }
    return false;
}
} // namespace lodgroup_detail

template <class TransferFunction> void LODRenderer::Transfer(TransferFunction& transfer)
{
    struct Reference
    {
        int32_t* instanceID;
        static const char* GetTypeString() { return "PPtr<Renderer>"; }
        void Transfer(TransferFunction& t) { t.TransferPPtr(*instanceID); }
    } reference{&renderer};
    transfer.Transfer(reference, "renderer");
}

template <class TransferFunction> void LOD::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(screenRelativeHeight, "screenRelativeHeight");
    transfer.Transfer(fadeTransitionWidth, "fadeTransitionWidth");
    transfer.Transfer(renderers, "renderers");
    transfer.Align();
}

LODGroup::LODGroup(MemLabelId label)
    : Component(label), m_LocalReferencePoint(0.0f, 0.0f, 0.0f), m_Size(1.0f), m_FadeMode(kLODFadeNone),
      m_AnimateCrossFading(false), m_LODs(kMemRenderer), m_Enabled(1), m_LODGroupIndex(0), m_CachedRenderers(kMemRenderer)
{
}

LODGroup::~LODGroup()
{
    UnregisterFromManager();
}

const Type* LODGroup::GetTypeRecord() const
{
    return &TypeStorage::LODGroup;
}

const Type* LODGroup::GetTypeStatic()
{
    return &TypeStorage::LODGroup;
}

void LODGroup::Reset()
{
    Component::Reset();
    m_LocalReferencePoint = Vector3f(0.0f, 0.0f, 0.0f);
    m_Size = 1.0f;
    m_LODs.clear();
}

void LODGroup::ResetToDefaultLODs()
{
    const float heights[3] = {0.6f, 0.3f, 0.1f};
    for (float h : heights)
    {
        LOD lod;
        lod.screenRelativeHeight = h;
        m_LODs.push_back(lod);
    }
}

void LODGroup::CheckConsistency()
{
    Component::CheckConsistency();
    if (m_LODs.size() > size_t(kMaximumLODLevels))
        m_LODs.resize(kMaximumLODLevels);
    // Scripts cannot set a reference point that is no finite number, nor a NaN size; a stored one
    // put the group at no distance from any camera (culled for good), so it loads as the default.
    if (!std::isfinite(m_LocalReferencePoint.x) || !std::isfinite(m_LocalReferencePoint.y) ||
        !std::isfinite(m_LocalReferencePoint.z))
        m_LocalReferencePoint = Vector3f(0.0f, 0.0f, 0.0f);
    if (std::isnan(m_Size))
        m_Size = 1.0f;
}

void LODGroup::ConvertLegacyLODs(const LOD* lods, const int32_t* fadeModes, int count)
{
    if (count <= 0)
        return;
    m_LODs.resize(size_t(count));
    for (int i = 0; i < count; ++i)
        m_LODs[i] = lods[i];
    if (fadeModes[0] == 1)
        m_FadeMode = kLODFadePercentage;
    else if (fadeModes[0] == 2)
        m_FadeMode = kLODFadeCrossFade;
}

template <class TransferFunction> void LODGroup::TransferFields(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    Component::Transfer(transfer);
    transfer.Transfer(m_LocalReferencePoint, "m_LocalReferencePoint", 0x200000);
    transfer.Transfer(m_Size, "m_Size");
    transfer.Transfer(m_FadeMode, "m_FadeMode");
    transfer.Transfer(m_AnimateCrossFading, "m_AnimateCrossFading");
    transfer.Align();
    if (transfer.IsReading() && transfer.IsVersionAtMost(1))
    {
        dynamic_array<lodgroup_detail::LegacyLOD> legacy(kMemTempAlloc);
        transfer.Transfer(legacy, "m_LODs");
        transfer.Align();
        if (!legacy.empty())
        {
            dynamic_array<LOD> lods(kMemTempAlloc);
            dynamic_array<int32_t> modes(kMemTempAlloc);
            lods.resize(legacy.size());
            for (size_t i = 0; i < legacy.size(); ++i)
            {
                lods[i].screenRelativeHeight = legacy[i].screenRelativeHeight;
                lods[i].fadeTransitionWidth = legacy[i].fadeTransitionWidth;
                lods[i].renderers.assign(legacy[i].renderers.begin(), legacy[i].renderers.end());
                modes.push_back(legacy[i].fadeMode);
            }
            ConvertLegacyLODs(lods.data(), modes.data(), int(lods.size()));
        }
    }
    else
    {
        transfer.Transfer(m_LODs, "m_LODs");
        transfer.Align();
    }
    bool enabled = m_Enabled != 0;
    transfer.Transfer(enabled, "m_Enabled", 1);
    m_Enabled = enabled ? 1 : 0;
    transfer.Align();
}

void LODGroup::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void LODGroup::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void LODGroup::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void LODGroup::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void LODGroup::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void LODGroup::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

// ---- geometry

float LODGroup::GetWorldSpaceScale() const
{
    Transform* transform = m_GameObject != nullptr ? m_GameObject->QueryTransform() : nullptr;
    if (transform == nullptr)
        return 1.0f;
    const Vector3f s = transform->GetWorldScale();
    return std::max(std::fabs(s.x), std::max(std::fabs(s.y), std::fabs(s.z)));
}

Vector3f LODGroup::GetWorldReferencePoint() const
{
    Transform* transform = m_GameObject != nullptr ? m_GameObject->QueryTransform() : nullptr;
    return transform != nullptr ? transform->TransformPoint(m_LocalReferencePoint) : m_LocalReferencePoint;
}

bool IsFiniteAABB(const AABB& box)
{
    const float values[6] = {box.center.x, box.center.y, box.center.z, box.extent.x, box.extent.y, box.extent.z};
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

void LODGroup::CalculateLocalBounds(MinMaxAABB& out) const
{
    out.Init();
    Transform* transform = m_GameObject != nullptr ? m_GameObject->QueryTransform() : nullptr;
    Matrix4x4f worldToLocal;
    worldToLocal.SetIdentity();
    if (transform != nullptr)
        worldToLocal = transform->GetWorldToLocalMatrix();
    for (const LOD& lod : m_LODs)
        for (const LODRenderer& entry : lod.renderers)
        {
            Quarn::Renderer* renderer = PPtr<Quarn::Renderer>(entry.renderer).Dereference();
            if (renderer == nullptr || !renderer->IsAttached())
                continue;
            // Mesh renderers with a mesh contribute their box; other kinds have none here.
            const MeshRenderer* meshRenderer = dynamic_cast<const MeshRenderer*>(renderer);
            if (meshRenderer == nullptr || meshRenderer->GetCachedMesh() == nullptr)
                continue;
            const AABB box = renderer->GetLocalAABB();
            if (!IsFiniteAABB(box))
                continue;
            Matrix4x4f m;
            MultiplyMatrices4x4(worldToLocal, renderer->GetWorldMatrix(), m);
            AABB transformed;
            TransformAABB(box, m, transformed);
            out.Encapsulate(transformed.center - transformed.extent);
            out.Encapsulate(transformed.center + transformed.extent);
        }
}

// ---- manager membership

void LODGroup::SetLODs(const LOD* lods, int count)
{
    m_LODs.resize(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        m_LODs[i] = lods[i];
    RefreshManagerEntry();
}

void LODGroup::RegisterWithManager()
{
    LODGroupManager* manager = GetLODGroupManager();
    if (m_Enabled == 0 || manager == nullptr || m_LODGroupIndex != 0)
        return;
    m_LODGroupIndex = int32_t(manager->AddLODGroup(*this, GetWorldReferencePoint(), true, GetWorldSpaceSize()));
    if (m_LODGroupIndex != 0)
        RegisterCachedRenderers();
}

void LODGroup::UnregisterFromManager()
{
    if (m_LODGroupIndex == 0)
        return;
    ClearCachedRenderers();
    if (LODGroupManager* manager = GetLODGroupManager())
        manager->RemoveLODGroup(uint32_t(m_LODGroupIndex));
    m_LODGroupIndex = 0;
}

void LODGroup::RefreshManagerEntry()
{
    LODGroupManager* manager = GetLODGroupManager();
    if (m_LODGroupIndex == 0 || manager == nullptr)
        return;
    manager->UpdateLODGroupParameters(uint32_t(m_LODGroupIndex), *this, GetWorldReferencePoint(), GetWorldSpaceSize());
    ClearCachedRenderers();
    RegisterCachedRenderers();
}

void LODGroup::SetEnabled(bool enabled)
{
    if ((m_Enabled != 0) == enabled)
        return;
    m_Enabled = enabled ? 1 : 0;
    UnregisterFromManager();
    if (m_GameObject != nullptr && IsActive())
        RegisterWithManager();
}

void LODGroup::PostLoad(int mode)
{
    Component::PostLoad(mode);
    // A fresh registration already computes the entry from the current transform and claims the
    // renderers; refreshing it right after would claim them a second time (and warn twice about
    // a renderer another group holds).
    UnregisterFromManager();
    if (m_GameObject != nullptr && IsActive())
        RegisterWithManager();
}

void LODGroup::RegisterCachedRenderers()
{
    // Only the levels the manager's entry holds mark renderers.
    const int n = std::min(int(m_LODs.size()), kMaximumLODLevels);
    for (int j = 0; j < n; ++j)
    {
        const uint8_t bit = uint8_t(1u << j);
        for (const LODRenderer& entry : m_LODs[j].renderers)
        {
            Quarn::Renderer* renderer = PPtr<Quarn::Renderer>(entry.renderer).Dereference();
            if (renderer == nullptr)
                continue;
            LODGroup* owner = static_cast<LODGroup*>(renderer->GetLODGroup());
            if (owner == nullptr)
            {
                renderer->SetLODGroup(this);
                m_CachedRenderers.push_back(renderer);
                if (RendererSceneNode* node = lodgroup_detail::SceneNodeOf(*renderer))
                    lodgroup_detail::WriteNode(*node, uint32_t(m_LODGroupIndex), bit);
            }
            else if (owner == this)
            {
                if (RendererSceneNode* node = lodgroup_detail::SceneNodeOf(*renderer))
                    node->lodMask |= bit;
            }
            else
            {
                const char* rendererName = renderer->GetName();
                WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, renderer->GetInstanceID(),
                                    "Renderer '%s' is registered with more than one LODGroup ('%s' and '%s').",
                                    rendererName, GetName(), owner->GetName());
            }
        }
    }
}

void LODGroup::ClearCachedRenderers()
{
    for (Quarn::Renderer* renderer : m_CachedRenderers)
    {
        renderer->SetLODGroup(nullptr);
        if (RendererSceneNode* node = lodgroup_detail::SceneNodeOf(*renderer))
            lodgroup_detail::WriteNode(*node, 0, 0);
    }
    m_CachedRenderers.clear();
}

void LODGroup::SetLODGroupIndex(int32_t index)
{
    m_LODGroupIndex = index;
    for (Quarn::Renderer* renderer : m_CachedRenderers)
        if (RendererSceneNode* node = lodgroup_detail::SceneNodeOf(*renderer))
        {
            node->lodManagerID = 0;
            node->lodIndexAndFlags = (node->lodIndexAndFlags & 0xF0000000u) | (uint32_t(index) & 0x0FFFFFFFu);
        }
}

void LODGroup::RemoveFromCachedRenderers(Quarn::Renderer& renderer)
{
    for (size_t i = 0; i < m_CachedRenderers.size(); ++i)
        if (m_CachedRenderers[i] == &renderer)
        {
            m_CachedRenderers[i] = m_CachedRenderers.back();
            m_CachedRenderers.pop_back();
            return;
        }
}

void LODGroup::GetLODGroupIndexAndMask(const Quarn::Renderer& renderer, uint32_t& index, uint8_t& mask) const
{
    index = uint32_t(m_LODGroupIndex);
    mask = 0;
    const int32_t id = renderer.GetInstanceID();
    const int n = std::min(int(m_LODs.size()), kMaximumLODLevels);
    for (int j = 0; j < n; ++j)
        for (const LODRenderer& entry : m_LODs[j].renderers)
            if (entry.renderer == id)
            {
                mask |= uint8_t(1u << j);
                break;
            }
}

void RegisterLODGroupClass()
{
    ClassImplementation implementation;
    implementation.factory = lodgroup_detail::ProduceLODGroup;
    implementation.size = int32_t(sizeof(LODGroup));
    SetClassImplementation(TypeStorage::LODGroup, implementation);
    InstallLODGroupServices();
}

void InstallLODGroupServices()
{
    RendererServices& services = GetRendererServices();
    services.removeFromLODGroup = &lodgroup_detail::RemoveRendererService;
    services.lodGroupIndexAndMask = &lodgroup_detail::IndexAndMaskService;
    QualitySettingsHooks& quality = GetQualitySettingsHooks();
    quality.setLODBias = &lodgroup_detail::SetLODBiasHook;
    quality.setMaximumLODLevel = &lodgroup_detail::SetMaximumLODLevelHook;
}

namespace lodgroup_detail
{
void RegisterAtStartUp(void*)
{
    RegisterLODGroupClass();
}
void CreateManagerAtStartUp(void*)
{
    CreateLODGroupManager();
}
void DestroyManagerAtShutdown(void*)
{
    DestroyLODGroupManager();
}
RegisterRuntimeInitializeAndCleanup gLODGroupClassRegistration(RegisterAtStartUp, nullptr);
// After the transform dispatch (order 0), whose change systems the global manager registers.
RegisterRuntimeInitializeAndCleanup gLODGroupManagerRegistration(CreateManagerAtStartUp, DestroyManagerAtShutdown, 1);
} // namespace lodgroup_detail
