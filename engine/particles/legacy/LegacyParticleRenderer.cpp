#include "engine/particles/legacy/LegacyParticleRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/renderer/RendererUpdateTable.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/object/transform/TransformHierarchy.h"

namespace legacyrenderer_detail
{
// Position, normal, colour and the first texture coordinates.
StaticVertexFormat g_Format(15);

Object* Produce(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) ParticleRenderer(label);
}

struct UVAnimation
{
    int32_t* xTile;
    int32_t* yTile;
    float* cycles;
    static const char* GetTypeString() { return "UVAnimation"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(*xTile, "x Tile");
        transfer.Transfer(*yTile, "y Tile");
        transfer.Transfer(*cycles, "cycles");
    }
};

ParticleEmitter* EmitterOf(const Component& c)
{
    GameObject* go = c.GetGameObjectPtr();
    return go != nullptr ? static_cast<ParticleEmitter*>(go->QueryComponentByType(&TypeStorage::ParticleEmitter))
                         : nullptr;
}

// The rigid local-to-world matrix (position and rotation, no scale).
Matrix4x4f RigidLocalToWorld(const Component& c)
{
    Matrix4x4f m;
    m.SetIdentity();
    GameObject* go = c.GetGameObjectPtr();
    if (Transform* t = go != nullptr ? go->QueryTransform() : nullptr)
        m.SetTR(t->GetPosition(), t->GetRotation());
    return m;
}
} // namespace legacyrenderer_detail

ParticleRenderer::ParticleRenderer(MemLabelId label) : Renderer(label, kRendererLegacyParticle) {}

LegacyUVFrameTable* CreateLegacyUVFrameTable(int32_t count)
{
    if (count <= 0)
        return nullptr;
    void* memory = QUARN_MALLOC(kMemRenderer, sizeof(LegacyUVFrameTable) + sizeof(LegacyUVFrame) * size_t(count));
    if (memory == nullptr)
        return nullptr;
    LegacyUVFrameTable* table = new (memory) LegacyUVFrameTable;
    table->references.store(1, std::memory_order_relaxed);
    table->count = count;
    return table;
}

void RetainLegacyUVFrameTable(LegacyUVFrameTable* table)
{
    if (table != nullptr)
        table->references.fetch_add(1, std::memory_order_relaxed);
}

void ReleaseLegacyUVFrameTable(LegacyUVFrameTable* table)
{
    // acq_rel: the last holder sees every other holder's use before it frees.
    if (table == nullptr || table->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    table->~LegacyUVFrameTable();
    QUARN_FREE(kMemRenderer, table);
}

ParticleRenderer::~ParticleRenderer()
{
    ReleaseLegacyUVFrameTable(m_UVTable);
    m_UVTable = nullptr;
    m_UVFrames = nullptr;
}

const Type* ParticleRenderer::GetTypeRecord() const
{
    return &TypeStorage::ParticleRenderer;
}

const Type* ParticleRenderer::GetTypeStatic()
{
    return &TypeStorage::ParticleRenderer;
}

void ParticleRenderer::Reset()
{
    Renderer::Reset();
    m_CameraVelocityScale = 0.0f;
    m_StretchParticles = 0;
    m_LengthScale = 2.0f;
    m_VelocityScale = 0.0f;
    m_MaxParticleSize = 0.25f;
    m_XTile = m_YTile = 1;
    m_Cycles = 1.0f;
}

void ParticleRenderer::CheckConsistency()
{
    Renderer::CheckConsistency();
    if (!(m_MaxParticleSize > 0.0f))
        m_MaxParticleSize = 0.0f;
    if (m_XTile < 2)
        m_XTile = 1;
    if (m_YTile < 2)
        m_YTile = 1;
    if (!(m_Cycles > 0.0f))
        m_Cycles = 0.0f;
}

void ParticleRenderer::PostLoad(int mode)
{
    Renderer::PostLoad(mode);
    BuildUVFrames();
}

template <class TransferFunction>
void ParticleRenderer::TransferFields(TransferFunction& transfer)
{
    namespace d = legacyrenderer_detail;
    Renderer::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_CameraVelocityScale, "m_CameraVelocityScale");
    transfer.Transfer(m_StretchParticles, "m_StretchParticles");
    transfer.Transfer(m_LengthScale, "m_LengthScale");
    transfer.Transfer(m_VelocityScale, "m_VelocityScale");
    transfer.Transfer(m_MaxParticleSize, "m_MaxParticleSize");
    bool firstVersion = false;
    if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
        firstVersion = transfer.IsVersionAtMost(1);
    if (firstVersion)
        transfer.Transfer(m_XTile, "m_AnimatedTextureCount");
    else
    {
        d::UVAnimation uv{&m_XTile, &m_YTile, &m_Cycles};
        transfer.Transfer(uv, "UV Animation");
    }
    // Stored modes past the table draw as plain billboards.
    if (transfer.IsReading() && (m_StretchParticles < 0 || m_StretchParticles > kLegacyRenderVerticalBillboard))
        m_StretchParticles = kLegacyRenderBillboard;
}

