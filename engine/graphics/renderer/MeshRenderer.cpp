#include "engine/graphics/renderer/MeshRenderer.h"

#include "engine/graphics/renderer/DrawBatcher.h"
#include "engine/graphics/lod/LODCulling.h"

#include <algorithm>
#include <cmath>
#include <new>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/mesh/MeshComponentTransfer.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/renderer/BlendshapePropertyBinding.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/renderer/RenderNodeFlatten.h"
#include "engine/graphics/renderer/RendererUpdateTable.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/graphics/renderer/bindings/MeshRendererBindings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "engine/object/transform/Transform.h"

namespace meshrenderer_detail
{
Object* ProduceMeshFilter(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) MeshFilter(label);
}
Object* ProduceMeshRenderer(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) MeshRenderer(label);
}
void RegisterAtStartUp(void*)
{
    RegisterMeshRendererClasses();
}
RegisterRuntimeInitializeAndCleanup gMeshRendererRegistration(RegisterAtStartUp, nullptr);

void SendFilterChanged(Component& component)
{
    if (!component.IsAttached())
        return;
    MessageData data;
    component.GetGameObject().SendMessage(Messages::kOnMeshFilterChanged, data);
}

void OnDidAddComponentMessage(void* receiver, int, MessageData&)
{
    static_cast<MeshFilter*>(static_cast<Component*>(receiver))->AssignMeshToRenderer();
}
void OnMeshChangedMessage(void* receiver, int, MessageData&)
{
    static_cast<MeshRenderer*>(static_cast<Component*>(receiver))->UpdateLocalAABB();
}
void OnMeshDeletedMessage(void* receiver, int, MessageData&)
{
    static_cast<MeshRenderer*>(static_cast<Component*>(receiver))->OnMeshDeleted();
}

bool MeshNeedsUpload(const Mesh* mesh)
{
    return mesh != nullptr && (mesh->GetMeshFlags() & (kMeshVertexDataChanged | kMeshIndexDataChanged)) != 0;
}

// The box of centre -/+ extent transformed: centre' = M centre, extent' = |M3x3| extent.
AABB TransformBox(const AABB& box, const Matrix4x4f& m)
{
    const Vector3f c = m.MultiplyPoint3(box.center);
    const Vector3f e = box.extent;
    Vector3f extent;
    for (int r = 0; r < 3; ++r)
        extent[r] = std::fabs(m.Get(r, 0)) * e.x + std::fabs(m.Get(r, 1)) * e.y + std::fabs(m.Get(r, 2)) * e.z;
    return AABB(c, extent);
}
} // namespace meshrenderer_detail

// ---- MeshFilter

MeshFilter::MeshFilter(MemLabelId label) : Component(label)
{
}

MeshFilter::~MeshFilter() = default;

const Type* MeshFilter::GetTypeRecord() const
{
    return &TypeStorage::MeshFilter;
}

const Type* MeshFilter::GetTypeStatic()
{
    return &TypeStorage::MeshFilter;
}

void MeshFilter::Reset()
{
    Component::Reset();
    m_Mesh = PPtr<Mesh>();
}

template <class TransferFunction>
void MeshFilter::TransferFields(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    TransferMeshFilterFields(transfer, m_Mesh);
}

void MeshFilter::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void MeshFilter::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void MeshFilter::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void MeshFilter::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void MeshFilter::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void MeshFilter::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

MeshRenderer* MeshFilter::FindRenderer() const
{
    return IsAttached() ? GetGameObject().QueryComponent<MeshRenderer>() : nullptr;
}

void MeshFilter::PostLoad(int mode)
{
    Component::PostLoad(mode);
    AssignMeshToRenderer();
}

void MeshFilter::SetSharedMesh(int32_t meshID)
{
    m_Mesh = PPtr<Mesh>(meshID);
    if (MeshRenderer* renderer = FindRenderer())
        renderer->SetSharedMesh(meshID);
    meshrenderer_detail::SendFilterChanged(*this);
}

