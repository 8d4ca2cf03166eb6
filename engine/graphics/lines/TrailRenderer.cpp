#include "engine/graphics/lines/TrailRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix3x3f.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/device/GeometryJobs.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/lines/LineGeometryBuilder.h"
#include "engine/graphics/lines/bindings/LineBindings.h"
#include "engine/graphics/lines/LineParameters.h"
#include "engine/graphics/lines/LineRendering.h"
#include "engine/graphics/lines/LineRenderer.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/RendererUpdateTable.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/Object.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/object/transform/TransformHierarchy.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/services/DelayedCallManager.h"

namespace trailrenderer_detail
{
int g_TransformSystem = -1;

Object* ProduceTrailRenderer(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) TrailRenderer(label);
}

void RegisterAtStartUp(void*)
{
    RegisterTrailRendererClass();
}
RegisterRuntimeInitializeAndCleanup gTrailRendererRegistration(RegisterAtStartUp, nullptr);

double EngineTime()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetCurTime() : 0.0;
}

TrailRendererHooks MakeDefaultHooks()
{
    TrailRendererHooks hooks;
    hooks.currentTime = &EngineTime;
    hooks.isPlayMode = &IsPlayMode;
    hooks.destroyDelayed = [](Object* object, float delay) { DestroyObjectDelayed(object, delay); };
    return hooks;
}
TrailRendererHooks g_Hooks = MakeDefaultHooks();

float Now()
{
    return g_Hooks.currentTime != nullptr ? float(g_Hooks.currentTime()) : 0.0f;
}

// The five colours of version-1 trails ("m_Color[0]".."m_Color[4]"); absent ones stay white.
struct DeprecatedColors
{
    linerendering::StoredColor32 colors[5];
    static const char* GetTypeString() { return "DeprecatedColors"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        static const char* const kNames[5] = {"m_Color[0]", "m_Color[1]", "m_Color[2]", "m_Color[3]", "m_Color[4]"};
        for (int i = 0; i < 5; ++i)
            transfer.Transfer(colors[i], kNames[i]);
    }
};

struct TrailGeometryJobRecord
{
    LineParameters* parameters;
    Matrix4x4f alignMatrix;
    Matrix4x4f alignInverse;
    int32_t positionCount;
    int32_t start;
    TrailPointBuffer* points;
    Vector3f headPosition;
};

void GeometryJob(void* userData, uint32_t index)
{
    const DynamicVBOGeometryJobData& block = *static_cast<DynamicVBOGeometryJobData*>(userData);
    const DynamicVBOGeometryJobEntry& entry = block.entries[index];
    TrailGeometryJobRecord& r = static_cast<TrailGeometryJobRecord*>(block.records)[index];
    if (entry.vertexDestination != nullptr)
    {
        // Small trails gather on the stack.
        Vector3f stack[166];
        const size_t n = size_t(r.positionCount);
        Vector3f* positions = n <= 166 ? stack : static_cast<Vector3f*>(QUARN_MALLOC(kMemTempAlloc, sizeof(Vector3f) * n));
        positions[0] = r.headPosition;
        const dynamic_array<TrailPoint>& ring = r.points->points;
        const size_t size = ring.size();
        size_t slot = size_t(r.start);
        for (size_t e = n - 1; e >= 1; --e)
        {
            const TrailPoint& p = ring[slot];
            positions[e] = Vector3f(p.x, p.y, p.z);
            slot = slot + 1 == size ? 0 : slot + 1;
        }
        BuildLineGeometry(static_cast<uint8_t*>(entry.vertexDestination), *r.parameters, r.alignMatrix, r.alignInverse,
                          positions, r.positionCount, false);
        if (positions != stack)
            QUARN_FREE(kMemTempAlloc, positions);
    }
    r.points->Release();
    r.parameters->Release();
    r.points = nullptr;
    r.parameters = nullptr;
}

bool IsEmptyBox(const Vector3f& lo, const Vector3f& hi)
{
    return (lo.x == INFINITY && lo.y == INFINITY && lo.z == INFINITY) ||
           (hi.x == -INFINITY && hi.y == -INFINITY && hi.z == -INFINITY);
}
} // namespace trailrenderer_detail