void ParticleRenderer::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void ParticleRenderer::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void ParticleRenderer::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void ParticleRenderer::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void ParticleRenderer::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void ParticleRenderer::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

void ParticleRenderer::BuildUVFrames()
{
    if (m_XTile <= 0)
        m_XTile = 1;
    if (m_YTile <= 0)
        m_YTile = 1;
    // A stored sheet past 256 tiles either way is cut there: the table (16 bytes a frame) is
    // allocated from the stored counts, which must not ask for gigabytes.
    m_XTile = std::min(m_XTile, 256);
    m_YTile = std::min(m_YTile, 256);
    const int32_t count = m_XTile * m_YTile == 1 ? 0 : m_XTile * m_YTile;
    // Nodes still holding the old table keep it until they are cleaned up.
    ReleaseLegacyUVFrameTable(m_UVTable);
    m_UVTable = CreateLegacyUVFrameTable(count);
    m_UVFrames = m_UVTable != nullptr ? m_UVTable->Frames() : nullptr;
    m_UVFrameCount = m_UVTable != nullptr ? count : 0;
    if (m_UVTable == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t column = i % m_XTile, row = i / m_XTile;
        m_UVFrames[i].u = float(column) / float(m_XTile);
        m_UVFrames[i].v = 1.0f - float(row + 1) / float(m_YTile);
        m_UVFrames[i].width = 1.0f / float(m_XTile);
        m_UVFrames[i].height = 1.0f / float(m_YTile);
    }
}

void ParticleRenderer::ExtendBoundsForStretch(const ParticleEmitter& emitter, Vector3f& boxMin, Vector3f& boxMax) const
{
    LegacyEmitterInfo grown;
    grown.boundsMin = boxMin;
    grown.boundsMax = boxMax;
    for (const LegacyParticle& p : emitter.GetParticles())
    {
        const float speed2 = p.velocity.x * p.velocity.x + p.velocity.y * p.velocity.y + p.velocity.z * p.velocity.z;
        if (!(speed2 > 0.00001f))
            continue;
        const float k = m_VelocityScale + m_LengthScale * p.size / std::sqrt(speed2);
        grown.Grow(p.position - p.velocity * k);
    }
    boxMin = grown.boundsMin;
    boxMax = grown.boundsMax;
}

