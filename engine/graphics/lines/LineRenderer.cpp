#include "engine/graphics/lines/LineRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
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
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/renderer/LinearPageAllocator.h"
#include "engine/graphics/renderer/RendererUpdateTable.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/object/transform/TransformHierarchy.h"

namespace linerenderer_detail
{
Object* ProduceLineRenderer(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) LineRenderer(label);
}

void RegisterAtStartUp(void*)
{
    RegisterLineRendererClass();
}
RegisterRuntimeInitializeAndCleanup gLineRendererRegistration(RegisterAtStartUp, nullptr);

struct LineGeometryJobData
{
    LineParameters* parameters;
    LinePositions* positions;
    Matrix4x4f toLineSpace;
    Matrix4x4f fromLineSpace;
    int32_t pointCount;
    bool loop;
};

void LineGeometryJob(void* userData, uint32_t index)
{
    const DynamicVBOGeometryJobData& block = *static_cast<DynamicVBOGeometryJobData*>(userData);
    const DynamicVBOGeometryJobEntry& entry = block.entries[index];
    LineGeometryJobData& job = static_cast<LineGeometryJobData*>(block.records)[index];
    if (entry.vertexDestination != nullptr)
        BuildLineGeometry(static_cast<uint8_t*>(entry.vertexDestination), *job.parameters, job.toLineSpace,
                          job.fromLineSpace, job.positions->positions.data(), job.pointCount, job.loop);
    job.parameters->Release();
    job.positions->Release();
    job.parameters = nullptr;
    job.positions = nullptr;
}

// Centre and extents carried through a matrix's 3x3 part (absolute columns) and translation.
AABB CarryBox(const float m[9], const Vector3f& t, const AABB& box)
{
    Vector3f c, e;
    for (int r = 0; r < 3; ++r)
    {
        c[r] = m[r] * box.center.x + m[3 + r] * box.center.y + m[6 + r] * box.center.z + t[r];
        e[r] = std::fabs(m[r]) * box.extent.x + std::fabs(m[3 + r]) * box.extent.y + std::fabs(m[6 + r]) * box.extent.z;
    }
    return AABB(c, e);
}

bool IsFinitePoint(const Vector3f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void SimplifyRun(const dynamic_array<Vector3f>& p, int32_t first, int32_t end, float tol2, dynamic_array<int32_t>& kept);

// Ramer-Douglas-Peucker: the indices kept by the reduction, ascending. Points that are not
// numbers or lie at infinity are kept and split the line: each run of finite points between them
// is reduced alone (measured against such a point every distance is NaN, and the whole run went).
void SimplifyIndices(const dynamic_array<Vector3f>& p, float tolerance, dynamic_array<int32_t>& kept)
{
    kept.clear();
    const int32_t count = int32_t(p.size());
    if (count < 2)
        return;
    // A tolerance that is not a number removes what tolerance 0 does (compared as it is, every
    // point but the ends went).
    const float tol2 = std::isnan(tolerance) ? 0.0f : tolerance * tolerance;
    bool allFinite = true;
    for (int32_t i = 0; i < count && allFinite; ++i)
        allFinite = IsFinitePoint(p[i]);
    if (!allFinite)
    {
        int32_t runStart = -1;
        for (int32_t i = 0; i <= count; ++i)
        {
            const bool finite = i < count && IsFinitePoint(p[i]);
            if (finite && runStart < 0)
                runStart = i;
            if (!finite)
            {
                if (runStart >= 0)
                {
                    kept.push_back(runStart);
                    if (i - 1 > runStart)
                        kept.push_back(i - 1);
                    SimplifyRun(p, runStart, i - 1, tol2, kept);
                }
                runStart = -1;
                if (i < count)
                    kept.push_back(i);
            }
        }
        std::stable_sort(kept.begin(), kept.end());
        return;
    }
    kept.push_back(0);
    kept.push_back(count - 1);
    if (count == 2)
        return;
    int32_t end = count - 1;
    while (end > 1 && SqrMagnitude(p[end] - p[0]) <= 1e-12f)
        --end;
    // The search's far end is a kept point too: a closed drawing would otherwise lose its last
    // corner before the return to the start.
    if (end < count - 1)
        kept.push_back(end);
    SimplifyRun(p, 0, end, tol2, kept);
    std::stable_sort(kept.begin(), kept.end());
}

// The points strictly between `first` and `end` the reduction keeps, appended unordered.
void SimplifyRun(const dynamic_array<Vector3f>& p, int32_t first, int32_t end, float tol2, dynamic_array<int32_t>& kept)
{
    if (end - first < 2)
        return;
    dynamic_array<std::pair<int32_t, int32_t>> stack(kMemTempAlloc);
    stack.push_back(std::make_pair(first, end));
    while (!stack.empty())
    {
        const std::pair<int32_t, int32_t> range = stack.back();
        stack.pop_back();
        const int32_t s = range.first, e = range.second;
        Vector3f dir = p[e] - p[s];
        const float len = Magnitude(dir);
        if (len > 0.0f)
            dir = dir / len;
        float best = -1.0f;
        int32_t bestIndex = -1;
        for (int32_t j = s + 1; j < e; ++j)
        {
            const float d2 = SqrMagnitude(Cross(dir, p[s] - p[j]));
            if (d2 > best)
            {
                best = d2;
                bestIndex = j;
            }
        }
        if (bestIndex >= 0 && best > tol2)
        {
            kept.push_back(bestIndex);
            stack.push_back(std::make_pair(s, bestIndex));
            stack.push_back(std::make_pair(bestIndex, e));
        }
    }
}
} // namespace linerenderer_detail

