#include "engine/graphics/renderer/Renderer.h"

#include "engine/graphics/renderer/RendererAnimationBinding.h"
#include "engine/graphics/renderer/RendererUpdateTable.h"

#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/MessageIdentifier.h"
#include "engine/object/Messages.h"
#include "engine/object/TagManager.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"

namespace renderer_detail
{
RendererServices g_Services;

// Renderer counts per game object instance id (objects with renderers in the scene); a small
// sorted array, since only objects with renderers in the scene are listed.
struct GameObjectCount
{
    int32_t gameObjectID;
    int32_t count;
};
dynamic_array<GameObjectCount>& GameObjectCounts()
{
    static dynamic_array<GameObjectCount> counts(kMemRenderer);
    return counts;
}
size_t FindCount(int32_t id)
{
    dynamic_array<GameObjectCount>& counts = GameObjectCounts();
    size_t lo = 0, hi = counts.size();
    while (lo < hi)
    {
        const size_t mid = (lo + hi) / 2;
        if (counts[mid].gameObjectID < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int32_t g_IdentityGameObject = 0;
int32_t g_IdentityTransform = 0;

RendererAnimationHooks g_AnimationHooks;
int g_HierarchySystem = -1;

// A key change refreshes only renderers already in a group; a hierarchy change refreshes every
// renderer when the sorting group system is present, since a renderer moved below a group must
// join it (its id is still "none" then).
void RefreshSortingGroupOf(Renderer& renderer, bool hierarchyChanged = false)
{
    if (renderer.GetSortingGroupID(0) == kNoSortingGroupID && !(hierarchyChanged && g_Services.refreshSortingGroup != nullptr))
        return;
    if (g_Services.refreshSortingGroup != nullptr)
        g_Services.refreshSortingGroup(renderer);
    else
        for (int i = 0; i < renderer.GetSortingGroupEntryCount(); ++i)
            renderer.SetSortingGroupID(kNoSortingGroupID, i); // no sorting group system: no group
}

template <class F>
void ForEachRendererOf(GameObject& go, F&& f)
{
    for (int c = 0; c < go.GetComponentCount(); ++c)
    {
        Component* component = go.GetComponentPtrAtIndex(c);
        if (component != nullptr && component->IsDerivedFrom(&TypeStorage::Renderer))
            f(*static_cast<Renderer*>(component));
    }
}

void OnRendererHierarchyChanged(const TransformAccess* entries, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        Transform* t = entries[i].hierarchy->transforms[entries[i].index];
        if (t != nullptr && t->IsAttached())
            ForEachRendererOf(t->GetGameObject(), [](Renderer& r) { RefreshSortingGroupOf(r, true); });
    }
}

void SetHierarchyInterest(Renderer& renderer, bool on)
{
    if (g_HierarchySystem < 0 || !renderer.IsAttached())
        return;
    if (Transform* t = renderer.GetGameObject().QueryComponent<Transform>())
        t->GetHierarchy()->SetSystemInterested(t->GetTransformAccess().index, g_HierarchySystem, on);
}

void OnLayersChangedMessage(void* receiver, int, MessageData&)
{
    static_cast<Renderer*>(static_cast<Component*>(receiver))->OnLayersChanged();
}
void OnCullSceneChangedMessage(void* receiver, int, MessageData&)
{
    static_cast<Renderer*>(static_cast<Component*>(receiver))->OnCullSceneChanged();
}
} // namespace renderer_detail

RendererServices& GetRendererServices()
{
    return renderer_detail::g_Services;
}

namespace Quarn
{
Renderer::Renderer(MemLabelId label, uint32_t rendererType)
    : Component(label), BaseRenderer(rendererType), m_Materials(label), m_SceneHandle(-1), m_StaticBatchRoot(0),
      m_LODGroup(nullptr), m_Enabled(1), m_SortingLayerID(0), m_SortingOrder(0), m_SortingLayer(0)
{
    SetMotionVectorBits(1);
    SetReflectionProbeUsage(1);
    SetLightProbeUsage(1);
}

Renderer::~Renderer() = default;

const Type* Renderer::GetTypeRecord() const
{
    return &TypeStorage::Renderer;
}

const Type* Renderer::GetTypeStatic()
{
    return &TypeStorage::Renderer;
}

void Renderer::CleanupBeforeDestroy()
{
    if (m_LODGroup != nullptr && renderer_detail::g_Services.removeFromLODGroup != nullptr)
        renderer_detail::g_Services.removeFromLODGroup(*this, m_LODGroup);
    m_LODGroup = nullptr;
    // A renderer destroyed while in the scene must not leave a node behind.
    if (IsInScene())
        RemoveFromScene();
    Component::CleanupBeforeDestroy();
}

void Renderer::PostLoad(int mode)
{
    Component::PostLoad(mode);
    RefreshSceneState();
}

void Renderer::CheckConsistency()
{
    Component::CheckConsistency();
    if (m_Data.staticBatchSubMeshCount > m_Materials.size())
        m_Data.staticBatchSubMeshCount = uint16_t(m_Materials.size());
}

void Renderer::Reset()
{
    Component::Reset();
}

void Renderer::ResetMaterialCount()
{
    SetMaterialCount(1);
}

void Renderer::SupportedMessagesDidChange(uint32_t)
{
    if (!IsInScene() || renderer_detail::g_Services.getSceneNode == nullptr)
        return;
    RendererSceneNode* node = renderer_detail::g_Services.getSceneNode(m_SceneHandle);
    if (node == nullptr)
        return;
    const bool willRender = (Messages::kOnWillRenderObject.options & 8) != 0 && IsAttached() &&
                            GetGameObject().WillHandleMessage(Messages::kOnWillRenderObject);
    node->flags = willRender ? (node->flags | kSceneNodeWillRenderBit) : (node->flags & ~kSceneNodeWillRenderBit);
}

void Renderer::Deactivate(int)
{
    RemoveFromManagers();
}

void Renderer::RemoveFromManagers()
{
    if (IsInScene())
        RemoveFromScene();
    else if (renderer_detail::g_Services.cancelPendingAdd != nullptr)
        renderer_detail::g_Services.cancelPendingAdd(*this);
}

void Renderer::SetEnabled(bool enabled)
{
    m_Enabled = enabled ? 1 : 0;
    UpdateSceneRegistration();
}

void Renderer::BecameVisible()
{
    m_Data.flags |= kRendererVisibleBit;
    // Listeners of the renderer (an Animator's or a legacy animation's culling) hear kind 0 for
    // visible, 1 for invisible.
    Object::InvokeEventCallbacks(this, kRendererEventBecameVisible);
    MessageData data;
    if (IsAttached())
        GetGameObject().SendMessage(Messages::kOnBecameVisible, data);
}

void Renderer::BecameInvisible()
{
    m_Data.flags &= ~kRendererVisibleBit;
    Object::InvokeEventCallbacks(this, kRendererEventBecameInvisible);
    MessageData data;
    if (IsAttached())
        GetGameObject().SendMessage(Messages::kOnBecameInvisible, data);
}

uint32_t Renderer::GetLayer() const
{
    return IsAttached() ? GetGameObject().GetLayer() : 0;
}

int32_t Renderer::GetMaterial(int index) const
{
    if (index < 0 || size_t(index) >= m_Materials.size())
        return 0;
    return m_Materials[size_t(index)].instanceID;
}

void Renderer::SetMaterialCount(int count)
{
    if (count < 0)
        count = 0;
    if (size_t(count) == m_Materials.size())
        return;
    const size_t old = m_Materials.size();
    m_Materials.resize_uninitialized(size_t(count));
    for (size_t i = old; i < m_Materials.size(); ++i)
        m_Materials[i].instanceID = 0;
    if (m_Data.staticBatchSubMeshCount > m_Materials.size())
        m_Data.staticBatchSubMeshCount = uint16_t(m_Materials.size());
    if (IsInScene())
        SetTransformDirty();
}

void Renderer::SetMaterial(int32_t materialID, int index)
{
    // Scripts hand the index in: an index outside the list is refused, not written.
    if (index < 0 || size_t(index) >= m_Materials.size())
    {
        ErrorStringObject("Material index is out of bounds.", GetInstanceID());
        return;
    }
    m_Materials[size_t(index)].instanceID = materialID;
}

int32_t Renderer::GetMaterialInstance(int index, uint32_t quietFlags)
{
    if (index < 0)
        return 0;
    const int32_t source = GetMaterial(index);
    if (renderer_detail::g_Services.getInstanceForRenderer == nullptr)
        return source; // no material system yet: the slot's material as is
    const int32_t instance = renderer_detail::g_Services.getInstanceForRenderer(*this, source, (quietFlags & 1) != 0);
    if (instance != 0 && instance != source)
    {
        if (size_t(index) >= m_Materials.size())
            SetMaterialCount(index + 1);
        m_Materials[size_t(index)].instanceID = instance;
    }
    return instance;
}

void Renderer::SetSharedMaterial(int32_t materialID)
{
    if (m_Materials.empty())
        SetMaterialCount(1);
    m_Materials[0].instanceID = materialID;
}

void Renderer::SetSharedMaterials(const int32_t* ids, int count)
{
    if (ids == nullptr)
    {
        ErrorString("material array is null");
        return;
    }
    SetMaterialCount(count);
    for (int i = 0; i < count; ++i)
        m_Materials[size_t(i)].instanceID = ids[i];
}

void Renderer::UpdateSortingKey()
{
    const uint32_t layer = (uint32_t(uint16_t(m_SortingLayer)) ^ 0x8000u) << 16;
    const uint32_t order = (uint32_t(int32_t(m_SortingOrder) + 0x8000)) & 0xFFFFu;
    SetSortingKey(layer | order);
    renderer_detail::RefreshSortingGroupOf(*this);
}

void Renderer::SetSortingLayerID(int32_t id)
{
    int16_t value;
    if (!ResolveSortingLayerValue(id, GetInstanceID(), value))
        return;
    m_SortingLayerID = id;
    m_SortingLayer = value;
    UpdateSortingKey();
}

int32_t Renderer::GetSortingLayerID() const
{
    TagManager* tags = GetTagManagerPtr();
    return tags != nullptr ? int32_t(tags->GetSortingLayerIDFromValue(m_SortingLayer)) : 0;
}

core::string Renderer::GetSortingLayerName() const
{
    TagManager* tags = GetTagManagerPtr();
    return tags != nullptr ? tags->GetSortingLayerNameFromValue(m_SortingLayer) : core::string("<unknown layer>");
}

void Renderer::SetSortingLayerName(const core::string& name)
{
    TagManager* tags = GetTagManagerPtr();
    SetSortingLayerID(tags != nullptr ? int32_t(tags->GetSortingLayerIDFromName(name)) : 0);
}

void Renderer::SetSortingOrder(int16_t order)
{
    if (order == m_SortingOrder)
        return;
    m_SortingOrder = order;
    UpdateSortingKey();
}

void Renderer::SetShadowCastingMode(uint32_t mode)
{
    SetShadowCastingBits(mode);
    if (IsInScene() && renderer_detail::g_Services.getSceneNode != nullptr)
        if (RendererSceneNode* node = renderer_detail::g_Services.getSceneNode(m_SceneHandle))
            node->flags = (node->flags & 0x3FFFFFFFu) | ((mode & 3u) << kSceneNodeShadowShift);
}

void Renderer::SetStaticBatchInfo(int firstSubMesh, int subMeshCount)
{
    m_Data.staticBatchFirstSubMesh = uint16_t(firstSubMesh);
    m_Data.staticBatchSubMeshCount = uint16_t(subMeshCount);
}

void Renderer::ClearStaticBatchInfo()
{
    m_Data.staticBatchFirstSubMesh = 0;
    m_Data.staticBatchSubMeshCount = 0;
    if (IsInScene())
        SetTransformDirty();
}

Transform* Renderer::GetBatchingTransform()
{
    if (m_Data.staticBatchSubMeshCount == 0)
        return IsAttached() ? GetGameObject().QueryComponent<Transform>() : nullptr;
    Object* root = m_StaticBatchRoot != 0 ? FindObjectInInstanceIDMap(m_StaticBatchRoot) : nullptr;
    if (root != nullptr && root->IsDerivedFrom(&TypeStorage::Transform))
        return static_cast<Transform*>(root);
    return GetIdentityTransform();
}

void Renderer::SetTransformDirty()
{
    if (IsInScene())
        if (RendererUpdateTable* table = RendererUpdateTable::Get())
            table->MarkRendererDirty(*this);
}

void Renderer::UpdateTransformInfo()
{
    if (RendererUpdateTable* table = RendererUpdateTable::Get())
        table->UpdateTransformInfo(*this, nullptr);
}

const AABB& Renderer::GetWorldAABB()
{
    UpdateTransformInfo();
    return m_TransformInfo.worldAABB;
}

const AABB& Renderer::GetLocalAABB()
{
    UpdateTransformInfo();
    return m_TransformInfo.localAABB;
}

const Matrix4x4f& Renderer::GetWorldMatrix()
{
    UpdateTransformInfo();
    return m_TransformInfo.worldMatrix;
}

void Renderer::UpdateSceneRegistration()
{
    if (m_Enabled != 0 && IsAttached())
    {
        const bool active = GetGameObject().IsActive();
        if (active && !IsInScene())
            AddToScene();
        else if (!active && IsInScene())
            RemoveFromScene();
    }
    else if (IsInScene())
    {
        RemoveFromScene();
    }
}

void Renderer::AddToScene()
{
    namespace d = renderer_detail;
    if (d::g_Services.addToScene == nullptr)
        return; // no renderer scene: stays out
    m_SceneHandle = d::g_Services.addToScene(*this);
    if (m_SceneHandle == -1)
        return; // queued while the scene is culled
    if (RendererSceneNode* node = d::g_Services.getSceneNode != nullptr ? d::g_Services.getSceneNode(m_SceneHandle) : nullptr)
    {
        node->renderer = this;
        node->layer = GetLayer();
        uint32_t flags = node->flags & ~(kSceneNodeWillRenderBit | (3u << kSceneNodeShadowShift));
        if ((Messages::kOnWillRenderObject.options & 8) != 0 && GetGameObject().WillHandleMessage(Messages::kOnWillRenderObject))
            flags |= kSceneNodeWillRenderBit;
        flags |= GetShadowCastingBits() << kSceneNodeShadowShift;
        node->flags = flags;
        // The claiming LOD group's index and the mask of its levels that list this renderer.
        uint32_t lodIndex = 0;
        uint8_t lodMask = 0;
        if (m_LODGroup != nullptr && d::g_Services.lodGroupIndexAndMask != nullptr)
            d::g_Services.lodGroupIndexAndMask(*this, m_LODGroup, lodIndex, lodMask);
        node->lodIndexAndFlags = (node->lodIndexAndFlags & 0xF0000000u) | (lodIndex & 0x0FFFFFFFu);
        node->lodMask = lodMask;
        node->lodManagerID = 0;
    }
    m_LastTransformUpdateFrame = -1;
    if (RendererUpdateTable* table = RendererUpdateTable::Get())
        table->RegisterRenderer(*this);
    dynamic_array<d::GameObjectCount>& counts = d::GameObjectCounts();
    const int32_t goID = GetGameObjectInstanceID();
    const size_t at = d::FindCount(goID);
    if (at < counts.size() && counts[at].gameObjectID == goID)
    {
        ++counts[at].count;
    }
    else
    {
        counts.insert(counts.begin() + at, d::GameObjectCount{goID, 1});
        d::SetHierarchyInterest(*this, true);
    }
    OnAddedToScene();
    OnCullSceneChanged();
}

void Renderer::RemoveFromScene()
{
    namespace d = renderer_detail;
    const int32_t handle = m_SceneHandle;
    if (RendererUpdateTable* table = RendererUpdateTable::Get())
        table->UnregisterRenderer(*this);
    if (d::g_Services.removeFromScene != nullptr && handle != -1)
        d::g_Services.removeFromScene(*this, handle);
    m_SceneHandle = -1;
    if (handle != -1 && IsVisibleFlagSet())
        BecameInvisible();
    if (handle != -1)
    {
        dynamic_array<d::GameObjectCount>& counts = d::GameObjectCounts();
        const int32_t goID = GetGameObjectInstanceID();
        const size_t at = d::FindCount(goID);
        if (at < counts.size() && counts[at].gameObjectID == goID && --counts[at].count == 0)
        {
            counts.erase(counts.begin() + at);
            d::SetHierarchyInterest(*this, false);
        }
    }
    OnRemovedFromScene();
}

void Renderer::RefreshSceneState()
{
    UpdateSceneRegistration();
    UpdateSortingKey();
    if (IsInScene() && renderer_detail::g_Services.getSceneNode != nullptr)
        if (RendererSceneNode* node = renderer_detail::g_Services.getSceneNode(m_SceneHandle))
            node->flags = (node->flags & 0x3FFFFFFFu) | (GetShadowCastingBits() << kSceneNodeShadowShift);
}

void Renderer::OnLayersChanged()
{
    if (IsInScene() && renderer_detail::g_Services.getSceneNode != nullptr)
        if (RendererSceneNode* node = renderer_detail::g_Services.getSceneNode(m_SceneHandle))
            node->layer = GetLayer();
}

void Renderer::OnCullSceneChanged()
{
    if (IsInScene() && IsAttached() && renderer_detail::g_Services.getSceneNode != nullptr)
        if (RendererSceneNode* node = renderer_detail::g_Services.getSceneNode(m_SceneHandle))
            // Run-time scenes all draw on the default stage: the mask stays the default one. The
            // scene handle is an address, never a mask: copied in, it culled every renderer
            // whose hierarchy had moved.
            node->cullScene = 0x8000000000000000ull;
}

int Renderer::GetRendererCountForGameObject(int32_t gameObjectID)
{
    const dynamic_array<renderer_detail::GameObjectCount>& counts = renderer_detail::GameObjectCounts();
    const size_t at = renderer_detail::FindCount(gameObjectID);
    return at < counts.size() && counts[at].gameObjectID == gameObjectID ? counts[at].count : 0;
}

Transform* Renderer::GetIdentityTransform()
{
    namespace d = renderer_detail;
    if (d::g_IdentityTransform != 0)
        if (Object* t = FindObjectInInstanceIDMap(d::g_IdentityTransform))
            return static_cast<Transform*>(t);
    GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, MemLabelId(50), kCreateObjectDefault));
    if (go == nullptr)
        return nullptr;
    go->Reset();
    go->SetName("InternalIdentityTransform");
    Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, MemLabelId(50), kCreateObjectDefault));
    t->Reset();
    go->AddComponentInternal(t);
    go->SetHideFlags(125);
    d::g_IdentityGameObject = go->GetInstanceID();
    d::g_IdentityTransform = t->GetInstanceID();
    return t;
}