void MeshFilter::SetInstantiatedMesh(Mesh* mesh)
{
    SetSharedMesh(mesh != nullptr ? mesh->GetInstanceID() : 0);
}

void MeshFilter::AssignMeshToRenderer()
{
    MeshRenderer* renderer = FindRenderer();
    if (renderer != nullptr && renderer->GetSharedMeshID() != m_Mesh.GetInstanceID())
        renderer->SetSharedMesh(m_Mesh.GetInstanceID());
    meshrenderer_detail::SendFilterChanged(*this);
}

void MeshFilter::WillDestroyComponent()
{
    MeshRenderer* renderer = FindRenderer();
    if (renderer != nullptr && renderer->GetSharedMeshID() != 0)
        renderer->SetSharedMesh(0);
    meshrenderer_detail::SendFilterChanged(*this);
}

Mesh* MeshFilter::GetInstantiatedMesh()
{
    Mesh* mesh = m_Mesh.Dereference();
    if (mesh != nullptr && mesh->GetOwnerInstanceID() == GetInstanceID())
        return mesh;
    if (!IsPlayMode())
        ErrorStringObject("Instantiating mesh due to calling MeshFilter.mesh during edit mode. This will leak meshes. "
                          "Please use MeshFilter.sharedMesh instead.",
                          GetInstanceID());
    Mesh* result;
    if (mesh != nullptr && mesh->GetSharedData().vertexData.GetDataPtr() != nullptr)
    {
        result = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
        if (result == nullptr)
            return mesh;
        CopySerializedState(*mesh, *result);
        const core::string name = core::string(mesh->GetName()) + " Instance";
        result->SetName(name.c_str());
        result->SetOwnerInstanceID(GetInstanceID());
        result->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    }
    else
    {
        result = mesh;
        if (result == nullptr)
            result = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
        if (result == nullptr)
            return nullptr;
        result->SetName(IsAttached() ? GetGameObject().GetName() : GetName());
        result->SetOwnerInstanceID(GetInstanceID());
        result->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    }
    if (result != mesh)
    {
        // The swap keeps the renderer's place in its static batch.
        MeshRenderer* renderer = FindRenderer();
        uint16_t first = 0, count = 0;
        if (renderer != nullptr)
        {
            first = renderer->GetRendererData().staticBatchFirstSubMesh;
            count = renderer->GetRendererData().staticBatchSubMeshCount;
        }
        SetSharedMesh(result->GetInstanceID());
        if (renderer != nullptr)
        {
            renderer->GetRendererData().staticBatchFirstSubMesh = first;
            renderer->GetRendererData().staticBatchSubMeshCount = count;
            renderer->UpdateLocalAABB();
        }
    }
    return result;
}

void MeshFilter::InitializeClass()
{
    if (!GetFieldRenames().Contains("MeshFilter", "m_Mesh", "m_LodMesh"))
        RegisterFieldRename("MeshFilter", "m_LodMesh", "m_Mesh");
    GetMessageHandler().RegisterMessageCallback(&TypeStorage::MeshFilter, Messages::kOnDidAddComponent,
                                                meshrenderer_detail::OnDidAddComponentMessage,
                                                Messages::kOnDidAddComponent.parameterType);
}

// ---- MeshRenderer

MeshRenderer::MeshRenderer(MemLabelId label)
    : Renderer(label, kRendererMesh), m_CachedMesh(nullptr), m_CachedAdditionalMesh(nullptr), m_DrawOption(0),
      m_SharedMeshID(0)
{
}

MeshRenderer::~MeshRenderer()
{
    m_MeshNode.Unlink();
    m_AdditionalMeshNode.Unlink();
}

const Type* MeshRenderer::GetTypeRecord() const
{
    return &TypeStorage::MeshRenderer;
}

const Type* MeshRenderer::GetTypeStatic()
{
    return &TypeStorage::MeshRenderer;
}