// ---- LinePositions

LinePositions::LinePositions(MemLabelId label) : memLabel(label), refCount(1), positions(label)
{
}

LinePositions* LinePositions::Create(MemLabelId label)
{
    return QUARN_NEW(LinePositions, label)(label);
}

LinePositions* LinePositions::Unshare(LinePositions* block)
{
    return linerendering::UnshareArrayBlock<LinePositions, dynamic_array<Vector3f>, &LinePositions::positions>(block);
}

void LinePositions::Release()
{
    linerendering::ReleaseSharedBlock(this);
}

// ---- component

LineRenderer::LineRenderer(MemLabelId label)
    : Renderer(label, kRendererLine), m_UseWorldSpace(false), m_Loop(false), m_TooLargeLogged(false),
      m_Parameters(LineParameters::Create(label)), m_Positions(LinePositions::Create(label)), m_VertexOffset(0),
      m_Lit(false)
{
    InitDynamicVBOChunkHandle(m_GeometryHandle);
    SetMotionVectorBits(0);
    SetLightProbeUsage(0);
    SetReflectionProbeUsage(0);
}

LineRenderer::~LineRenderer()
{
    m_Parameters->Release();
    m_Positions->Release();
}

const Type* LineRenderer::GetTypeRecord() const
{
    return &TypeStorage::LineRenderer;
}

const Type* LineRenderer::GetTypeStatic()
{
    return &TypeStorage::LineRenderer;
}

void LineRenderer::PostLoad(int mode)
{
    Renderer::PostLoad(mode);
    SetTransformDirty();
}

LineParameters& LineRenderer::GetWritableParameters()
{
    m_Parameters = LineParameters::Unshare(m_Parameters);
    // The box grows by the widths: a width changed on a strip that does not move must refresh it.
    SetTransformDirty();
    return *m_Parameters;
}

LinePositions& LineRenderer::WritablePositions()
{
    m_Positions = LinePositions::Unshare(m_Positions);
    return *m_Positions;
}

void LineRenderer::CheckConsistency()
{
    Renderer::CheckConsistency();
    GetWritableParameters().Validate();
}

void LineRenderer::Reset()
{
    Renderer::Reset();
    m_UseWorldSpace = true;
    dynamic_array<Vector3f>& p = WritablePositions().positions;
    p.clear();
    p.push_back(Vector3f(0, 0, 0));
    p.push_back(Vector3f(0, 0, 1));
    GetWritableParameters().Reset();
}

template <class TransferFunction>
void LineRenderer::TransferFields(TransferFunction& transfer)
{
    Renderer::Transfer(transfer);
    if (transfer.IsReading())
    {
        WritablePositions();
        GetWritableParameters();
    }
    transfer.Transfer(m_Positions->positions, "m_Positions");
    transfer.Align();
    transfer.Transfer(*m_Parameters, "m_Parameters");
    transfer.Transfer(m_UseWorldSpace, "m_UseWorldSpace");
    transfer.Transfer(m_Loop, "m_Loop");
}

void LineRenderer::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void LineRenderer::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void LineRenderer::Transfer(PPtrRemapTransfer& transfer) { Renderer::Transfer(transfer); }
void LineRenderer::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void LineRenderer::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void LineRenderer::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

// ---- positions

void LineRenderer::SetPositionsCount(int32_t count)
{
    if (count < 0)
    {
        ErrorStringObject("LineRenderer.SetPositionsCount: Vertex count can't be set to negative value!", GetInstanceID());
        count = 0;
    }
    dynamic_array<Vector3f>& p = WritablePositions().positions;
    const size_t old = p.size();
    p.resize_uninitialized(size_t(count));
    for (size_t i = old; i < p.size(); ++i)
        p[i] = Vector3f(0, 0, 0);
    SetTransformDirty();
}

