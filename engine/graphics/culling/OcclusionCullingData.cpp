#include "engine/graphics/culling/OcclusionCullingData.h"

#include <algorithm>
#include <type_traits>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/culling/OcclusionKit.h"
#include "engine/graphics/culling/OcclusionPortal.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/graphics/renderer/RendererScene.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace occlusioncullingdata_detail
{
OcclusionCullingHooks g_Hooks;

Object* ProduceData(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) OcclusionCullingData(label);
}
Object* ProduceSettings(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) OcclusionCullingSettings(label);
}

template <class TransferFunction>
constexpr bool IsTypeTreeRead()
{
    return std::is_same_v<TransferFunction, TypeTreeReadTransfer>;
}

void MarkSceneForRebuild()
{
    if (RendererScene* scene = GetRendererScenePtr())
        scene->MarkStaticOcclusionForRebuild();
}

void RegisterAtStartUp(void*)
{
    RegisterOcclusionCullingClasses();
}
RegisterRuntimeInitializeAndCleanup gOcclusionRegistration(RegisterAtStartUp, nullptr);

// The slot-24 managers of every loaded scene (only the current one without the scene module).
void CollectLoadedManagers(dynamic_array<Object*>& out)
{
    out.clear();
    if (g_Hooks.loadedSceneOcclusionManagers == nullptr)
    {
        out.push_back(GetGameManager(kOcclusionCullingSettingsSlot));
        return;
    }
    int32_t count = g_Hooks.loadedSceneOcclusionManagers(nullptr, 0);
    if (count <= 0)
        return;
    out.resize_initialized(size_t(count), nullptr);
    count = g_Hooks.loadedSceneOcclusionManagers(out.data(), count);
    out.resize_uninitialized(size_t(std::clamp<int32_t>(count, 0, int32_t(out.size()))));
}

struct NumberedRenderer
{
    int32_t number;
    int32_t instanceID;
};
// The id at a renderer number (the last entry for it), or 0.
int32_t FindNumbered(const dynamic_array<NumberedRenderer>& ids, int32_t number)
{
    size_t lo = 0, hi = ids.size();
    while (lo < hi)
    {
        const size_t mid = (lo + hi) / 2;
        if (ids[mid].number <= number)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo > 0 && ids[lo - 1].number == number ? ids[lo - 1].instanceID : 0;
}

OcclusionCullingSettings* AsSettings(Object* o)
{
    return o != nullptr && o->IsDerivedFrom(&TypeStorage::OcclusionCullingSettings)
               ? static_cast<OcclusionCullingSettings*>(o)
               : nullptr;
}
} // namespace occlusioncullingdata_detail

OcclusionCullingHooks& GetOcclusionCullingHooks()
{
    return occlusioncullingdata_detail::g_Hooks;
}

// ---- OcclusionCullingData

OcclusionCullingData::OcclusionCullingData(MemLabelId label) : NamedObject(label), m_Scenes(label) {}

OcclusionCullingData::~OcclusionCullingData()
{
    ReleaseVisibilityHandle();
}

void OcclusionCullingData::CleanupBeforeDestroy()
{
    ReleaseVisibilityHandle();
    NamedObject::CleanupBeforeDestroy();
}

const Type* OcclusionCullingData::GetTypeRecord() const
{
    return &TypeStorage::OcclusionCullingData;
}

const Type* OcclusionCullingData::GetTypeStatic()
{
    return &TypeStorage::OcclusionCullingData;
}

void OcclusionCullingData::ReleaseVisibilityHandle()
{
    if (m_VisibilityHandle == nullptr)
        return;
    OcclusionVisibilityHandle* handle = m_VisibilityHandle;
    m_VisibilityHandle = nullptr;
    RendererScene* scene = GetRendererScenePtr();
    // The scene must forget the handle before the kit frees what it points at.
    if (scene != nullptr && scene->GetVisibilityHandle() == handle)
        scene->MarkStaticOcclusionForRebuild();
    GetOcclusionKit().UnloadData(handle);
}

void OcclusionCullingData::SetVisibilityData(const uint8_t* bytes, size_t size)
{
    ReleaseVisibilityHandle();
    if (size != 0)
        m_VisibilityHandle = GetOcclusionKit().LoadData(bytes, size);
}

const OcclusionScene* OcclusionCullingData::FindScene(const GUID& guid) const
{
    for (const OcclusionScene& s : m_Scenes)
        if (s.scene == guid)
            return &s;
    return nullptr;
}

int32_t OcclusionCullingData::GetStaticRendererCount() const
{
    // Stored sizes are outside data: negative sizes count as empty and the sum saturates.
    int64_t sum = 0;
    for (const OcclusionScene& s : m_Scenes)
        if (s.sizeRenderers > 0)
            sum += s.sizeRenderers;
    return int32_t(std::min<int64_t>(sum, INT32_MAX));
}