void Renderer::DestroyIdentityTransform()
{
    namespace d = renderer_detail;
    if (d::g_IdentityGameObject != 0)
        DestroyObjectFromInstanceID(d::g_IdentityGameObject);
    d::g_IdentityGameObject = 0;
    d::g_IdentityTransform = 0;
}

int Renderer::GetHierarchySystem()
{
    return renderer_detail::g_HierarchySystem;
}

void Renderer::OnGameObjectCullSceneChanged(GameObject& go)
{
    Transform* root = go.QueryComponent<Transform>();
    if (root == nullptr)
        return;
    TransformHierarchy& h = *root->GetHierarchy();
    const uint32_t index = root->GetTransformAccess().index;
    int32_t node = int32_t(index);
    for (uint32_t n = h.deepChildCount[index]; n > 0; --n, node = h.nextIndices[node])
    {
        Transform* t = h.transforms[node];
        if (t != nullptr && t->IsAttached())
            renderer_detail::ForEachRendererOf(t->GetGameObject(), [](Renderer& r) { r.OnCullSceneChanged(); });
    }
}

void Renderer::InitializeClass()
{
    RendererUpdateTable::Create();
    if (TransformChangeDispatch::Get() == nullptr)
        CreateTransformDispatches();
    if (TransformHierarchyChangeDispatch* dispatch = TransformHierarchyChangeDispatch::Get())
        renderer_detail::g_HierarchySystem = dispatch->RegisterSystem(4, renderer_detail::OnRendererHierarchyChanged);
    InitializeRendererAnimationBindings();
    GetMessageHandler().RegisterMessageCallback(TypeOf<Renderer>(), Messages::kOnLayersChanged,
                                                renderer_detail::OnLayersChangedMessage,
                                                Messages::kOnLayersChanged.parameterType);
    GetMessageHandler().RegisterMessageCallback(TypeOf<Renderer>(), Messages::kOnCullSceneChanged,
                                                renderer_detail::OnCullSceneChangedMessage,
                                                Messages::kOnCullSceneChanged.parameterType);
}