void MeshRenderer::CleanupBeforeDestroy()
{
    m_MeshNode.Unlink();
    m_AdditionalMeshNode.Unlink();
    m_CachedMesh = nullptr;
    m_CachedAdditionalMesh = nullptr;
    Renderer::CleanupBeforeDestroy();
}

void MeshRenderer::PostLoad(int mode)
{
    Renderer::PostLoad(mode);
    UpdateCachedMesh();
}

template <class TransferFunction>
void MeshRenderer::TransferFields(TransferFunction& transfer)
{
    TransferRendererFields(transfer);
    TransferMeshRendererFields(transfer, m_AdditionalVertexStreams);
}

void MeshRenderer::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void MeshRenderer::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void MeshRenderer::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void MeshRenderer::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void MeshRenderer::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void MeshRenderer::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

uint32_t MeshRenderer::GetStaticBatchIndex() const
{
    return m_CachedMesh != nullptr && m_Data.staticBatchSubMeshCount != 0 ? uint32_t(m_CachedMesh->GetInstanceID()) : 0;
}

void MeshRenderer::SetSharedMesh(int32_t meshID)
{
    m_SharedMeshID = meshID;
    UpdateCachedMesh();
}

void MeshRenderer::SetAdditionalVertexStreams(Mesh* mesh)
{
    m_AdditionalVertexStreams = PPtr<Mesh>(mesh != nullptr ? mesh->GetInstanceID() : 0);
    UpdateCachedMesh();
}

void MeshRenderer::UpdateCachedMesh()
{
    Mesh* mesh = PPtr<Mesh>(m_SharedMeshID).Dereference();
    if (mesh != m_CachedMesh)
    {
        if (m_CachedMesh != nullptr)
            ClearStaticBatchInfo();
        m_CachedMesh = mesh;
        m_MeshNode.Unlink();
        if (mesh != nullptr)
            mesh->AddUser(m_MeshNode, this);
    }
    Mesh* additional = m_AdditionalVertexStreams.Dereference();
    if (additional != m_CachedAdditionalMesh)
    {
        m_CachedAdditionalMesh = additional;
        m_AdditionalMeshNode.Unlink();
        if (additional != nullptr)
            additional->AddUser(m_AdditionalMeshNode, this);
    }
    UpdateLocalAABB();
}

void MeshRenderer::UpdateLocalAABB()
{
    AABB& local = m_TransformInfo.localAABB;
    if (m_CachedMesh == nullptr)
        local = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    else
    {
        const uint32_t n = m_Data.staticBatchSubMeshCount;
        const uint32_t f = m_Data.staticBatchFirstSubMesh;
        const dynamic_array<SubMesh>& subMeshes = m_CachedMesh->GetSharedData().subMeshes;
        if (n == 0)
            local = m_CachedMesh->GetLocalAABB();
        else if (n == 1)
            local = f < subMeshes.size() ? subMeshes[f].localAABB : AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        else
        {
            MinMaxAABB box;
            bool any = false;
            for (uint32_t s = f; s < f + n && s < subMeshes.size(); ++s)
            {
                const AABB& b = subMeshes[s].localAABB;
                if (!any)
                    box = MinMaxAABB(b.GetMin(), b.GetMax());
                else
                    box.Encapsulate(MinMaxAABB(b.GetMin(), b.GetMax()));
                any = true;
            }
            local = any ? AABB((box.min + box.max) * 0.5f, (box.max - box.min) * 0.5f) : AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        }
    }
    SetTransformDirty();
}

void MeshRenderer::OnMeshDeleted()
{
    m_CachedMesh = nullptr;
    m_CachedAdditionalMesh = nullptr;
    UpdateLocalAABB();
}

