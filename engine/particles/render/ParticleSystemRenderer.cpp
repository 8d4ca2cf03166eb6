#include "engine/particles/render/ParticleSystemRenderer.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include "engine/core/math/Matrix3x3f.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/mesh/MeshTypes.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/mesh/StripConversion.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/RendererUpdateTable.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/Messages.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/object/transform/TransformHierarchy.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemUpdate.h"
#include "engine/particles/render/ParticleGeometry.h"
#include "engine/particles/render/ParticleLightsModule.h"
#include "engine/particles/render/ParticleVertexStreams.h"
#include "engine/graphics/renderer/BaseRenderer.h"

namespace particlesystemrenderer_detail
{
const int kRendererVersion = 4;
std::atomic<int32_t> g_MaskInteractionName{-1};
std::once_flag g_MaskInteractionOnce;

Object* ProduceParticleSystemRenderer(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) ParticleSystemRenderer(label);
}

void OnMeshDeletedMessage(void* receiver, int, MessageData& data)
{
    ParticleSystemRenderer* r = static_cast<ParticleSystemRenderer*>(static_cast<Component*>(receiver));
    r->OnMeshDeleted(data.GetPointer<Mesh>());
}

// The three-component stored vector (meta flag set by the caller).
struct StoredVector3f
{
    float x = 0, y = 0, z = 0;
    static const char* GetTypeString() { return "Vector3f"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(z, "z");
    }
};

template <class TransferFunction>
constexpr bool IsTypeTreeRead()
{
    return std::is_same_v<TransferFunction, TypeTreeReadTransfer>;
}

// Stream groups of the obsolete stream mask, lowest bit first.
const uint8_t kMaskStreams[14][3] = {{0, 45, 45},  {1, 45, 45},  {2, 45, 45},  {3, 45, 45},  {4, 5, 45},
                                     {5, 8, 9},    {10, 11, 45}, {14, 12, 45}, {16, 15, 45}, {19, 31, 45},
                                     {21, 22, 45}, {34, 45, 45}, {38, 45, 45}, {25, 27, 45}};

void StreamsFromMask(uint32_t mask, uint8_t* list)
{
    int n = 0;
    for (int bit = 0; bit < 14; ++bit)
        if ((mask & (1u << bit)) != 0)
            for (int k = 0; k < 3 && kMaskStreams[bit][k] != 45 && n < kParticleMaxStreams; ++k)
                list[n++] = kMaskStreams[bit][k];
    list[n] = kParticleStreamListEnd;
}

int StreamListLength(const uint8_t* list)
{
    int n = 0;
    while (n < kParticleMaxStreams && list[n] != kParticleStreamListEnd)
        ++n;
    return n;
}

ParticleSystem* SystemOnObject(Component& c)
{
    GameObject* go = c.GetGameObjectPtr();
    if (go == nullptr)
        return nullptr;
    Component* s = go->QueryComponentByType(&TypeStorage::ParticleSystem);
    return s != nullptr ? static_cast<ParticleSystem*>(s) : nullptr;
}

// ---- the particle system's view of its renderer
int HookRenderMode(ParticleSystem& system)
{
    ParticleSystemRenderer* r = FindParticleSystemRenderer(system);
    return r != nullptr ? r->GetSettings().m_RenderMode : 0;
}
bool HookHasRenderer(ParticleSystem& system)
{
    return FindParticleSystemRenderer(system) != nullptr;
}
bool HookBoundsSettings(ParticleSystem& system, float& velocityScale, float& lengthScale, float pivot[3],
                        float& maxMeshExtent)
{
    ParticleSystemRenderer* r = FindParticleSystemRenderer(system);
    if (r == nullptr)
        return false;
    const ParticleRenderSettings& s = r->GetSettings();
    velocityScale = s.m_VelocityScale;
    lengthScale = s.m_LengthScale;
    pivot[0] = s.m_Pivot.x;
    pivot[1] = s.m_Pivot.y;
    pivot[2] = s.m_Pivot.z;
    maxMeshExtent = s.maxMeshExtent;
    return true;
}
void HookSetBounds(ParticleSystem& system, const float center[3], const float extents[3])
{
    if (ParticleSystemRenderer* r = FindParticleSystemRenderer(system))
        r->SetParticleBounds(Vector3f(center[0], center[1], center[2]), Vector3f(extents[0], extents[1], extents[2]));
}
bool HookVisible(ParticleSystem& system)
{
    ParticleSystemRenderer* r = FindParticleSystemRenderer(system);
    return r == nullptr || r->IsVisibleFlagSet();
}
bool HookInScene(ParticleSystem& system)
{
    ParticleSystemRenderer* r = FindParticleSystemRenderer(system);
    return r != nullptr && r->IsInScene();
}