void ParticleRenderer::ComputeBounds(const Matrix4x4f& W, AABB& local, AABB& world) const
{
    namespace d = legacyrenderer_detail;
    const ParticleEmitter* emitter = d::EmitterOf(*this);
    if (emitter == nullptr || emitter->GetParticles().empty())
    {
        local = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        world = local;
        return;
    }
    const LegacyEmitterInfo& info = emitter->GetInfo();
    Vector3f lo = info.boundsMin, hi = info.boundsMax;
    if (m_StretchParticles == kLegacyRenderStretched)
        ExtendBoundsForStretch(*emitter, lo, hi);
    const float pad = info.maxParticleSize * 0.70710677f;
    lo = lo - Vector3f(pad, pad, pad);
    hi = hi + Vector3f(pad, pad, pad);
    if (!(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z))
    {
        // Empty or undefined particle bounds: nothing to enclose.
        local = world = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        return;
    }
    const AABB box((lo + hi) * 0.5f, (hi - lo) * 0.5f);
    auto carry = [](const float m[9], const Vector3f& t, const AABB& b) {
        const Vector3f c = b.center, e = b.extent;
        Vector3f oc, oe;
        for (int r = 0; r < 3; ++r)
        {
            (&oc.x)[r] = m[r] * c.x + m[3 + r] * c.y + m[6 + r] * c.z + (&t.x)[r];
            (&oe.x)[r] = std::fabs(m[r]) * e.x + std::fabs(m[3 + r]) * e.y + std::fabs(m[6 + r]) * e.z;
        }
        return AABB(oc, oe);
    };
    if (emitter->useWorldSpace)
    {
        world = box;
        // Into the transform's frame by the inverse of its rigid transform.
        const Matrix4x4f rigid = d::RigidLocalToWorld(*this);
        const float Rt[9] = {rigid.Get(0, 0), rigid.Get(0, 1), rigid.Get(0, 2), rigid.Get(1, 0), rigid.Get(1, 1),
                             rigid.Get(1, 2), rigid.Get(2, 0), rigid.Get(2, 1), rigid.Get(2, 2)};
        const Vector3f p = rigid.GetPosition();
        const Vector3f t(-(Rt[0] * p.x + Rt[3] * p.y + Rt[6] * p.z), -(Rt[1] * p.x + Rt[4] * p.y + Rt[7] * p.z),
                         -(Rt[2] * p.x + Rt[5] * p.y + Rt[8] * p.z));
        local = carry(Rt, t, box);
    }
    else
    {
        local = box;
        const float M[9] = {W.Get(0, 0), W.Get(1, 0), W.Get(2, 0), W.Get(0, 1), W.Get(1, 1),
                            W.Get(2, 1), W.Get(0, 2), W.Get(1, 2), W.Get(2, 2)};
        world = carry(M, W.GetPosition(), box);
    }
}

void ParticleRenderer::UpdateBoundsAndTransform(RendererUpdateContext* context, uint32_t, const TransformAccess* accesses,
                                                uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        Transform* transform = accesses[i].hierarchy->transforms[accesses[i].index];
        if (transform == nullptr || !transform->IsAttached())
            continue;
        Component* rc = transform->GetGameObject().QueryComponentByType(&TypeStorage::ParticleRenderer);
        if (rc == nullptr)
            continue;
        ParticleRenderer& r = *static_cast<ParticleRenderer*>(rc);
        const Matrix4x4f W = transform->GetLocalToWorldMatrix();
        AABB local, world;
        r.ComputeBounds(W, local, world);
        r.GetTransformInfo().localAABB = local;
        ApplyRendererTransformUpdate(*context, r, W, world, transform->GetTransformType());
    }
}