TrailRendererHooks& GetTrailRendererHooks()
{
    return trailrenderer_detail::g_Hooks;
}

// ---- TrailPointBuffer

TrailPointBuffer::TrailPointBuffer(MemLabelId label) : memLabel(label), refCount(1), points(label)
{
}

TrailPointBuffer* TrailPointBuffer::Create(MemLabelId label)
{
    return QUARN_NEW(TrailPointBuffer, label)(label);
}

TrailPointBuffer* TrailPointBuffer::Unshare(TrailPointBuffer* block)
{
    return linerendering::UnshareArrayBlock<TrailPointBuffer, dynamic_array<TrailPoint>, &TrailPointBuffer::points>(block);
}

void TrailPointBuffer::Release()
{
    linerendering::ReleaseSharedBlock(this);
}

// ---- component

TrailRenderer::TrailRenderer(MemLabelId label)
    : Renderer(label, kRendererTrail), m_BoundsDirty(1), m_HadLivePoints(0), m_TooLargeLogged(false),
      m_Points(TrailPointBuffer::Create(label)), m_Head(0), m_Start(0), m_Count(0),
      m_BoundsMin(INFINITY, INFINITY, INFINITY), m_BoundsMax(-INFINITY, -INFINITY, -INFINITY),
      m_Parameters(LineParameters::Create(label)), m_Time(0.0f), m_MinVertexDistance(0.0f), m_Autodestruct(false),
      m_VertexOffset(0), m_Lit(false)
{
    InitDynamicVBOChunkHandle(m_GeometryHandle);
    SetLightProbeUsage(0);
    SetReflectionProbeUsage(0);
}

TrailRenderer::~TrailRenderer()
{
    m_Parameters->Release();
    m_Points->Release();
}

const Type* TrailRenderer::GetTypeRecord() const
{
    return &TypeStorage::TrailRenderer;
}

const Type* TrailRenderer::GetTypeStatic()
{
    return &TypeStorage::TrailRenderer;
}

LineParameters& TrailRenderer::GetWritableParameters()
{
    m_Parameters = LineParameters::Unshare(m_Parameters);
    // The box grows by the widths: a width changed on a strip that does not move must refresh it.
    SetTransformDirty();
    return *m_Parameters;
}

TrailPointBuffer& TrailRenderer::WritablePoints()
{
    m_Points = TrailPointBuffer::Unshare(m_Points);
    return *m_Points;
}

void TrailRenderer::PostLoad(int mode)
{
    Renderer::PostLoad(mode);
    if ((mode & 4) != 0 && IsAttached())
        if (Transform* t = GetGameObject().QueryComponent<Transform>())
            AddPosition(t->GetPosition());
}

void TrailRenderer::CheckConsistency()
{
    Renderer::CheckConsistency();
    GetWritableParameters().Validate();
}

void TrailRenderer::Reset()
{
    Renderer::Reset();
    m_Time = 5.0f;
    m_MinVertexDistance = 0.1f;
    GetWritableParameters().Reset();
    Clear();
}

void TrailRenderer::Clear()
{
    dynamic_array<TrailPoint>& ring = WritablePoints().points;
    ring.clear_dealloc();
    m_Head = 0;
    m_Count = 0;
    m_BoundsMin = Vector3f(INFINITY, INFINITY, INFINITY);
    m_BoundsMax = Vector3f(-INFINITY, -INFINITY, -INFINITY);
}