bool MeshRenderer::FlattenInto(RendererCullContext& context, bool onJob)
{
    if (m_CachedMesh == nullptr)
        return false;
    if (!onJob)
    {
        if (meshrenderer_detail::MeshNeedsUpload(m_CachedMesh))
            m_CachedMesh->UpdateGpuBuffers();
        if (meshrenderer_detail::MeshNeedsUpload(m_CachedAdditionalMesh))
            m_CachedAdditionalMesh->UpdateGpuBuffers();
    }
    else if (meshrenderer_detail::MeshNeedsUpload(m_CachedMesh) ||
             meshrenderer_detail::MeshNeedsUpload(m_CachedAdditionalMesh))
    {
        context.AddVisible(); // uploads happen on the main thread
        return false;
    }
    // LOD groups hand their fade through the pass's LOD data; without them the fade is 0.
    const float lodFade = GetSceneNodeLODFade(context.sceneNodes[context.visibleIndices[0]],
                                              static_cast<const CullingLODData*>(context.lodData));
    RenderNode& node = context.nodes[context.nodeIndex];
    FlattenKindNode(*this, node, lodFade);
    if (context.flattenLighting)
        FlattenLightingInfo(*this, m_TransformInfo, context.lighting, node);
    if (onJob)
    {
        if (!FlattenKindLoadedMaterials(*this, context, node))
        {
            context.AddVisible();
            return false;
        }
    }
    else
        FlattenMaterials(*this, *context.allocator, node);
    node.meshID = m_CachedMesh->GetMeshID();
    void* memory = context.allocator->Allocate(sizeof(MeshRenderingData));
    MeshRenderingData* data = new (memory) MeshRenderingData();
    data->Init(*m_CachedMesh, m_CachedAdditionalMesh, GetInstanceID(), nullptr, nullptr);
    node.batchMode = uint32_t(m_DrawOption ^ 1u) | (node.rendererData.staticBatchSubMeshCount == 0 ? 2u : 0u);
    SetMeshRenderNodeCallbacks(node, data);
    node.rendererInstanceID = GetInstanceID();
    ++context.nodeIndex;
    return true;
}

void MeshRenderer::FlattenMainThread(RendererCullContext& context, void*)
{
    for (uint32_t k = 0; k < context.visibleCount; ++k)
    {
        const RendererSceneNode& sceneNode = context.sceneNodes[context.visibleIndices[k]];
        if (sceneNode.renderer == nullptr || sceneNode.renderer->GetRendererType() != kRendererMesh)
            break;
        static_cast<MeshRenderer*>(sceneNode.renderer)->FlattenInto(context, false);
    }
}

void MeshRenderer::FlattenJob(RendererCullContext& context, void*)
{
    for (uint32_t k = 0; k < context.visibleCount; ++k)
    {
        const RendererSceneNode& sceneNode = context.sceneNodes[context.visibleIndices[k]];
        if (sceneNode.renderer == nullptr || sceneNode.renderer->GetRendererType() != kRendererMesh)
            break;
        static_cast<MeshRenderer*>(sceneNode.renderer)->FlattenInto(context, true);
    }
}

int32_t MeshRenderer::AddAsRenderNode(RenderNode* nodes, const RenderNodeSource& source)
{
    if (m_CachedMesh == nullptr)
        return -1;
    if (meshrenderer_detail::MeshNeedsUpload(m_CachedMesh))
        m_CachedMesh->UpdateGpuBuffers();
    const int32_t index = FlattenToRenderNode(nodes, source);
    if (index < 0)
        return index;
    RenderNode& node = nodes[source.nodeIndex];
    node.meshID = m_CachedMesh->GetMeshID();
    void* memory = source.allocator->Allocate(sizeof(MeshRenderingData));
    MeshRenderingData* data = new (memory) MeshRenderingData();
    data->Init(*m_CachedMesh, m_CachedAdditionalMesh, GetInstanceID(), nullptr, nullptr);
    SetMeshRenderNodeCallbacks(node, data);
    return index;
}