void LineRenderer::SetPosition(int32_t index, const Vector3f& position)
{
    dynamic_array<Vector3f>& p = WritablePositions().positions;
    if (index < 0 || size_t(index) >= p.size())
        ErrorStringObject("LineRenderer.SetPosition index out of bounds!", GetInstanceID());
    else
        p[size_t(index)] = position;
    SetTransformDirty();
}

Vector3f LineRenderer::GetPosition(int32_t index) const
{
    const dynamic_array<Vector3f>& p = m_Positions->positions;
    if (index < 0 || size_t(index) >= p.size())
    {
        ErrorStringObject("LineRenderer.GetPosition index out of bounds!", GetInstanceID());
        return Vector3f(0, 0, 0);
    }
    return p[size_t(index)];
}

void LineRenderer::SetPositions(const Vector3f* positions, int32_t length)
{
    dynamic_array<Vector3f>& p = WritablePositions().positions;
    const size_t n = length > 0 ? std::min(p.size(), size_t(length)) : 0;
    if (positions != nullptr && n > 0)
        std::memcpy(static_cast<void*>(p.data()), positions, n * sizeof(Vector3f));
    SetTransformDirty();
}

int32_t LineRenderer::GetPositions(Vector3f* out, int32_t length) const
{
    const dynamic_array<Vector3f>& p = m_Positions->positions;
    size_t n = p.size();
    if (length < 0 || size_t(length) < n)
    {
        ErrorStringObject("LineRenderer.GetPositions array is too small!", GetInstanceID());
        n = length > 0 ? size_t(length) : 0;
    }
    if (out != nullptr && n > 0)
        std::memcpy(static_cast<void*>(out), p.data(), n * sizeof(Vector3f));
    return int32_t(n);
}

void LineRenderer::Simplify(float tolerance)
{
    dynamic_array<Vector3f>& p = WritablePositions().positions;
    dynamic_array<int32_t> kept(kMemTempAlloc);
    linerenderer_detail::SimplifyIndices(p, tolerance, kept);
    for (size_t i = 0; i < kept.size(); ++i)
        p[i] = p[size_t(kept[i])];
    p.resize_uninitialized(kept.size());
    SetTransformDirty();
}

void LineRenderer::SetUseWorldSpace(bool flag)
{
    m_UseWorldSpace = flag;
    SetTransformDirty();
}

// ---- bounds

void LineRenderer::UpdateTransforms(RendererUpdateContext* context, uint32_t, const TransformAccess* accesses,
                                    uint32_t count)
{
    namespace d = linerenderer_detail;
    for (uint32_t i = 0; i < count; ++i)
    {
        Transform* transform = accesses[i].hierarchy->transforms[accesses[i].index];
        if (transform == nullptr || !transform->IsAttached())
            continue;
        Component* c = transform->GetGameObject().QueryComponentByType(&TypeStorage::LineRenderer);
        if (c == nullptr)
            continue;
        LineRenderer& r = *static_cast<LineRenderer*>(c);
        const Matrix4x4f M = transform->GetLocalToWorldMatrix();
        const dynamic_array<Vector3f>& p = r.m_Positions->positions;
        AABB box;
        Vector3f lo(INFINITY, INFINITY, INFINITY), hi(-INFINITY, -INFINITY, -INFINITY);
        bool any = false;
        for (const Vector3f& v : p)
            any = linerendering::ExtendBoxByFinitePoint(lo, hi, v) || any;
        float m3[9], inv[9];
        linerendering::Upper3x3(M, m3);
        InvertMatrix3x3Robust(m3, inv);
        // The strip reaches beyond its points by up to a joint's reach of its widest half width,
        // measured where it is drawn: the view (world units, whatever the transform's scale) or
        // the transform's axes (scaled with them).
        Vector3f worldGrow(0, 0, 0), localGrow(0, 0, 0);
        // No position that is a number: boxed as a line without positions.
        if (!any)
            box = AABB(M.GetPosition(), Vector3f(0, 0, 0));
        else
        {
            box = linerendering::HalvedBox(lo, hi);
            const float reach = kMaxLineJointReach * r.m_Parameters->GetLargestHalfWidth();
            const Vector3f around(reach, reach, reach);
            const bool faceTransform = r.m_Parameters->alignment == kLineAlignmentFaceTransform;
            worldGrow = faceTransform ? linerendering::CarriedStripReach(m3, 2, reach) : around;
            localGrow = faceTransform ? around : linerendering::CarriedStripReach(inv, 3, reach);
        }
        AABB world, local;
        if (r.m_UseWorldSpace)
        {
            world = AABB(box.center, box.extent + worldGrow);
            const Vector3f t = M.GetPosition();
            Vector3f it;
            for (int k = 0; k < 3; ++k)
                it[k] = -(inv[k] * t.x + inv[3 + k] * t.y + inv[6 + k] * t.z);
            local = d::CarryBox(inv, it, world);
        }
        else
        {
            local = AABB(box.center, box.extent + localGrow);
            world = d::CarryBox(m3, M.GetPosition(), box);
            world.extent += worldGrow;
        }
        r.GetTransformInfo().localAABB = local;
        ApplyRendererTransformUpdate(*context, r, M, world, transform->GetTransformType());
    }
}