void TrailRenderer::AddPosition(const Vector3f& position)
{
    if (m_Count > 0)
    {
        const TrailPoint& head = m_Points->points[size_t(m_Head)];
        const Vector3f d(head.x - position.x, head.y - position.y, head.z - position.z);
        if (SqrMagnitude(d) <= m_MinVertexDistance * m_MinVertexDistance)
            return;
    }
    dynamic_array<TrailPoint>& ring = WritablePoints().points;
    const int32_t size = int32_t(ring.size());
    if (m_Count != size)
        m_Head = size > 0 ? (m_Head + 1) % size : 0;
    else
    {
        // Full: grow by one slot with the live points at the front in age order. A ring that
        // already starts at slot 0 is in order, so a trail that only grows appends.
        if (m_Start != 0)
            std::rotate(ring.begin(), ring.begin() + m_Start, ring.end());
        ring.push_back(TrailPoint{0, 0, 0, 0});
        m_Start = 0;
        m_Head = m_Count;
    }
    if (m_Count == 0)
        m_Start = m_Head;
    ++m_Count;
    ring[size_t(m_Head)] = TrailPoint{position.x, position.y, position.z, trailrenderer_detail::Now()};
}

void TrailRenderer::RemoveExpiredPoints(bool allowAutodestruct)
{
    namespace d = trailrenderer_detail;
    const float now = d::Now();
    const int32_t size = GetRingSize();
    // A lifetime that is not a number (a damaged file, a script's 0 / 0) keeps nothing, as 0
    // does: compared as it is, no point would ever expire and the ring would grow every frame.
    const float lifetime = std::isnan(m_Time) ? 0.0f : m_Time;
    while (m_Count > 0)
    {
        const TrailPoint& oldest = m_Points->points[size_t(m_Start)];
        if (now > oldest.time + lifetime)
        {
            m_Start = (m_Start + 1) % size;
            --m_Count;
            m_BoundsDirty = 1;
        }
        else
        {
            m_HadLivePoints = 1;
            return;
        }
    }
    if (allowAutodestruct && m_Autodestruct && m_HadLivePoints != 0 && d::g_Hooks.isPlayMode != nullptr &&
        d::g_Hooks.isPlayMode() && d::g_Hooks.destroyDelayed != nullptr && IsAttached())
        d::g_Hooks.destroyDelayed(&GetGameObject(), -100.0f);
}

Vector3f TrailRenderer::GetPosition(int32_t index) const
{
    if (index < 0 || index >= m_Count)
    {
        ErrorStringObject("TrailRenderer.GetPosition index out of bounds!", GetInstanceID());
        return Vector3f(0, 0, 0);
    }
    const TrailPoint& p = m_Points->points[size_t((m_Start + index) % GetRingSize())];
    return Vector3f(p.x, p.y, p.z);
}

int32_t TrailRenderer::GetPositions(Vector3f* out, int32_t capacity) const
{
    int32_t n = m_Count;
    if (capacity < m_Count)
    {
        ErrorStringObject("TrailRenderer.GetPositions array is too small!", GetInstanceID());
        n = capacity > 0 ? capacity : 0;
    }
    for (int32_t i = 0; out != nullptr && i < n; ++i)
    {
        const TrailPoint& p = m_Points->points[size_t((m_Start + i) % GetRingSize())];
        out[i] = Vector3f(p.x, p.y, p.z);
    }
    return out != nullptr ? n : 0;
}

template <class TransferFunction>
void TrailRenderer::TransferFields(TransferFunction& transfer)
{
    namespace d = trailrenderer_detail;
    Renderer::Transfer(transfer);
    transfer.SetVersion(2);
    if (transfer.IsReading())
        GetWritableParameters();
    transfer.Transfer(m_Time, "m_Time");
    transfer.Transfer(*m_Parameters, "m_Parameters");
    transfer.Transfer(m_MinVertexDistance, "m_MinVertexDistance");
    transfer.Transfer(m_Autodestruct, "m_Autodestruct");
    if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
    {
        if (transfer.IsVersionAtMost(1))
        {
            // Data lacking a legacy field converts as if it held width 1 and white.
            float startWidth = 1.0f, endWidth = 1.0f;
            transfer.Transfer(startWidth, "m_StartWidth");
            transfer.Transfer(endWidth, "m_EndWidth");
            LineParameters& p = *m_Parameters;
            const float larger = std::max(startWidth, endWidth);
            p.widthMultiplier = larger > 1.0f ? larger : 1.0f;
            p.SetWidthCurveKeys(startWidth / p.widthMultiplier, endWidth / p.widthMultiplier);
            d::DeprecatedColors old;
            transfer.Transfer(old, "m_Colors");
            GradientColorKey colors[5];
            GradientAlphaKey alphas[5];
            for (int i = 0; i < 5; ++i)
            {
                const ColorRGBAf c = old.colors[i].ToFloat();
                colors[i] = GradientColorKey{c, float(i) * 0.25f};
                alphas[i] = GradientAlphaKey{c.a, float(i) * 0.25f};
            }
            p.colorGradient.SetKeys(colors, 5, alphas, 5);
        }
    }
    if (transfer.IsReading() && !m_Autodestruct)
        m_HadLivePoints = 0;
}