// ---- the robust 3x3 inverse (column-major, element (r, c) at 3c + r)
// World matrix and world rotation (sign-corrected for mirrored parents) and position.
void WorldRotation(const Transform& transform, Quaternionf& rotation)
{
    Quaternionf q = transform.GetLocalRotation();
    for (const Transform* p = transform.GetParent(); p != nullptr; p = p->GetParent())
    {
        const Vector3f s = p->GetLocalScale();
        const float sx = s.x < 0 ? -1.0f : 1.0f, sy = s.y < 0 ? -1.0f : 1.0f, sz = s.z < 0 ? -1.0f : 1.0f;
        if (sy * sz < 0)
            q.x = -q.x;
        if (sx * sz < 0)
            q.y = -q.y;
        if (sx * sy < 0)
            q.z = -q.z;
        q = p->GetLocalRotation() * q;
    }
    rotation = q;
}
} // namespace particlesystemrenderer_detail

void InvertParticleBoundsMatrix3x3(const float in[9], float out[9])
{
    InvertMatrix3x3Robust(in, out);
}

ParticleSystemRenderer* FindParticleSystemRenderer(ParticleSystem& system)
{
    GameObject* go = system.GetGameObjectPtr();
    if (go == nullptr)
        return nullptr;
    Component* c = go->QueryComponentByType(&TypeStorage::ParticleSystemRenderer);
    return c != nullptr ? static_cast<ParticleSystemRenderer*>(c) : nullptr;
}

ParticleSystem* FindParticleSystemOf(ParticleSystemRenderer& renderer)
{
    return particlesystemrenderer_detail::SystemOnObject(renderer);
}

// ---- component

ParticleSystemRenderer::ParticleSystemRenderer(MemLabelId label)
    : Renderer(label, kRendererParticleSystem), m_MeshTriangleIndices{dynamic_array<uint16_t>(kMemDynamicArray),
                                                                      dynamic_array<uint16_t>(kMemDynamicArray),
                                                                      dynamic_array<uint16_t>(kMemDynamicArray),
                                                                      dynamic_array<uint16_t>(kMemDynamicArray)}
{
    SetShadowCastingBits(0);
    SetReceiveShadows(false);
    SetLightProbeUsage(0);
    SetReflectionProbeUsage(0);
    std::memset(static_cast<void*>(&m_Settings), 0, sizeof(m_Settings));
    std::memset(static_cast<void*>(&m_DrawData), 0, sizeof(m_DrawData));
    InitDynamicVBOChunkHandle(m_DrawData.chunk);
    InitDynamicVBOChunkHandle(m_DrawData.trailChunk);
    // The hash and the trail key have no value before the first layout build and batch: 0 fits.
    m_Settings.streamLayoutHash = 0;
    m_Settings.trailLightingKey = 0;
    m_Settings.uvStreamCount = 0;
    InitializeDefaults();
}

ParticleSystemRenderer::~ParticleSystemRenderer()
{
    WaitForMeshJobReaders();
    for (MeshUserNode& n : m_MeshUserNodes)
        n.Unlink();
}

void ParticleSystemRenderer::WaitForMeshJobReaders()
{
    // Geometry jobs of the last batch read the copied strip lists: they finish before a list changes.
    for (const dynamic_array<uint16_t>& list : m_MeshTriangleIndices)
        if (!list.empty())
        {
            WaitForParticleGeometryJobs();
            return;
        }
}

const Type* ParticleSystemRenderer::GetTypeRecord() const
{
    return &TypeStorage::ParticleSystemRenderer;
}

const Type* ParticleSystemRenderer::GetTypeStatic()
{
    return &TypeStorage::ParticleSystemRenderer;
}