// ---- rendering

bool LineRenderer::HasDrawableSize()
{
    const uint64_t vertices = LineVertexCount64(int64_t(m_Positions->positions.size()), m_Loop,
                                                m_Parameters->numCornerVertices, m_Parameters->numCapVertices);
    if (vertices * m_Parameters->GetStripVertexStride() <= kMaxLineVertexBytes)
        return true;
    if (!m_TooLargeLogged)
        ErrorStringObject("LineRenderer: too many vertices to draw this line", GetInstanceID());
    m_TooLargeLogged = true;
    return false;
}

void LineRenderer::OnWillRender(void*, BaseRenderer** renderers, int count, Camera*, const Matrix4x4f& V)
{
    namespace d = linerenderer_detail;
    if (renderers == nullptr || count <= 0)
        return;
    GfxDevice* device = GetGfxDevice();
    // Header, entries and job records in one block: the device owns it until the jobs are done.
    DynamicVBOGeometryJobEntry* entries = nullptr;
    void* recordMemory = nullptr;
    void* block = linerendering::AllocateStripJobBlock(count, sizeof(d::LineGeometryJobData), entries, recordMemory);
    d::LineGeometryJobData* records = static_cast<d::LineGeometryJobData*>(recordMemory);
    dynamic_array<LineRenderer*> prepared(kMemTempAlloc);
    prepared.reserve(size_t(count));

    Matrix4x4f Vi;
    V.Invert3x3(Vi);
    uint64_t running = 0;
    for (int i = 0; i < count; ++i)
    {
        if (renderers[i] == nullptr || renderers[i]->GetRendererType() != kRendererLine)
            continue;
        LineRenderer& r = *static_cast<LineRenderer*>(static_cast<Renderer*>(renderers[i]));
        const int32_t n = r.GetPositionCount();
        if (n < 2 || !r.HasDrawableSize())
            continue;
        const LineParameters& params = *r.m_Parameters;
        const uint32_t stride = params.GetStripVertexStride();
        const uint64_t vertices = LineVertexCount64(n, r.m_Loop, params.numCornerVertices, params.numCapVertices);
        const uint64_t offset = (running + stride - 1) / stride * stride;
        if (offset + vertices * stride > kMaxLineVertexBytes)
            continue;
        const size_t k = prepared.size();
        d::LineGeometryJobData& job = *new (&records[k]) d::LineGeometryJobData;
        r.m_Parameters->AddRef();
        r.m_Positions->AddRef();
        job.parameters = r.m_Parameters;
        job.positions = r.m_Positions;
        job.pointCount = n + (r.m_Loop ? 1 : 0);
        job.loop = r.m_Loop;
        const Matrix4x4f& M = r.GetTransformInfo().worldMatrix;
        if (params.alignment == kLineAlignmentFaceTransform)
        {
            const AABB& world = r.GetTransformInfo().worldAABB;
            const float e = std::max(world.extent.x, std::max(world.extent.y, world.extent.z));
            Matrix4x4f B;
            B.SetIdentity();
            for (int row = 0; row < 3; ++row)
            {
                B.Get(row, 0) = M.Get(row, 0);
                B.Get(row, 1) = M.Get(row, 1);
                B.Get(row, 2) = M.Get(row, 2);
                B.Get(row, 3) = M.Get(row, 2) * (1.0f + e);
            }
            job.fromLineSpace = B;
            job.toLineSpace = linerendering::RobustAffineInverse(B);
        }
        else
        {
            job.toLineSpace = V;
            job.fromLineSpace = Vi;
        }
        if (!r.m_UseWorldSpace)
        {
            Matrix4x4f A;
            MultiplyMatrices4x4(job.toLineSpace, M, A);
            job.toLineSpace = A;
        }
        DynamicVBOGeometryJobEntry& entry = entries[k];
        std::memset(static_cast<void*>(&entry), 0, sizeof(entry));
        entry.vertexStride = stride;
        entry.vertexCount = uint32_t(vertices);
        entry.indexCount = 0;
        r.m_VertexOffset = int32_t(offset);
        r.m_Lit = params.generateLightingData;
        running = offset + stride * vertices;
        prepared.push_back(&r);
    }
    if (prepared.empty() || device == nullptr)
    {
        for (size_t k = 0; k < prepared.size(); ++k)
        {
            records[k].parameters->Release();
            records[k].positions->Release();
        }
        linerendering::FreeStripJobBlock(block);
        return;
    }
    DynamicVBOChunkHandle chunk;
    InitDynamicVBOChunkHandle(chunk);
    device->ScheduleDynamicVBOGeometryJobs(&d::LineGeometryJob, &linerendering::FreeStripJobBlock, nullptr, block,
                                           int(prepared.size()), kPrimitiveTriangleStrip, &chunk);
    for (LineRenderer* r : prepared)
        r->m_GeometryHandle = chunk;
}