template <class TransferFunction>
void OcclusionCullingData::TransferFields(TransferFunction& transfer)
{
    namespace d = occlusioncullingdata_detail;
    NamedObject::Transfer(transfer);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    if (!transfer.IsReading() && m_VisibilityHandle != nullptr)
    {
        IOcclusionKit& kit = GetOcclusionKit();
        bytes.resize_uninitialized(kit.GetDataSize(m_VisibilityHandle));
        if (!bytes.empty())
            kit.CopyData(m_VisibilityHandle, bytes.data());
    }
    transfer.Transfer(bytes, "m_PVSData");
    transfer.Align();
    if (transfer.IsReading())
    {
        bool present = true;
        if constexpr (d::IsTypeTreeRead<TransferFunction>())
            present = transfer.DidReadLastProperty();
        if (present)
            SetVisibilityData(bytes.data(), bytes.size());
    }
    transfer.Transfer(m_Scenes, "m_Scenes");
    transfer.Align();
}

void OcclusionCullingData::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void OcclusionCullingData::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void OcclusionCullingData::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void OcclusionCullingData::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void OcclusionCullingData::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }
void OcclusionCullingData::Transfer(PPtrRemapTransfer& transfer)
{
    NamedObject::Transfer(transfer);
}

// ---- OcclusionCullingSettings

OcclusionCullingSettings::OcclusionCullingSettings(MemLabelId label)
    : LevelGameManager(label), m_StaticRenderers(label), m_Portals(label)
{
}

OcclusionCullingSettings::~OcclusionCullingSettings() = default;

const Type* OcclusionCullingSettings::GetTypeRecord() const
{
    return &TypeStorage::OcclusionCullingSettings;
}

const Type* OcclusionCullingSettings::GetTypeStatic()
{
    return &TypeStorage::OcclusionCullingSettings;
}

void OcclusionCullingSettings::PostLoad(int mode)
{
    LevelGameManager::PostLoad(mode);
    occlusioncullingdata_detail::MarkSceneForRebuild();
}

void OcclusionCullingSettings::CleanupBeforeDestroy()
{
    occlusioncullingdata_detail::MarkSceneForRebuild();
    LevelGameManager::CleanupBeforeDestroy();
}

OcclusionCullingData* OcclusionCullingSettings::GetOcclusionCullingData() const
{
    if (m_OcclusionCullingData.instanceID == 0)
        return nullptr;
    Object* o = PPtrDereference(m_OcclusionCullingData.instanceID);
    return o != nullptr && o->IsDerivedFrom(&TypeStorage::OcclusionCullingData) ? static_cast<OcclusionCullingData*>(o)
                                                                                 : nullptr;
}

bool OcclusionCullingSettings::ManagerQuery()
{
    return GetOcclusionCullingData() != nullptr;
}

template <class TransferFunction>
void OcclusionCullingSettings::TransferFields(TransferFunction& transfer)
{
    namespace d = occlusioncullingdata_detail;
    transfer.SetVersion(kSerializedVersion);
    LevelGameManager::Transfer(transfer);
    transfer.Transfer(m_SceneGUID, "m_SceneGUID");
    transfer.Transfer(m_OcclusionCullingData, "m_OcclusionCullingData");
    transfer.Transfer(m_StaticRenderers, "m_StaticRenderers");
    transfer.Align();
    transfer.Transfer(m_Portals, "m_Portals");
    transfer.Align();
    if constexpr (d::IsTypeTreeRead<TransferFunction>())
    {
        if (transfer.IsVersionAtMost(1))
        {
            dynamic_array<uint8_t> old(kMemTempAlloc);
            transfer.Transfer(old, "m_PVSData");
            if (!old.empty())
                ErrorString("Occlusion culling data is out of date. Please rebake");
        }
    }
}

void OcclusionCullingSettings::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void OcclusionCullingSettings::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void OcclusionCullingSettings::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void OcclusionCullingSettings::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void OcclusionCullingSettings::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void OcclusionCullingSettings::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

// ---- the rebuild of the renderer scene's static part