void ParticleSystemRenderer::InitializeDefaults()
{
    ParticleRenderSettings& s = m_Settings;
    s.m_RenderMode = kParticleRenderBillboard;
    s.m_SortMode = 0;
    s.m_MinParticleSize = 0.0f;
    s.m_MaxParticleSize = 0.5f;
    s.m_CameraVelocityScale = 0.0f;
    s.m_VelocityScale = 0.0f;
    s.m_LengthScale = 2.0f;
    s.m_SortingFudge = 0.0f;
    s.m_NormalDirection = 1.0f;
    s.m_RenderAlignment = kParticleAlignView;
    s.m_Pivot = Vector3f(0, 0, 0);
    s.m_UseCustomVertexStreams = false;
    s.layoutBuiltForCustom = true;
    s.needsNoiseSum = false;
    s.needsNoiseImpulse = false;
    s.vertexStride = 0;
    s.extraStreamBytes = 0;
    s.maxMeshExtent = 0.0f;
    std::memset(s.m_VertexStreams, kParticleStreamListEnd, sizeof(s.m_VertexStreams));
    s.m_VertexStreams[0] = 0;
    s.m_VertexStreams[1] = 1;
    s.m_VertexStreams[2] = 3;
    s.m_VertexStreams[3] = 4;
    std::memset(s.activeStreams, kParticleStreamListEnd, sizeof(s.activeStreams));
    for (PPtr<Mesh>& m : m_Mesh)
        m = PPtr<Mesh>();
    m_ParticleBoundsCenter = Vector3f(0, 0, 0);
    m_ParticleBoundsExtents = Vector3f(0, 0, 0);
    m_MaskInteraction = 0;
}

void ParticleSystemRenderer::CleanupBeforeDestroy()
{
    for (MeshUserNode& n : m_MeshUserNodes)
        n.Unlink();
    Renderer::CleanupBeforeDestroy();
}

void ParticleSystemRenderer::PostLoad(int mode)
{
    Renderer::PostLoad(mode);
    if (GetMaterialCount() <= 1)
        SetMaterialCount(2); // slot 1 draws the trails
    UpdateCachedMeshes();
    UpdateMaskInteractionProperty();
}

void ParticleSystemRenderer::CheckConsistency()
{
    Renderer::CheckConsistency();
    ParticleRenderSettings& s = m_Settings;
    s.m_MinParticleSize = s.m_MinParticleSize > 0.0f ? s.m_MinParticleSize : 0.0f;
    if (!(s.m_MinParticleSize < s.m_MaxParticleSize))
        s.m_MaxParticleSize = s.m_MinParticleSize;
    s.m_NormalDirection = s.m_NormalDirection < 0.0f ? 0.0f : std::fmin(s.m_NormalDirection, 1.0f);
}

void ParticleSystemRenderer::Reset()
{
    Renderer::Reset();
    InitializeDefaults();
}

void ParticleSystemRenderer::ResetToContext()
{
    Renderer::ResetToContext();
    InitializeDefaults();
}

void ParticleSystemRenderer::SetMaskInteraction(int32_t value)
{
    m_MaskInteraction = value >= 0 && value <= 2 ? value : 0;
    UpdateMaskInteractionProperty();
}

void ParticleSystemRenderer::SetParticleBounds(const Vector3f& center, const Vector3f& extents)
{
    m_ParticleBoundsCenter = center;
    m_ParticleBoundsExtents = extents;
    SetTransformDirty();
}