void LineRenderer::FillDrawData(LineDrawData& data) const
{
    const uint32_t stride = m_Lit ? 52u : 24u;
    data.chunk = m_GeometryHandle;
    data.firstElement = uint32_t(m_VertexOffset) / stride;
    data.hasNormalsAndTangents = m_Lit ? 1 : 0;
    data.elementCount = uint32_t(LineVertexCount(GetPositionCount(), m_Loop, m_Parameters->numCornerVertices,
                                                 m_Parameters->numCapVertices));
}

namespace linerenderer_detail
{
bool Drawable(const BaseRenderer& renderer)
{
    return static_cast<const LineRenderer&>(static_cast<const Renderer&>(renderer)).GetPositionCount() >= 2;
}

void Fill(const BaseRenderer& renderer, LineGeometry& record, uint32_t& batchKey)
{
    const LineRenderer& line = static_cast<const LineRenderer&>(static_cast<const Renderer&>(renderer));
    line.FillDrawData(record);
    batchKey = 12u + (line.GetLit() ? 1u : 0u);
}

const linerendering::StripNodeFunctions kNodeFunctions = {kRendererLine, &Drawable, &Fill};
} // namespace linerenderer_detail

int32_t LineRenderer::AddAsRenderNode(RenderNode* nodes, const RenderNodeSource& source)
{
    return linerendering::AddStripRenderNode(*this, nodes, source, linerenderer_detail::kNodeFunctions);
}

void LineRenderer::FlattenMainThread(RendererCullContext& context, void*)
{
    linerendering::FlattenStripRun(context, linerenderer_detail::kNodeFunctions, false);
}

void LineRenderer::FlattenJob(RendererCullContext& context, void*)
{
    linerendering::FlattenStripRun(context, linerenderer_detail::kNodeFunctions, true);
}

void LineRenderer::InitializeClass()
{
    RegisterFieldRename("LineRenderer", "m_WorldSpace", "m_UseWorldSpace");
    RegisterRendererTypeCallbacks(kRendererLine, &LineRenderer::FlattenMainThread, &LineRenderer::FlattenJob, nullptr,
                                  nullptr);
    RendererUpdateTable::Create();
    if (TransformChangeDispatch::Get() == nullptr)
        CreateTransformDispatches();
    RegisterRendererUpdateCallbacks(kRendererLine, &LineRenderer::UpdateTransforms, CreateDefaultRendererUpdateContext,
                                    CreateDefaultSingleRendererUpdateContext, DestroyDefaultRendererUpdateContext);
    RegisterRendererWillRenderCallback(kRendererLine, &LineRenderer::OnWillRender, nullptr);
    RegisterLineAnimationBindings();
}

void LineRenderer::CleanupClass()
{
    RegisterRendererTypeCallbacks(kRendererLine, nullptr, nullptr, nullptr, nullptr);
    UnregisterRendererWillRenderCallback(kRendererLine, &LineRenderer::OnWillRender, nullptr);
    CleanupLineAnimationBindings();
}

void RegisterLineRendererClass()
{
    ClassImplementation impl;
    impl.factory = linerenderer_detail::ProduceLineRenderer;
    impl.size = int32_t(sizeof(LineRenderer));
    impl.initializeClass = &LineRenderer::InitializeClass;
    impl.cleanupClass = &LineRenderer::CleanupClass;
    SetClassImplementation(TypeStorage::LineRenderer, impl);
    RegisterLineScriptingCalls();
}