void Renderer::CleanupClass()
{
    RendererUpdateTable::Destroy();
    CleanupRendererAnimationBindings();
    if (TransformHierarchyChangeDispatch* dispatch = TransformHierarchyChangeDispatch::Get())
        if (renderer_detail::g_HierarchySystem >= 0)
            dispatch->UnregisterSystem(renderer_detail::g_HierarchySystem);
    renderer_detail::g_HierarchySystem = -1;
    // Forgets the identity transform (the object model's teardown frees the objects).
    renderer_detail::g_IdentityGameObject = 0;
    renderer_detail::g_IdentityTransform = 0;
    renderer_detail::GameObjectCounts().clear_dealloc();
}
} // namespace Quarn

float GetReceiveShadowsAnimated(Renderer& renderer)
{
    return renderer.GetReceiveShadows() ? 1.0f : 0.0f;
}

void SetReceiveShadowsAnimated(Renderer& renderer, float value)
{
    renderer.SetReceiveShadows(value < -0.001f || value > 0.001f);
}

bool ResolveSortingLayerValue(int32_t uniqueID, int32_t instanceID, int16_t& layerValue)
{
    TagManager* tags = GetTagManagerPtr();
    if (uniqueID != 0 && (tags == nullptr || !tags->IsSortingLayerIDValid(uint32_t(uniqueID))))
    {
        ErrorStringObject("Invalid layer id. Please use the unique id of the layer (which is not the same as its index in the list).",
                          instanceID);
        return false;
    }
    layerValue = int16_t(tags != nullptr ? tags->GetSortingLayerIndexFromID(uint32_t(uniqueID)) : 0);
    return true;
}

RendererAnimationHooks& GetRendererAnimationHooks()
{
    return renderer_detail::g_AnimationHooks;
}


void RegisterRendererClasses()
{
    ClassImplementation implementation;
    implementation.factory = nullptr;
    implementation.size = int32_t(sizeof(Renderer));
    implementation.initializeClass = &Renderer::InitializeClass;
    implementation.cleanupClass = &Renderer::CleanupClass;
    SetClassImplementation(TypeStorage::Renderer, implementation);
}