void TrailRenderer::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void TrailRenderer::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void TrailRenderer::Transfer(PPtrRemapTransfer& transfer) { Renderer::Transfer(transfer); }
void TrailRenderer::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void TrailRenderer::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void TrailRenderer::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

// ---- recording

int TrailRenderer::GetTransformSystem()
{
    return trailrenderer_detail::g_TransformSystem;
}

void TrailRenderer::OnAddedToScene()
{
    TransformChangeDispatch* dispatch = TransformChangeDispatch::Get();
    if (dispatch != nullptr && trailrenderer_detail::g_TransformSystem >= 0 && IsAttached())
        if (Transform* t = GetGameObject().QueryComponent<Transform>())
            if (t->GetTransformAccess().hierarchy != nullptr)
                dispatch->SetSystemInterested(t->GetTransformAccess().hierarchy, t->GetTransformAccess().index,
                                              trailrenderer_detail::g_TransformSystem, true);
}

void TrailRenderer::OnRemovedFromScene()
{
    TransformChangeDispatch* dispatch = TransformChangeDispatch::Get();
    if (dispatch != nullptr && trailrenderer_detail::g_TransformSystem >= 0 && IsAttached())
        if (Transform* t = GetGameObject().QueryComponent<Transform>())
            if (t->GetTransformAccess().hierarchy != nullptr)
                dispatch->SetSystemInterested(t->GetTransformAccess().hierarchy, t->GetTransformAccess().index,
                                              trailrenderer_detail::g_TransformSystem, false);
}

void TrailRenderer::RecordAt(const Vector3f& world)
{
    AddPosition(world);
    RemoveExpiredPoints(false);
    // Points that are not numbers or lie at infinity stay out of the box (as they draw nothing).
    if (m_BoundsDirty != 0)
    {
        m_BoundsMin = Vector3f(INFINITY, INFINITY, INFINITY);
        m_BoundsMax = Vector3f(-INFINITY, -INFINITY, -INFINITY);
        if (m_Count == 0)
            linerendering::ExtendBoxByFinitePoint(m_BoundsMin, m_BoundsMax, world);
        for (int32_t i = 0; i < m_Count; ++i)
        {
            const TrailPoint& p = m_Points->points[size_t((m_Start + i) % GetRingSize())];
            linerendering::ExtendBoxByFinitePoint(m_BoundsMin, m_BoundsMax, Vector3f(p.x, p.y, p.z));
        }
        m_BoundsDirty = 0;
    }
    else if (m_Count > 0)
    {
        const TrailPoint& p = m_Points->points[size_t(m_Head)];
        linerendering::ExtendBoxByFinitePoint(m_BoundsMin, m_BoundsMax, Vector3f(p.x, p.y, p.z));
    }
}

void TrailRenderer::UpdateTransformPoints(const TransformAccess* accesses, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        Transform* transform = accesses[i].hierarchy->transforms[accesses[i].index];
        if (transform == nullptr || !transform->IsAttached())
            continue;
        GameObject& go = transform->GetGameObject();
        const Vector3f world = transform->GetPosition();
        for (int c = 0; c < go.GetComponentCount(); ++c)
        {
            Component* component = go.GetComponentPtrAtIndex(c);
            if (component != nullptr && component->GetTypeRecord() == &TypeStorage::TrailRenderer)
                static_cast<TrailRenderer*>(component)->RecordAt(world);
        }
    }
}