void ParticleRenderer::FillRenderData(LegacyParticleRenderData& out, const Matrix4x4f& worldToCamera,
                                      const Vector3f& cameraVelocity, const float cameraRotation[4], bool orthographic,
                                      float farClip, float W) const
{
    namespace d = legacyrenderer_detail;
    const ParticleEmitter* emitter = d::EmitterOf(*this);
    out.localToWorld = d::RigidLocalToWorld(*this);
    out.worldToCamera = worldToCamera;
    out.worldSpace = emitter != nullptr && emitter->GetInfo().useWorldSpace;
    out.cameraVelocity = cameraVelocity;
    if (!out.worldSpace)
    {
        GameObject* go = GetGameObjectPtr();
        if (Transform* t = go != nullptr ? go->QueryTransform() : nullptr)
            out.cameraVelocity = t->InverseTransformDirection(cameraVelocity);
    }
    std::memcpy(out.cameraRotation, cameraRotation, sizeof(out.cameraRotation));
    if (orthographic)
    {
        out.sizeSlope = 0.0f;
        out.sizeOffset = W * m_MaxParticleSize;
    }
    else
    {
        out.sizeSlope = farClip != 0.0f ? -(W * m_MaxParticleSize) / farClip : 0.0f;
        out.sizeOffset = 0.0f;
    }
    if (!std::isfinite(out.sizeSlope) || !std::isfinite(out.sizeOffset))
        out.sizeSlope = out.sizeOffset = 0.0f;
    out.cameraVelocityScale = m_CameraVelocityScale;
    out.velocityScale = m_VelocityScale;
    out.lengthScale = m_LengthScale;
    out.renderMode = m_StretchParticles;
    const float cycles = float(m_UVFrameCount) * m_Cycles;
    out.uvCycleFrames = cycles > 0.0f && cycles < 2147483520.0f ? int32_t(cycles) : 0;
    out.particleCount = 0;
    out.particles = nullptr;
    out.uvFrameCount = 0;
    out.uvFrames = nullptr;
    out.uvTable = nullptr;
}

int32_t ParticleRenderer::AddAsRenderNode(RenderNode* nodes, const RenderNodeSource& source)
{
    namespace d = legacyrenderer_detail;
    const ParticleEmitter* emitter = d::EmitterOf(*this);
    if (emitter == nullptr || emitter->GetParticles().empty() || source.allocator == nullptr)
        return -1;
    CameraManager* cameras = GetCameraManagerPtr();
    Camera* camera = cameras != nullptr ? cameras->GetCurrentCamera() : nullptr;
    if (camera == nullptr)
        return -1;
    const int32_t index = FlattenToRenderNode(nodes, source);
    if (index < 0)
        return index;
    RenderNode& node = nodes[source.nodeIndex];
    const size_t count = emitter->GetParticles().size();
    void* memory = source.allocator->Allocate(sizeof(LegacyParticleRenderData));
    LegacyParticleRenderData* rec = new (memory) LegacyParticleRenderData;
    const Matrix4x4f& p = camera->GetProjectionMatrix();
    const float p00 = std::fabs(p.Get(0, 0));
    const bool ortho = camera->GetOrthographic();
    const float far = camera->GetFar();
    const float W = p00 != 0.0f ? (ortho ? 2.0f / p00 : 2.0f * far / p00) : 0.0f;
    float rotation[4] = {0, 0, 0, 1};
    if (Transform* ct = camera->GetGameObjectPtr() != nullptr ? camera->GetGameObject().QueryTransform() : nullptr)
    {
        const Quaternionf q = ct->GetRotation();
        rotation[0] = q.x;
        rotation[1] = q.y;
        rotation[2] = q.z;
        rotation[3] = q.w;
    }
    FillRenderData(*rec, camera->GetWorldToCameraMatrix(), camera->GetVelocity(), rotation, ortho, far, W);
    // The copy lives in temporary job memory until the node's clean-up.
    LegacyParticle* copy =
        static_cast<LegacyParticle*>(QUARN_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(LegacyParticle) * count, 16));
    std::memcpy(static_cast<void*>(copy), emitter->GetParticles().data(), sizeof(LegacyParticle) * count);
    rec->particleCount = int32_t(count);
    rec->particles = copy;
    // The renderer's table is shared, not copied into every node.
    rec->uvTable = nullptr;
    if (m_UVTable != nullptr)
    {
        RetainLegacyUVFrameTable(m_UVTable);
        rec->uvTable = m_UVTable;
        rec->uvFrameCount = m_UVFrameCount;
        rec->uvFrames = m_UVFrames;
    }
    node.customData = rec;
    node.drawSingle = &DrawLegacyParticleNode;
    node.drawSingleAlone = &DrawLegacyParticleNode;
    node.drawBatch = nullptr;
    node.cleanupCustomData = &ReleaseLegacyParticleNode;
    node.batchMode = 0;
    return index;
}