void RendererScene::RebuildStaticOcclusion()
{
    namespace d = occlusioncullingdata_detail;
    if (m_LockCount > 0)
    {
        // Never reshaped while notifications run: rebuilt before the next camera instead.
        MarkStaticOcclusionForRebuild();
        return;
    }
    // Queued removals name nodes by index: they go before the nodes are reordered.
    if (!m_PendingRemovals.empty())
        ApplyPendingChanges();
    ClearStaticOcclusion();
    OcclusionCullingSettings* active = d::AsSettings(GetGameManager(kOcclusionCullingSettingsSlot));
    if (active == nullptr)
        return;
    OcclusionCullingData* data = active->GetOcclusionCullingData();
    if (data == nullptr)
        return;
    OcclusionVisibilityHandle* handle = data->GetVisibilityHandle();
    if (handle == nullptr)
        return; // no baked data loaded: frustum culling alone
    IOcclusionKit& kit = GetOcclusionKit();
    m_VisibilityHandle = handle;

    // Instance ids by the data's renderer numbering, kept sparse (number, id) and sorted: stored
    // indices come from files, and only the entries the managers fill are ever held.
    const int32_t idCount = data->GetStaticRendererCount();
    dynamic_array<d::NumberedRenderer> ids(kMemTempAlloc);
    dynamic_array<Object*> managers(kMemTempAlloc);
    d::CollectLoadedManagers(managers);
    for (Object* o : managers)
    {
        OcclusionCullingSettings* settings = d::AsSettings(o);
        if (settings == nullptr || settings->GetOcclusionCullingData() != data)
            continue;
        const OcclusionScene* scene = data->FindScene(settings->m_SceneGUID);
        if (scene == nullptr)
            continue;
        if (scene->indexRenderers < 0)
        {
            ErrorStringMsg("Occlusion culling data '%s' lists a scene with a negative renderer index; the scene is skipped",
                           data->GetName());
            continue;
        }
        // Clipped to the numbering, to the stored size and to the manager's own list.
        int64_t count = std::min<int64_t>(scene->sizeRenderers, int64_t(settings->m_StaticRenderers.size()));
        count = std::min<int64_t>(count, int64_t(idCount) - scene->indexRenderers);
        for (int64_t k = 0; k < count; ++k)
            ids.push_back(d::NumberedRenderer{int32_t(scene->indexRenderers + k), settings->m_StaticRenderers[size_t(k)].instanceID});
    }
    // Later scenes overwrite earlier ones at the same number, as copying into one array would.
    std::stable_sort(ids.begin(), ids.end(),
                     [](const d::NumberedRenderer& a, const d::NumberedRenderer& b) { return a.number < b.number; });

    const int32_t objectCount = std::max(0, kit.GetStaticObjectCount(handle));
    for (int32_t i = 0; i < objectCount; ++i)
    {
        // A user index outside the numbering still gets a placeholder: node index and object
        // index must stay equal for every static object.
        const int32_t u = kit.GetStaticObjectUserIndex(handle, i);
        const int32_t id = u >= 0 && u < idCount ? d::FindNumbered(ids, u) : 0;
        Object* o = id != 0 ? FindObjectInInstanceIDMap(id) : nullptr;
        RendererSceneNode* node = nullptr;
        if (o != nullptr && o->IsDerivedFrom(&TypeStorage::Renderer))
            node = GetNode(static_cast<Quarn::Renderer*>(o)->GetSceneHandle());
        // A renderer named by two objects keeps the first; the second gets a placeholder so that
        // every object still has a node of its own.
        if (node == nullptr || node->occlusionIndex != -1)
            node = &m_Nodes[size_t(AddNode(nullptr, 0))];
        node->occlusionIndex = i;
    }

    // Node k becomes the one with occlusion index k; moved renderers learn their handles.
    for (int32_t p = 0; p < GetNodeCount(); ++p)
        while (m_Nodes[size_t(p)].occlusionIndex >= 0 && m_Nodes[size_t(p)].occlusionIndex != p)
            SwapNodes(p, m_Nodes[size_t(p)].occlusionIndex);
    m_StaticCount = objectCount;

    m_PortalState = kit.CreatePortalState(handle);
    for (Object* o : managers)
    {
        OcclusionCullingSettings* settings = d::AsSettings(o);
        if (settings == nullptr || settings->GetOcclusionCullingData() != data)
            continue;
        const OcclusionScene* scene = data->FindScene(settings->m_SceneGUID);
        if (scene == nullptr || scene->indexPortals < 0)
            continue;
        const int64_t count = std::min<int64_t>(scene->sizePortals, int64_t(settings->m_Portals.size()));
        for (int64_t k = 0; k < count; ++k)
        {
            Object* p = FindObjectInInstanceIDMap(settings->m_Portals[size_t(k)].instanceID);
            if (p == nullptr || !p->IsDerivedFrom(&TypeStorage::OcclusionPortal))
                continue;
            OcclusionPortal* portal = static_cast<OcclusionPortal*>(p);
            const int32_t gate = kit.GetGateForPortalNumber(handle, int32_t(scene->indexPortals + k));
            portal->SetPortalIndex(gate);
            if (gate != -1 && m_PortalState != nullptr)
                kit.SetGateState(m_PortalState, gate, portal->IsOpen());
        }
    }
}

void RegisterOcclusionCullingClasses()
{
    namespace d = occlusioncullingdata_detail;
    ClassImplementation data;
    data.factory = d::ProduceData;
    data.size = int32_t(sizeof(OcclusionCullingData));
    SetClassImplementation(TypeStorage::OcclusionCullingData, data);
    ClassImplementation settings;
    settings.factory = d::ProduceSettings;
    settings.size = int32_t(sizeof(OcclusionCullingSettings));
    SetClassImplementation(TypeStorage::OcclusionCullingSettings, settings);
    RegisterOcclusionPortalClasses();
    GetRendererSceneHooks().resetPortalIndices = &OcclusionPortal::ResetAllPortalIndices;
}