void TrailRenderer::UpdateAllTransformPoints()
{
    TransformChangeDispatch* dispatch = TransformChangeDispatch::Get();
    if (dispatch == nullptr || trailrenderer_detail::g_TransformSystem < 0)
        return;
    dynamic_array<TransformAccess> changed(kMemTempAlloc);
    dispatch->GetChangedTransforms(trailrenderer_detail::g_TransformSystem, changed);
    UpdateTransformPoints(changed.data(), uint32_t(changed.size()));
}

RendererUpdateContext* TrailRenderer::PrepareTransformUpdate(RendererScene* scene, MemLabelId label)
{
    UpdateAllTransformPoints();
    return CreateDefaultRendererUpdateContext(scene, label);
}

RendererUpdateContext* TrailRenderer::PrepareTransformUpdateOne(RendererScene* scene, Renderer& renderer, MemLabelId label)
{
    // The whole system's changes are taken: they include this renderer's transform when it moved.
    UpdateAllTransformPoints();
    return CreateDefaultSingleRendererUpdateContext(scene, renderer, label);
}

void TrailRenderer::UpdateTransformInfoJob(RendererUpdateContext* context, uint32_t, const TransformAccess* accesses,
                                           uint32_t count)
{
    namespace d = trailrenderer_detail;
    for (uint32_t i = 0; i < count; ++i)
    {
        Transform* transform = accesses[i].hierarchy->transforms[accesses[i].index];
        if (transform == nullptr || !transform->IsAttached())
            continue;
        Component* c = transform->GetGameObject().QueryComponentByType(&TypeStorage::TrailRenderer);
        if (c == nullptr)
            continue;
        TrailRenderer& r = *static_cast<TrailRenderer*>(c);
        const Matrix4x4f M = transform->GetLocalToWorldMatrix();
        const Vector3f T = M.GetPosition();
        Vector3f lo = r.m_BoundsMin, hi = r.m_BoundsMax;
        if (d::IsEmptyBox(lo, hi))
            lo = hi = Vector3f(0, 0, 0);
        lo = Vector3f(std::min(lo.x, T.x), std::min(lo.y, T.y), std::min(lo.z, T.z));
        hi = Vector3f(std::max(hi.x, T.x), std::max(hi.y, T.y), std::max(hi.z, T.z));
        float m3[9], inv[9];
        linerendering::Upper3x3(M, m3);
        InvertMatrix3x3Robust(m3, inv);
        // A joint reaches up to kMaxLineJointReach half widths from its point, in the view (world
        // units) or in the transform's axes (scaled with them).
        const float reach = kMaxLineJointReach * r.m_Parameters->GetLargestHalfWidth();
        const Vector3f grow = r.m_Parameters->alignment == kLineAlignmentFaceTransform
                                  ? linerendering::CarriedStripReach(m3, 2, reach)
                                  : Vector3f(reach, reach, reach);
        AABB world = linerendering::HalvedBox(lo, hi);
        world.extent += grow;
        const Vector3f rel = world.center - T;
        Vector3f lc, le;
        for (int k = 0; k < 3; ++k)
        {
            lc[k] = inv[k] * rel.x + inv[3 + k] * rel.y + inv[6 + k] * rel.z;
            le[k] = std::fabs(inv[k]) * world.extent.x + std::fabs(inv[3 + k]) * world.extent.y +
                    std::fabs(inv[6 + k]) * world.extent.z;
        }
        r.GetTransformInfo().localAABB = AABB(lc, le);
        ApplyRendererTransformUpdate(*context, r, M, world, transform->GetTransformType());
    }
}

// ---- rendering

bool TrailRenderer::HasDrawableSize()
{
    const uint64_t vertices = m_Parameters->GetStripVertexCount64(int64_t(m_Count) + 1);
    if (vertices * m_Parameters->GetStripVertexStride() <= kMaxLineVertexBytes)
        return true;
    if (!m_TooLargeLogged)
        ErrorStringObject("TrailRenderer: too many vertices to draw this trail", GetInstanceID());
    m_TooLargeLogged = true;
    return false;
}