template <class TransferFunction>
void ParticleSystemRenderer::TransferFields(TransferFunction& transfer)
{
    namespace d = particlesystemrenderer_detail;
    ParticleRenderSettings& s = m_Settings;
    Renderer::Transfer(transfer);
    transfer.SetVersion(d::kRendererVersion);
    const uint16_t renderModeBefore = s.m_RenderMode;
    transfer.Transfer(s.m_RenderMode, "m_RenderMode");
    transfer.Transfer(s.m_SortMode, "m_SortMode");
    transfer.Transfer(s.m_MinParticleSize, "m_MinParticleSize");
    transfer.Transfer(s.m_MaxParticleSize, "m_MaxParticleSize");
    transfer.Transfer(s.m_CameraVelocityScale, "m_CameraVelocityScale");
    transfer.Transfer(s.m_VelocityScale, "m_VelocityScale");
    transfer.Transfer(s.m_LengthScale, "m_LengthScale");
    transfer.Transfer(s.m_SortingFudge, "m_SortingFudge");
    transfer.Transfer(s.m_NormalDirection, "m_NormalDirection");
    transfer.Transfer(s.m_RenderAlignment, "m_RenderAlignment");
    d::StoredVector3f pivot;
    pivot.x = s.m_Pivot.x;
    pivot.y = s.m_Pivot.y;
    pivot.z = s.m_Pivot.z;
    transfer.Transfer(pivot, "m_Pivot", 0x200000);
    s.m_Pivot = Vector3f(pivot.x, pivot.y, pivot.z);
    transfer.Transfer(s.m_UseCustomVertexStreams, "m_UseCustomVertexStreams", 0x800000);
    transfer.Align();
    // The fixed list is presented as a vector of its entries before the end marker.
    dynamic_array<uint8_t> streams(kMemTempAlloc);
    const int length = d::StreamListLength(s.m_VertexStreams);
    streams.assign(s.m_VertexStreams, s.m_VertexStreams + length);
    transfer.Transfer(streams, "m_VertexStreams");
    transfer.Align();
    if (transfer.IsReading())
    {
        // A stored list longer than the fixed one is cut to its first 45 entries.
        const size_t n = streams.size() < size_t(kParticleMaxStreams) ? streams.size() : size_t(kParticleMaxStreams);
        std::memset(s.m_VertexStreams, kParticleStreamListEnd, sizeof(s.m_VertexStreams));
        if (n != 0)
            std::memcpy(s.m_VertexStreams, streams.data(), n);
    }
    for (int k = 0; k < kParticleMaxMeshes; ++k)
    {
        static const char* const kNames[kParticleMaxMeshes] = {"m_Mesh", "m_Mesh1", "m_Mesh2", "m_Mesh3"};
        transfer.Transfer(m_Mesh[k], kNames[k]);
    }
    if (transfer.IsReading() && s.m_RenderMode != renderModeBefore)
        s.layoutBuiltForCustom = !s.m_UseCustomVertexStreams;
    if constexpr (d::IsTypeTreeRead<TransferFunction>())
    {
        if (transfer.IsVersionAtMost(3) && s.m_RenderMode == kParticleRenderMesh)
            s.m_RenderAlignment = kParticleAlignLocal;
        if (transfer.IsVersionAtMost(3) && s.m_RenderMode == kParticleRenderStretched)
            s.m_Pivot = Vector3f(s.m_Pivot.x * 0.5f, s.m_Pivot.y * 0.5f, s.m_Pivot.z * 0.5f);
        if (transfer.IsVersionAtMost(2))
        {
            int32_t mask = 27;
            transfer.Transfer(mask, "m_VertexStreamMask");
            d::StreamsFromMask(uint32_t(mask), s.m_VertexStreams);
            if (transfer.IsVersionAtMost(1) && mask != 27)
                s.m_UseCustomVertexStreams = true;
        }
    }
    transfer.Transfer(m_MaskInteraction, "m_MaskInteraction");
    if (transfer.IsReading())
    {
        // Stored enumerations index tables: values past them read as the nearest meaning.
        if (s.m_RenderMode > kParticleRenderNone)
            s.m_RenderMode = kParticleRenderNone;
        if (s.m_SortMode > 3)
            s.m_SortMode = 0;
        if (m_MaskInteraction < 0 || m_MaskInteraction > 2)
            m_MaskInteraction = 0;
    }
}

void ParticleSystemRenderer::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void ParticleSystemRenderer::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void ParticleSystemRenderer::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void ParticleSystemRenderer::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void ParticleSystemRenderer::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void ParticleSystemRenderer::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