void ReleaseLegacyParticleNode(RenderNode& node)
{
    auto* rec = static_cast<LegacyParticleRenderData*>(node.customData);
    if (rec != nullptr && rec->particles != nullptr)
        QUARN_FREE(kMemTempJobAlloc, const_cast<LegacyParticle*>(rec->particles));
    if (rec != nullptr)
    {
        rec->particles = nullptr;
        ReleaseLegacyUVFrameTable(rec->uvTable);
        rec->uvTable = nullptr;
        rec->uvFrames = nullptr;
        rec->uvFrameCount = 0;
    }
    node.customData = nullptr;
}

void DrawLegacyParticleNode(const RenderNode& node, void* context)
{
    namespace d = legacyrenderer_detail;
    RenderNodeDrawContext fallback;
    const RenderNodeDrawContext& ctx = ResolveRenderNodeDrawContext(context, fallback);
    const LegacyParticleRenderData* rec = static_cast<const LegacyParticleRenderData*>(node.customData);
    if (ctx.device == nullptr || rec == nullptr || rec->particleCount <= 0 || rec->particles == nullptr)
        return;
    GfxDevice& device = *ctx.device;
    DynamicVBO* vbo = device.GetDynamicVBO();
    VertexFormat* format = d::g_Format.GetVertexFormat();
    if (format == nullptr)
    {
        ResolveStaticVertexFormats();
        format = d::g_Format.GetVertexFormat();
    }
    const LegacyParticleRenderData& data = *rec;
    const uint64_t vertices = uint64_t(data.particleCount) * 4;
    if (vbo == nullptr || format == nullptr || vertices > 0xFFFFFFFFu)
        return;
    DynamicVBOChunkHandle chunk;
    InitDynamicVBOChunkHandle(chunk);
    if (!vbo->GetChunk(sizeof(LegacyParticleVertex), uint32_t(vertices), 0, kPrimitiveQuads, chunk))
        return;
    BuildLegacyParticleQuads(static_cast<LegacyParticleVertex*>(chunk.vbPtr), data, data.particles,
                             data.uvFrameCount >= 1 ? data.uvFrames : nullptr);
    vbo->ReleaseChunk(chunk, uint32_t(vertices), 0);
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetWorldMatrixAndType(identity, 0);
    if (node.rendererData.customProperties != nullptr)
        device.SetShaderPropertiesShared(node.rendererData.customProperties);
    vbo->DrawChunk(chunk, ctx.channelMask, format->GetChannelMask(), format->GetVertexDeclaration(ctx.channelMask),
                   nullptr, 0);
}

void ParticleRenderer::InitializeClass()
{
    RendererUpdateTable::Create();
    if (TransformChangeDispatch::Get() == nullptr)
        CreateTransformDispatches();
    RegisterRendererUpdateCallbacks(kRendererLegacyParticle, &ParticleRenderer::UpdateBoundsAndTransform,
                                    CreateDefaultRendererUpdateContext, CreateDefaultSingleRendererUpdateContext,
                                    DestroyDefaultRendererUpdateContext);
}

void ParticleRenderer::CleanupClass() {}

void RegisterParticleRendererClass()
{
    ClassImplementation impl;
    impl.factory = legacyrenderer_detail::Produce;
    impl.size = int32_t(sizeof(ParticleRenderer));
    impl.initializeClass = &ParticleRenderer::InitializeClass;
    impl.cleanupClass = &ParticleRenderer::CleanupClass;
    SetClassImplementation(TypeStorage::ParticleRenderer, impl);
}