void TrailRenderer::PrepareGeometry(void*, BaseRenderer** renderers, int count, Camera*, const Matrix4x4f& cameraMatrix)
{
    namespace d = trailrenderer_detail;
    if (renderers == nullptr || count <= 0)
        return;
    DynamicVBOGeometryJobEntry* entries = nullptr;
    void* recordMemory = nullptr;
    void* block = linerendering::AllocateStripJobBlock(count, sizeof(d::TrailGeometryJobRecord), entries, recordMemory);
    d::TrailGeometryJobRecord* records = static_cast<d::TrailGeometryJobRecord*>(recordMemory);
    dynamic_array<TrailRenderer*> recorded(kMemTempAlloc);
    recorded.reserve(size_t(count));

    Matrix4x4f viewInverse;
    cameraMatrix.Invert3x3(viewInverse);
    uint64_t running = 0;
    for (int i = 0; i < count; ++i)
    {
        if (renderers[i] == nullptr || renderers[i]->GetRendererType() != kRendererTrail)
            continue;
        TrailRenderer& r = *static_cast<TrailRenderer*>(static_cast<Renderer*>(renderers[i]));
        r.RemoveExpiredPoints(true);
        if (r.m_Count == 0 || !r.HasDrawableSize())
            continue;
        const LineParameters& params = *r.m_Parameters;
        const uint32_t stride = params.GetStripVertexStride();
        const uint64_t vertices = params.GetStripVertexCount64(int64_t(r.m_Count) + 1);
        const uint64_t offset = (running + stride - 1) / stride * stride;
        if (offset + vertices * stride > kMaxLineVertexBytes)
            continue;
        const size_t k = recorded.size();
        d::TrailGeometryJobRecord& rec = *new (&records[k]) d::TrailGeometryJobRecord;
        r.m_Points->AddRef();
        r.m_Parameters->AddRef();
        rec.parameters = r.m_Parameters;
        rec.points = r.m_Points;
        rec.positionCount = r.m_Count + 1;
        rec.start = r.m_Start;
        const Matrix4x4f& W = r.GetTransformInfo().worldMatrix;
        rec.headPosition = W.GetPosition();
        if (params.alignment == kLineAlignmentFaceView)
        {
            rec.alignMatrix = cameraMatrix;
            rec.alignInverse = viewInverse;
        }
        else
        {
            float h = 0.0f;
            if (!d::IsEmptyBox(r.m_BoundsMin, r.m_BoundsMax))
                for (int a = 0; a < 3; ++a)
                    h = std::max(h, (r.m_BoundsMax[a] - r.m_BoundsMin[a]) * 0.5f);
            Matrix4x4f M;
            M.SetIdentity();
            for (int row = 0; row < 3; ++row)
            {
                M.Get(row, 0) = W.Get(row, 0);
                M.Get(row, 1) = W.Get(row, 1);
                M.Get(row, 2) = W.Get(row, 2);
                M.Get(row, 3) = W.Get(row, 2) * (1.0f + h);
            }
            rec.alignInverse = M;
            rec.alignMatrix = linerendering::RobustAffineInverse(M);
        }
        DynamicVBOGeometryJobEntry& entry = entries[k];
        std::memset(static_cast<void*>(&entry), 0, sizeof(entry));
        entry.vertexStride = stride;
        entry.vertexCount = uint32_t(vertices);
        r.m_VertexOffset = int32_t(offset);
        r.m_Lit = params.generateLightingData;
        running = offset + vertices * stride;
        recorded.push_back(&r);
    }
    GfxDevice* device = GetGfxDevice();
    if (recorded.empty() || device == nullptr)
    {
        for (size_t k = 0; k < recorded.size(); ++k)
        {
            records[k].points->Release();
            records[k].parameters->Release();
        }
        linerendering::FreeStripJobBlock(block);
        return;
    }
    DynamicVBOChunkHandle chunk;
    InitDynamicVBOChunkHandle(chunk);
    device->ScheduleDynamicVBOGeometryJobs(&d::GeometryJob, &linerendering::FreeStripJobBlock, nullptr, block,
                                           int(recorded.size()), kPrimitiveTriangleStrip, &chunk);
    for (TrailRenderer* r : recorded)
        r->m_GeometryHandle = chunk;
}