void ParticleSystemRenderer::UpdateCachedMeshes()
{
    WaitForMeshJobReaders();
    ParticleRenderSettings& s = m_Settings;
    s.maxMeshExtent = 0.0f;
    // Every watch starts again: node k watches the k-th kept mesh (once per distinct mesh), so a
    // deletion notice always reaches a mesh still held in the packed list.
    for (int n = 0; n < kParticleMaxMeshes; ++n)
        m_MeshUserNodes[n].Unlink();
    int k = 0;
    for (int i = 0; i < kParticleMaxMeshes; ++i)
    {
        s.resolvedMeshes[i] = nullptr;
        Mesh* mesh = m_Mesh[i].Dereference();
        if (mesh == nullptr || mesh->GetSubMeshCount() != 1)
        {
            m_MeshTriangleIndices[i].resize_uninitialized(0);
            continue;
        }
        s.resolvedMeshes[k] = mesh;
        const SharedMeshData& data = mesh->GetSharedData();
        const SubMesh& sub = data.subMeshes[0];
        // A list left over from a strip mesh would replace a list mesh's own indices.
        m_MeshTriangleIndices[k].resize_uninitialized(0);
        const size_t indexBytes = data.indexBuffer.size();
        if (sub.topology == kMeshTopologyTriangleStrip && sub.firstByte <= indexBytes &&
            uint64_t(sub.indexCount) * 2 <= indexBytes - sub.firstByte)
        {
            const uint16_t* strip = reinterpret_cast<const uint16_t*>(data.indexBuffer.data() + sub.firstByte);
            const int t = CountStripTriangles(strip, int(sub.indexCount));
            m_MeshTriangleIndices[k].resize_uninitialized(size_t(t) * 3);
            WriteStripTriangles(strip, int(sub.indexCount), m_MeshTriangleIndices[k].data());
        }
        bool watched = false;
        for (int n = 0; n < k; ++n)
            watched = watched || (m_MeshUserNodes[n].IsLinked() && m_MeshUserNodes[n].mesh == mesh);
        if (!watched)
            mesh->AddUser(m_MeshUserNodes[k], this);
        const Vector3f e = mesh->GetLocalAABB().extent;
        s.maxMeshExtent = std::fmax(s.maxMeshExtent, std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z));
        ++k;
    }
}

void ParticleSystemRenderer::OnMeshDeleted(Mesh* mesh)
{
    for (int k = 0; k < kParticleMaxMeshes; ++k)
        if (m_Settings.resolvedMeshes[k] != nullptr && (mesh == nullptr || m_Settings.resolvedMeshes[k] == mesh))
        {
            m_Settings.resolvedMeshes[k] = nullptr;
            m_MeshUserNodes[k].Unlink();
        }
    // Nodes of a deleted mesh are unlinked by the mesh; any left for it go too.
    for (MeshUserNode& n : m_MeshUserNodes)
        if (n.IsLinked() && n.mesh == mesh)
            n.Unlink();
}

void ParticleSystemRenderer::UpdateMaskInteractionProperty()
{
    namespace d = particlesystemrenderer_detail;
    if (!FastPropertyName::IsInitialized())
        return;
    std::call_once(d::g_MaskInteractionOnce, [] {
        int32_t id = -1;
        FastPropertyName::Init(id, "_MaskInteractionEnabled");
        d::g_MaskInteractionName.store(id, std::memory_order_release);
    });
    ShaderPropertySheet& sheet = GetWritablePropertySheet();
    sheet.Reserve(1);
    sheet.SetFloat(d::g_MaskInteractionName.load(std::memory_order_acquire), m_MaskInteraction != 0 ? 1.0f : 0.0f, 0);
    sheet.ComputeHash();
}

void ParticleSystemRenderer::BecameVisible()
{
    Renderer::BecameVisible();
    if (ParticleSystem* system = FindParticleSystemOf(*this))
        ::BecameVisible(*system);
}

void ParticleSystemRenderer::BecameInvisible()
{
    Renderer::BecameInvisible();
    if (ParticleSystem* system = FindParticleSystemOf(*this))
        TryCull(*system);
}

void ParticleSystemRenderer::FillNodeData(RenderNode& node, ParticleNodeData* data) const
{
    node.customData = data;
    node.sortDistanceBias = m_Settings.m_SortingFudge;
    data->draw = m_DrawData;
    data->renderMode = m_Settings.m_RenderMode;
    const int mask = m_MaskInteraction >= 0 && m_MaskInteraction <= 2 ? m_MaskInteraction : 0;
    const int t = (m_Settings.m_RenderMode == kParticleRenderMesh ? 0 : 3) + mask;
    node.drawSingle = GetParticleDrawOneCallback(t);
    node.drawSingleAlone = node.drawSingle;
    node.drawBatch = GetParticleDrawBatchCallback(t);
    node.cleanupCustomData = nullptr;
    node.batchMode = 1;
    node.batchKey = m_Settings.streamLayoutHash ^ uint32_t(m_Settings.trailLightingKey);
}

int32_t ParticleSystemRenderer::AddAsRenderNode(RenderNode* nodes, const RenderNodeSource& source)
{
    if (source.allocator == nullptr)
        return -1;
    const int32_t index = FlattenToRenderNode(nodes, source);
    if (index < 0)
        return index;
    RenderNode& node = nodes[source.nodeIndex];
    void* memory = source.allocator->Allocate(sizeof(ParticleNodeData));
    FillNodeData(node, new (memory) ParticleNodeData);
    return index;
}