void MeshRenderer::TransformChanged(RendererUpdateContext* context, uint32_t, const TransformAccess* accesses,
                                    uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        Transform* transform = accesses[i].hierarchy->transforms[accesses[i].index];
        if (transform == nullptr || !transform->IsAttached())
            continue;
        GameObject& go = transform->GetGameObject();
        for (int c = 0; c < go.GetComponentCount(); ++c)
        {
            Component* component = go.GetComponentPtrAtIndex(c);
            if (component == nullptr || component->GetTypeRecord() != &TypeStorage::MeshRenderer)
                continue;
            MeshRenderer& renderer = *static_cast<MeshRenderer*>(component);
            Transform* source = transform;
            if (renderer.GetRendererData().staticBatchSubMeshCount != 0)
                if (Transform* root = renderer.GetBatchingTransform())
                    source = root;
            const Matrix4x4f world = source->GetLocalToWorldMatrix();
            const AABB bounds = meshrenderer_detail::TransformBox(renderer.GetTransformInfo().localAABB, world);
            ApplyRendererTransformUpdate(*context, renderer, world, bounds, source->GetTransformType());
        }
    }
}

void MeshRenderer::InitializeClass()
{
    MessageHandler& handler = GetMessageHandler();
    handler.RegisterMessageCallback(&TypeStorage::MeshRenderer, Messages::kOnDidModifyMeshBounds,
                                    meshrenderer_detail::OnMeshChangedMessage, Messages::kOnDidModifyMeshBounds.parameterType);
    handler.RegisterMessageCallback(&TypeStorage::MeshRenderer, Messages::kOnDidModifyMesh,
                                    meshrenderer_detail::OnMeshChangedMessage, Messages::kOnDidModifyMesh.parameterType);
    handler.RegisterMessageCallback(&TypeStorage::MeshRenderer, Messages::kOnDidModifyMeshDelete,
                                    meshrenderer_detail::OnMeshDeletedMessage,
                                    Messages::kOnDidModifyMeshDelete.parameterType);
    RegisterRendererTypeCallbacks(kRendererMesh, &MeshRenderer::FlattenMainThread, &MeshRenderer::FlattenJob, nullptr,
                                  nullptr);
    // Classes initialise in type order, the mesh renderer before the renderer base: the table
    // and the transform dispatch are made here when the base has not made them yet, or mesh
    // renderers would never hear their transforms.
    RendererUpdateTable::Create();
    if (TransformChangeDispatch::Get() == nullptr)
        CreateTransformDispatches();
    RegisterRendererUpdateCallbacks(kRendererMesh, &MeshRenderer::TransformChanged, CreateDefaultRendererUpdateContext,
                                    CreateDefaultSingleRendererUpdateContext, DestroyDefaultRendererUpdateContext);
    InitializeMeshRenderNodes();
    InitializeBlendshapePropertyBinding();
    // The forward loop draws mesh nodes through batchers once mesh drawing exists.
    RegisterForwardBatcherHooks();
}

void MeshRenderer::CleanupClass()
{
    RegisterRendererTypeCallbacks(kRendererMesh, nullptr, nullptr, nullptr, nullptr);
    CleanupMeshRenderNodes();
    CleanupBlendshapePropertyBinding();
}

void RegisterMeshRendererClasses()
{
    ClassImplementation filter;
    filter.factory = meshrenderer_detail::ProduceMeshFilter;
    filter.size = int32_t(sizeof(MeshFilter));
    filter.initializeClass = &MeshFilter::InitializeClass;
    SetClassImplementation(TypeStorage::MeshFilter, filter);
    ClassImplementation renderer;
    renderer.factory = meshrenderer_detail::ProduceMeshRenderer;
    renderer.size = int32_t(sizeof(MeshRenderer));
    renderer.initializeClass = &MeshRenderer::InitializeClass;
    renderer.cleanupClass = &MeshRenderer::CleanupClass;
    SetClassImplementation(TypeStorage::MeshRenderer, renderer);
    RegisterMeshRendererScriptingCalls();
}