void TrailRenderer::FillNodeData(TrailNodeData& data) const
{
    const uint32_t stride = m_Lit ? 52u : 24u;
    data.chunk = m_GeometryHandle;
    data.firstElement = uint32_t(m_VertexOffset) / stride;
    data.hasNormalsAndTangents = m_Lit ? 1 : 0;
    data.elementCount = uint32_t(m_Parameters->GetStripVertexCount(m_Count + 1));
}

namespace trailrenderer_detail
{
bool Drawable(const BaseRenderer& renderer)
{
    return static_cast<const TrailRenderer&>(static_cast<const Renderer&>(renderer)).GetPositionCount() > 0;
}

void Fill(const BaseRenderer& renderer, LineGeometry& record, uint32_t& batchKey)
{
    const TrailRenderer& trail = static_cast<const TrailRenderer&>(static_cast<const Renderer&>(renderer));
    trail.FillNodeData(record);
    batchKey = 10u | (trail.GetLit() ? 1u : 0u);
}

const linerendering::StripNodeFunctions kNodeFunctions = {kRendererTrail, &Drawable, &Fill};
} // namespace trailrenderer_detail

int32_t TrailRenderer::AddAsRenderNode(RenderNode* nodes, const RenderNodeSource& source)
{
    return linerendering::AddStripRenderNode(*this, nodes, source, trailrenderer_detail::kNodeFunctions);
}

void TrailRenderer::CullAddNodes(RendererCullContext& context, void*)
{
    linerendering::FlattenStripRun(context, trailrenderer_detail::kNodeFunctions, false);
}

void TrailRenderer::CullAddLoadedNodes(RendererCullContext& context, void*)
{
    linerendering::FlattenStripRun(context, trailrenderer_detail::kNodeFunctions, true);
}

void TrailRenderer::InitializeClass()
{
    namespace d = trailrenderer_detail;
    RendererUpdateTable::Create();
    if (TransformChangeDispatch::Get() == nullptr)
        CreateTransformDispatches();
    if (d::g_TransformSystem < 0)
        d::g_TransformSystem = TransformChangeDispatch::Get()->RegisterSystem(7);
    RegisterRendererTypeCallbacks(kRendererTrail, &TrailRenderer::CullAddNodes, &TrailRenderer::CullAddLoadedNodes,
                                  nullptr, nullptr);
    RegisterRendererUpdateCallbacks(kRendererTrail, &TrailRenderer::UpdateTransformInfoJob,
                                    &TrailRenderer::PrepareTransformUpdate, &TrailRenderer::PrepareTransformUpdateOne,
                                    DestroyDefaultRendererUpdateContext);
    RegisterRendererWillRenderCallback(kRendererTrail, &TrailRenderer::PrepareGeometry, nullptr);
    RegisterLineAnimationBindings();
}

void TrailRenderer::CleanupClass()
{
    namespace d = trailrenderer_detail;
    RegisterRendererTypeCallbacks(kRendererTrail, nullptr, nullptr, nullptr, nullptr);
    UnregisterRendererWillRenderCallback(kRendererTrail, &TrailRenderer::PrepareGeometry, nullptr);
    if (d::g_TransformSystem >= 0 && TransformChangeDispatch::Get() != nullptr)
        TransformChangeDispatch::Get()->UnregisterSystem(d::g_TransformSystem);
    d::g_TransformSystem = -1;
    CleanupLineAnimationBindings();
}

void RegisterTrailRendererClass()
{
    ClassImplementation impl;
    impl.factory = trailrenderer_detail::ProduceTrailRenderer;
    impl.size = int32_t(sizeof(TrailRenderer));
    impl.initializeClass = &TrailRenderer::InitializeClass;
    impl.cleanupClass = &TrailRenderer::CleanupClass;
    SetClassImplementation(TypeStorage::TrailRenderer, impl);
    RegisterLineScriptingCalls();
}