namespace particlesystemrenderer_detail
{
void FlattenRun(RendererCullContext& context, bool loadedOnly)
{
    for (uint32_t k = 0; k < context.visibleCount; ++k)
    {
        const RendererSceneNode& sceneNode = context.sceneNodes[context.visibleIndices[k]];
        BaseRenderer* renderer = sceneNode.renderer;
        if (renderer == nullptr || renderer->GetRendererType() != kRendererParticleSystem)
            break;
        if ((sceneNode.flags & kSceneNodeNoDeferredFlattenBit) != 0)
            continue;
        RenderNode& node = context.nodes[context.nodeIndex];
        BaseRenderer::FlattenTransformInfo(*renderer, node, 0.0f);
        if (context.flattenLighting)
            BaseRenderer::FlattenLightingInfo(*renderer, renderer->GetTransformInfo(), context.lighting, node);
        const bool flattened = loadedOnly ? BaseRenderer::FlattenLoadedMaterials(*renderer, *context.allocator, node)
                                          : BaseRenderer::FlattenMaterials(*renderer, *context.allocator, node);
        if (!flattened)
        {
            BaseRenderer::ReleaseRenderNode(node);
            context.AddVisible();
            continue;
        }
        ParticleSystemRenderer& r = *static_cast<ParticleSystemRenderer*>(static_cast<Renderer*>(renderer));
        void* memory = context.allocator->Allocate(sizeof(ParticleNodeData));
        r.FillNodeData(node, new (memory) ParticleNodeData);
        node.rendererInstanceID = renderer->GetRendererInstanceID();
        node.renderer = renderer;
        ++context.nodeIndex;
    }
}
} // namespace particlesystemrenderer_detail

void ParticleSystemRenderer::FlattenParticleRenderers(RendererCullContext& context, void*)
{
    particlesystemrenderer_detail::FlattenRun(context, false);
}

void ParticleSystemRenderer::FlattenParticleRenderersLoadedOnly(RendererCullContext& context, void*)
{
    particlesystemrenderer_detail::FlattenRun(context, true);
}

void ParticleSystemRenderer::UpdateParticleRendererTransforms(RendererUpdateContext* context, uint32_t,
                                                              const TransformAccess* accesses, uint32_t count)
{
    namespace d = particlesystemrenderer_detail;
    for (uint32_t i = 0; i < count; ++i)
    {
        Transform* transform = accesses[i].hierarchy->transforms[accesses[i].index];
        if (transform == nullptr || !transform->IsAttached())
            continue;
        GameObject& go = transform->GetGameObject();
        Component* rc = go.QueryComponentByType(&TypeStorage::ParticleSystemRenderer);
        if (rc == nullptr)
            continue;
        ParticleSystemRenderer& r = *static_cast<ParticleSystemRenderer*>(rc);
        ParticleSystem* system = d::SystemOnObject(r);
        const Matrix4x4f W = transform->GetLocalToWorldMatrix();
        AABB world, local;
        if (system == nullptr)
        {
            world = AABB(W.GetPosition(), Vector3f(0, 0, 0));
            local = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        }
        else
        {
            world = AABB(r.m_ParticleBoundsCenter, r.m_ParticleBoundsExtents);
            float M[9], t[3];
            if (system->GetScalingMode() == 0)
            {
                const float w3[9] = {W.Get(0, 0), W.Get(1, 0), W.Get(2, 0), W.Get(0, 1), W.Get(1, 1),
                                     W.Get(2, 1), W.Get(0, 2), W.Get(1, 2), W.Get(2, 2)};
                InvertParticleBoundsMatrix3x3(w3, M);
                const Vector3f p = W.GetPosition();
                for (int row = 0; row < 3; ++row)
                    t[row] = -(M[row] * p.x + M[3 + row] * p.y + M[6 + row] * p.z);
            }
            else
            {
                Quaternionf q;
                d::WorldRotation(*transform, q);
                Matrix4x4f R;
                QuaternionToMatrix(q, R);
                const Vector3f p = transform->GetPosition();
                for (int row = 0; row < 3; ++row)
                    for (int col = 0; col < 3; ++col)
                        M[3 * col + row] = R.Get(col, row); // transposed
                for (int row = 0; row < 3; ++row)
                    t[row] = -(M[row] * p.x + M[3 + row] * p.y + M[6 + row] * p.z);
            }
            const Vector3f c = world.center, e = world.extent;
            Vector3f lc, le;
            for (int row = 0; row < 3; ++row)
            {
                lc[row] = M[row] * c.x + M[3 + row] * c.y + M[6 + row] * c.z + t[row];
                le[row] = std::fabs(M[row]) * e.x + std::fabs(M[3 + row]) * e.y + std::fabs(M[6 + row]) * e.z;
            }
            local = AABB(lc, le);
        }
        r.GetTransformInfo().localAABB = local;
        ApplyRendererTransformUpdate(*context, r, W, world, transform->GetTransformType());
    }
}

void ParticleSystemRenderer::InitializeClass()
{
    namespace d = particlesystemrenderer_detail;
    GetMessageHandler().RegisterMessageCallback(&TypeStorage::ParticleSystemRenderer, Messages::kOnDidModifyMeshDelete,
                                                d::OnMeshDeletedMessage, Messages::kOnDidModifyMeshDelete.parameterType);
    RegisterRendererTypeCallbacks(kRendererParticleSystem, &ParticleSystemRenderer::FlattenParticleRenderers,
                                  &ParticleSystemRenderer::FlattenParticleRenderersLoadedOnly, nullptr, nullptr);
    RendererUpdateTable::Create();
    if (TransformChangeDispatch::Get() == nullptr)
        CreateTransformDispatches();
    RegisterRendererUpdateCallbacks(kRendererParticleSystem, &ParticleSystemRenderer::UpdateParticleRendererTransforms,
                                    CreateDefaultRendererUpdateContext, CreateDefaultSingleRendererUpdateContext,
                                    DestroyDefaultRendererUpdateContext);
    RegisterRendererWillRenderCallback(kRendererParticleSystem, &PrepareParticleBatch, nullptr);
    // The mask stencil states belong to a device: made when one is initialised, forgotten before
    // it is cleaned up (a draw without them makes them on its device).
    const GfxDeviceCallbackLists lists = GetGfxDeviceCallbackLists();
    if (lists.initialized != nullptr)
        lists.initialized->Register(&CreateMaskInteractionStencilStates);
    if (lists.cleanup != nullptr)
        lists.cleanup->Register(&ReleaseMaskInteractionStencilStates);
}

void ParticleSystemRenderer::CleanupClass()
{
    RegisterRendererTypeCallbacks(kRendererParticleSystem, nullptr, nullptr, nullptr, nullptr);
    UnregisterRendererWillRenderCallback(kRendererParticleSystem, &PrepareParticleBatch, nullptr);
    const GfxDeviceCallbackLists lists = GetGfxDeviceCallbackLists();
    if (lists.initialized != nullptr)
        lists.initialized->Unregister(&CreateMaskInteractionStencilStates);
    if (lists.cleanup != nullptr)
        lists.cleanup->Unregister(&ReleaseMaskInteractionStencilStates);
    ReleaseMaskInteractionStencilStates();
    UninstallParticleLightsModule();
}

void RegisterParticleSystemRendererClass()
{
    namespace d = particlesystemrenderer_detail;
    ClassImplementation impl;
    impl.factory = d::ProduceParticleSystemRenderer;
    impl.size = int32_t(sizeof(ParticleSystemRenderer));
    impl.initializeClass = &ParticleSystemRenderer::InitializeClass;
    impl.cleanupClass = &ParticleSystemRenderer::CleanupClass;
    SetClassImplementation(TypeStorage::ParticleSystemRenderer, impl);
    ParticleSystemHooks& hooks = GetParticleSystemHooks();
    hooks.getRenderMode = &d::HookRenderMode;
    hooks.hasRenderer = &d::HookHasRenderer;
    hooks.getRendererBoundsSettings = &d::HookBoundsSettings;
    hooks.setRendererBounds = &d::HookSetBounds;
    hooks.isRendererVisible = &d::HookVisible;
    hooks.isRendererInScene = &d::HookInScene;
    hooks.waitForGeometryJobs = &WaitForParticleGeometryJobs;
    InstallParticleTextureSheetHooks();
    InstallParticleLightsModule();
    RegisterParticleSystemRendererScriptingCalls();
}
