#include "engine/terrain/TerrainRenderer.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/MemoryPool.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshTypes.h"
#include "engine/graphics/mesh/StripConversion.h"
#include "engine/object/ClassTypes.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/terrain/QuadTreeNodeRenderer.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/TerrainModule.h"

// ---- geometry holders

TerrainGeometryBuffer* TerrainGeometryBuffer::Create(GfxBuffer* buffer)
{
    TerrainGeometryBuffer* made = QUARN_NEW(TerrainGeometryBuffer, kMemTerrain)();
    made->label = kMemTerrain;
    made->refCount.store(1, std::memory_order_relaxed);
    made->buffer = buffer;
    return made;
}

void TerrainGeometryBuffer::Release()
{
    // acq_rel: the last holder sees every other holder's use before it deletes.
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (buffer != nullptr && IsGfxDevice())
        GetGfxDevice()->DeleteBuffer(buffer);
    TerrainGeometryBuffer* self = this;
    const MemLabelId l = label;
    QUARN_DELETE(self, l);
}

// ---- patch index lists

namespace terrainrenderer_detail
{
constexpr int kGrid = 17;
constexpr int kLast = 16;

struct PatchIndexTable
{
    std::once_flag once[16];
    dynamic_array<uint16_t> strips[16];
};
PatchIndexTable* g_Table = nullptr;
std::mutex g_TableLock;

PatchIndexTable& Table()
{
    std::lock_guard<std::mutex> guard(g_TableLock);
    if (g_Table == nullptr)
        g_Table = QUARN_NEW(PatchIndexTable, kMemTerrain)();
    return *g_Table;
}

struct Point
{
    int x, z;
};

// Maps pattern coordinates (drawn for side -x / corner (-x, -z)) onto the wanted side or corner.
struct Placement
{
    bool mirrorX, mirrorZ, swap;
    Point Map(Point p) const
    {
        if (swap)
            p = Point{p.z, p.x};
        if (mirrorX)
            p.x = kLast - p.x;
        if (mirrorZ)
            p.z = kLast - p.z;
        return p;
    }
};

int Vertex(Point p)
{
    return kGrid * p.x + p.z;
}

// Appends the triangle with the winding of the regular cells (negative in (x, z)).
void AddTriangle(dynamic_array<int32_t>& out, Point a, Point b, Point c)
{
    const int cross = (b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x);
    if (cross > 0)
    {
        const Point t = b;
        b = c;
        c = t;
    }
    out.push_back(Vertex(a));
    out.push_back(Vertex(b));
    out.push_back(Vertex(c));
}

void AddPattern(dynamic_array<int32_t>& out, const Placement& at, const Point (*tris)[3], int count)
{
    for (int i = 0; i < count; ++i)
        AddTriangle(out, at.Map(tris[i][0]), at.Map(tris[i][1]), at.Map(tris[i][2]));
}
} // namespace terrainrenderer_detail

void BuildPatchTriangleList(uint32_t mask, dynamic_array<int32_t>& out)
{
    using namespace terrainrenderer_detail;
    out.clear();
    const bool full[4] = {(mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0}; // -x, +x, +z, -z
    // Sides in the order -x, +x, +z, -z: the pattern of side -x turned onto each.
    const Placement sides[4] = {{false, false, false}, {true, false, false}, {false, true, true}, {false, false, true}};
    for (int s = 0; s < 4; ++s)
    {
        if (full[s])
            continue;
        for (int k = 1; k <= 6; ++k)
        {
            const Point tris[3][3] = {{{1, 2 * k}, {0, 2 * k}, {1, 2 * k + 1}},
                                      {{0, 2 * k}, {0, 2 * k + 2}, {1, 2 * k + 1}},
                                      {{0, 2 * k + 2}, {1, 2 * k + 2}, {1, 2 * k + 1}}};
            AddPattern(out, sides[s], tris, 3);
        }
    }
    // Corners (-x, +z), (+x, +z), (-x, -z), (+x, -z): {x side, z side, placement}.
    struct Corner
    {
        int xSide, zSide;
        Placement at;
    };
    const Corner corners[4] = {{0, 2, {false, true, false}},
                               {1, 2, {true, true, false}},
                               {0, 3, {false, false, false}},
                               {1, 3, {true, false, false}}};
    static const Point kOnlyX[3][3] = {{{1, 2}, {1, 1}, {0, 2}}, {{1, 1}, {0, 0}, {0, 2}}, {{0, 0}, {1, 1}, {1, 0}}};
    static const Point kOnlyZ[3][3] = {{{1, 1}, {0, 0}, {0, 1}}, {{2, 0}, {1, 1}, {2, 1}}, {{1, 1}, {2, 0}, {0, 0}}};
    static const Point kBoth[4][3] = {
        {{1, 1}, {0, 2}, {1, 2}}, {{2, 0}, {1, 1}, {2, 1}}, {{1, 1}, {0, 0}, {0, 2}}, {{1, 1}, {2, 0}, {0, 0}}};
    for (const Corner& c : corners)
    {
        const bool xFull = full[c.xSide], zFull = full[c.zSide];
        if (xFull && zFull)
            continue;
        if (!xFull && !zFull)
            AddPattern(out, c.at, kBoth, 4);
        else if (!xFull)
            AddPattern(out, c.at, kOnlyX, 3);
        else
            AddPattern(out, c.at, kOnlyZ, 3);
    }
    for (int z = 0; z < kLast; ++z)
        for (int x = 0; x < kLast; ++x)
        {
            if ((x == 0 && !full[0]) || (x == kLast - 1 && !full[1]) || (z == kLast - 1 && !full[2]) ||
                (z == 0 && !full[3]))
                continue;
            out.push_back(Vertex({x, z}));
            out.push_back(Vertex({x, z + 1}));
            out.push_back(Vertex({x + 1, z + 1}));
            out.push_back(Vertex({x, z}));
            out.push_back(Vertex({x + 1, z + 1}));
            out.push_back(Vertex({x + 1, z}));
        }
}

TerrainPatchIndices GetPatchIndices(uint32_t mask)
{
    using namespace terrainrenderer_detail;
    mask &= 15;
    PatchIndexTable& table = Table();
    std::call_once(table.once[mask], [&table, mask]() {
        dynamic_array<int32_t> list(kMemTempAlloc);
        BuildPatchTriangleList(mask, list);
        dynamic_array<int32_t> strip(kMemTempAlloc);
        dynamic_array<uint16_t>& stored = table.strips[mask];
        stored.set_memory_label(kMemVertexData);
        if (TrianglesToSingleStrip(list.data(), int(list.size()), strip))
        {
            stored.resize_uninitialized(strip.size());
            for (size_t i = 0; i < strip.size(); ++i)
                stored[i] = uint16_t(strip[i]);
        }
    });
    return TerrainPatchIndices{int32_t(table.strips[mask].size()), table.strips[mask].data()};
}

void ReleasePatchIndices()
{
    using namespace terrainrenderer_detail;
    std::lock_guard<std::mutex> guard(g_TableLock);
    if (g_Table != nullptr)
        QUARN_DELETE(g_Table, kMemTerrain);
    g_Table = nullptr;
}

// ---- the renderer

TerrainRenderer::TerrainRenderer(int32_t terrainDataID, const Vector3f& position)
    : m_Nodes(kMemTerrain), m_Position(position), m_TerrainDataID(terrainDataID), m_Recycled(kMemTerrain),
      m_Emitted(kMemTerrain)
{
    if (const Heightmap* heightmap = GetHeightmap())
        m_Levels = heightmap->m_Levels;
    RebuildNodes();
}

TerrainRenderer::TerrainRenderer(const Heightmap& heightmap, const Vector3f& position)
    : m_Nodes(kMemTerrain), m_Position(position), m_FixedHeightmap(&heightmap), m_Recycled(kMemTerrain),
      m_Emitted(kMemTerrain)
{
    m_Levels = heightmap.m_Levels;
    RebuildNodes();
}

TerrainRenderer::~TerrainRenderer()
{
    // Kept node renderers go back to the pool; one still in a list is freed by the list's
    // clearing, and draws nothing meanwhile. Those of a pool that has gone went with it.
    if (m_NodeRendererPoolGeneration != GetQuadTreeNodeRendererPoolGeneration())
        m_NodeRenderers.clear();
    for (QuadTreeNodeRenderer* renderer : m_NodeRenderers)
    {
        renderer->SetKeeper(nullptr);
        if (renderer->IsListed())
            renderer->SetPatch(nullptr, nullptr);
        else
            QuadTreeNodeRenderer::Free(renderer);
    }
    m_NodeRenderers.clear_dealloc();
    m_SpareNodeRenderers.clear_dealloc();
    ReleaseGeometry();
    m_Nodes.clear_dealloc();
    SetPropertyBlock(nullptr);
}

const Heightmap* TerrainRenderer::GetHeightmap() const
{
    if (m_FixedHeightmap != nullptr)
        return m_FixedHeightmap;
    TerrainData* data = PPtr<TerrainData>(m_TerrainDataID).Dereference();
    return data != nullptr ? &data->GetHeightmap() : nullptr;
}

TerrainNeighbourLinks* TerrainRenderer::GetNeighbour(Side side) const
{
    switch (side)
    {
    case kPlusZ: return m_Neighbours[kTop];
    case kPlusX: return m_Neighbours[kRight];
    case kMinusZ: return m_Neighbours[kBottom];
    default: return m_Neighbours[kLeft];
    }
}

void TerrainRenderer::SetNeighbours(TerrainRenderer* left, TerrainRenderer* right, TerrainRenderer* top,
                                    TerrainRenderer* bottom)
{
    m_Neighbours[kLeft] = left;
    m_Neighbours[kRight] = right;
    m_Neighbours[kTop] = top;
    m_Neighbours[kBottom] = bottom;
}

size_t TerrainRenderer::LevelOffset(int levels, int level)
{
    size_t offset = 0;
    for (int l = 0; l < level; ++l)
    {
        const size_t n = size_t(1) << (levels - l);
        offset += n * n;
    }
    return offset;
}


void TerrainRenderer::RebuildNodes()
{
    // The levels are re-read here, so the node array and its offsets always agree.
    const Heightmap* heightmap = GetHeightmap();
    if (heightmap != nullptr)
        m_Levels = heightmap->m_Levels < 0 ? 0 : (heightmap->m_Levels > Heightmap::kMaxLevels ? Heightmap::kMaxLevels : heightmap->m_Levels);
    m_Nodes.clear();
    for (int level = 0; level <= m_Levels + 1 && level < Heightmap::kMaxLevels + 2; ++level)
        m_LevelOffsets[level] = LevelOffset(m_Levels, level);
    m_Nodes.resize_initialized(LevelOffset(m_Levels, m_Levels) + 1);
    for (int level = 0; level <= m_Levels; ++level)
    {
        const int n = PatchesPerSide(m_Levels, level);
        for (int z = 0; z < n; ++z)
            for (int x = 0; x < n; ++x)
            {
                TerrainPatchNode& node = *GetNode(x, z, level);
                node = TerrainPatchNode();
                node.x = x;
                node.z = z;
                node.level = level;
                if (heightmap != nullptr && heightmap->m_Levels == m_Levels)
                {
                    node.error = heightmap->PatchHeightError(x, z, level);
                    const AABB bounds = heightmap->PatchBounds(x, z, level);
                    node.bounds = AABB(bounds.center + m_Position, bounds.extent);
                }
            }
    }
}

void TerrainRenderer::RefreshErrors()
{
    const Heightmap* heightmap = GetHeightmap();
    for (TerrainPatchNode& node : m_Nodes)
    {
        if (heightmap != nullptr && heightmap->m_Levels == m_Levels)
            node.error = heightmap->PatchHeightError(node.x, node.z, node.level);
        node.flags |= kPatchRebuildVertices;
    }
}

void TerrainRenderer::Reset()
{
    for (TerrainPatchNode& node : m_Nodes)
    {
        if (node.previousState == kPatchDrawn || node.vertexBuffer != nullptr)
            ReleaseNodeGeometry(node);
        node.state = node.previousState = kPatchUndecided;
    }
}


bool TerrainRenderer::Near(const TerrainPatchNode& node) const
{
    return CalculateSqrDistancePointAABB(m_CameraPosition, node.bounds) < m_SplatDistanceSqr;
}

void TerrainRenderer::SelectLevels(Camera& camera, int maxLevel, float pixelError, float splatDistance)
{
    SelectLevels(ViewOf(camera), maxLevel, pixelError, splatDistance);
}

TerrainLodView TerrainRenderer::ViewOf(Camera& camera)
{
    TerrainLodView view;
    view.fieldOfView = camera.GetFov();
    view.nearClip = camera.GetNear();
    view.pixelHeight = camera.GetPixelRect().height;
    view.position = camera.GetPosition();
    if (GameObject* go = camera.GetGameObjectPtr())
        if (Transform* t = go->QueryComponent<Transform>())
            view.position = t->GetPosition();
    return view;
}

void TerrainRenderer::SelectLevels(const TerrainLodView& view, int maxLevel, float pixelError, float splatDistance)
{
    m_MaximumLevel = maxLevel < 0 ? 0 : (maxLevel < m_Levels ? maxLevel : m_Levels);
    const float t = std::tan(view.fieldOfView * 0.5f / 360.0f * 2.0f * 3.14159265358979f);
    const float nearClip = view.nearClip;
    m_LevelScale = (nearClip / std::fabs(nearClip * t)) / (2.0f * pixelError / view.pixelHeight);
    m_CameraPosition = view.position;
    m_SplatDistanceSqr = splatDistance * splatDistance;
    if (TerrainPatchNode* root = GetRoot())
        Mark(*root);
}

void TerrainRenderer::ClearDescendants(TerrainPatchNode& node)
{
    if (node.level == 0)
        return;
    size_t row;
    TerrainPatchNode* first = FirstChild(node, row);
    TerrainPatchNode* children[4] = {first, first + 1, first + row, first + row + 1};
    for (TerrainPatchNode* child : children)
        if (child->state != kPatchUndecided)
        {
            child->state = kPatchUndecided;
            ClearDescendants(*child);
        }
}

void TerrainRenderer::Mark(TerrainPatchNode& node)
{
    const float d2 = CalculateSqrDistancePointAABB(m_CameraPosition, node.bounds);
    const float b = m_LevelScale * node.error;
    if (d2 > b * b || node.level <= m_MaximumLevel)
    {
        node.state = kPatchDrawn;
        node.flags = uint8_t((node.flags & ~kPatchNear) | (d2 < m_SplatDistanceSqr ? kPatchNear : 0));
        ClearDescendants(node);
        return;
    }
    node.state = kPatchSplit;
    size_t row;
    TerrainPatchNode* first = FirstChild(node, row);
    Mark(first[0]);
    Mark(first[1]);
    Mark(first[row]);
    Mark(first[row + 1]);
}

TerrainPatchNode* TerrainRenderer::FindNodeAndOwner(int x, int z, int level, TerrainRenderer*& owner)
{
    owner = nullptr;
    if (unsigned(level) > unsigned(m_Levels))
        return nullptr;
    const int n = 1 << (m_Levels - level);
    const bool xIn = unsigned(x) < unsigned(n), zIn = unsigned(z) < unsigned(n);
    if (xIn && zIn)
    {
        owner = this;
        return GetNode(x, z, level);
    }
    // One step past one side only: the diagonal and anything further is none.
    if (xIn == zIn)
        return nullptr;
    if (x == -1)
    {
        owner = m_Neighbours[kLeft];
        x = n - 1;
    }
    else if (x == n)
    {
        owner = m_Neighbours[kRight];
        x = 0;
    }
    else if (z == n)
    {
        owner = m_Neighbours[kTop];
        z = 0;
    }
    else if (z == -1)
    {
        owner = m_Neighbours[kBottom];
        z = n - 1;
    }
    return owner != nullptr ? owner->GetNode(x, z, level) : nullptr;
}

TerrainRenderer* TerrainRenderer::FindOwner(int x, int z, int level)
{
    TerrainRenderer* owner;
    return FindNodeAndOwner(x, z, level, owner) != nullptr ? owner : nullptr;
}

TerrainPatchNode* TerrainRenderer::FindNode(int x, int z, int level)
{
    TerrainRenderer* owner;
    return FindNodeAndOwner(x, z, level, owner);
}

uint32_t TerrainRenderer::GetEdgeMask(TerrainPatchNode& node)
{
    uint32_t mask = 0;
    for (int i = 0; i < 4; ++i)
    {
        TerrainRenderer* owner;
        const TerrainPatchNode* n = Step(node, i, owner);
        if (n == nullptr || n->state != kPatchUndecided)
            mask |= 1u << i;
    }
    return mask;
}

void TerrainRenderer::UpdateStitching(TerrainPatchNode* node)
{
    node = Own(node);
    if (node == nullptr || node->state == kPatchUndecided)
        return;
    if (node->state == kPatchSplit)
    {
        if (node->level == 0)
            return;
        size_t row;
        TerrainPatchNode* first = FirstChild(*node, row);
        UpdateStitching(first);
        UpdateStitching(first + 1);
        UpdateStitching(first + row);
        UpdateStitching(first + row + 1);
        return;
    }
    for (int i = 0; i < 4; ++i)
    {
        TerrainRenderer* owner;
        TerrainPatchNode* n = Step(*node, i, owner);
        if (owner == nullptr || n == nullptr || n->state != kPatchUndecided || n->level >= owner->m_Levels)
            continue;
        TerrainPatchNode* parent = owner->GetNode(n->x / 2, n->z / 2, n->level + 1);
        if (parent != nullptr && parent->state == kPatchUndecided)
            owner->Force(*parent);
    }
}

void TerrainRenderer::Force(TerrainPatchNode& node)
{
    TerrainPatchNode* parent = GetNode(node.x / 2, node.z / 2, node.level + 1);
    if (parent == nullptr)
        return;
    if (parent->state == kPatchUndecided)
        Force(*parent);
    if (parent->state != kPatchDrawn)
        return;
    SplitDrawn(*parent);
}

void TerrainRenderer::SplitDrawn(TerrainPatchNode& node)
{
    for (int i = 0; i < 4; ++i)
        if (TerrainPatchNode* child = Child(node, i))
        {
            child->state = kPatchDrawn;
            child->flags = uint8_t((child->flags & ~kPatchNear) | (Near(*child) ? kPatchNear : 0));
            ClearDescendants(*child);
        }
    for (int i = 0; i < 4; ++i)
        UpdateStitching(Child(node, i));
    node.state = kPatchSplit;
}

// ---- geometry

void TerrainRenderer::RecycleVertexBuffer(TerrainGeometryBuffer* buffer)
{
    if (buffer != nullptr)
        m_Recycled.push_back(buffer);
}

void TerrainRenderer::ReleaseNodeGeometry(TerrainPatchNode& node)
{
    RecycleVertexBuffer(node.vertexBuffer);
    node.vertexBuffer = nullptr;
    node.indexBuffer = nullptr;
    node.flags &= uint8_t(~(kPatchRebuildVertices | kPatchReselectIndices));
}

void TerrainRenderer::ReleaseChildren(TerrainPatchNode& node)
{
    for (int i = 0; i < 4; ++i)
        if (TerrainPatchNode* child = Child(node, i))
            ReleaseSubtree(*child);
}

void TerrainRenderer::ReleaseSubtree(TerrainPatchNode& node)
{
    if (node.previousState == kPatchSplit)
        ReleaseChildren(node);
    else if (node.previousState == kPatchDrawn)
        ReleaseNodeGeometry(node);
    node.previousState = kPatchUndecided;
}

void TerrainRenderer::Render(TerrainPatchNode* node, const Heightmap&, const TerrainDrawParameters& p)
{
    node = Own(node);
    if (node == nullptr)
        return;
    QuadTreeNodeEmitter emitter(*this, p, m_Emitted);
    RenderSubtree(node, p, emitter);
}

void TerrainRenderer::RenderSubtree(TerrainPatchNode* node, const TerrainDrawParameters& p,
                                    QuadTreeNodeEmitter& emitter)
{
    switch (node->state)
    {
    case kPatchDrawn: {
        if (node->previousState != kPatchDrawn || std::isinf(node->error))
            node->flags |= kPatchRebuildVertices;
        const uint32_t mask = GetEdgeMask(*node);
        if (mask != node->edgeMask)
        {
            node->edgeMask = mask;
            node->flags |= kPatchReselectIndices;
        }
        if ((node->flags & kPatchNear) != 0)
            for (int i = 0; i < p.materialCount; ++i)
                emitter.Emit(*node, p.materials[i]);
        else
            emitter.Emit(*node, p.baseMapMaterial);
        if (node->previousState == kPatchSplit)
            ReleaseChildren(*node);
        break;
    }
    case kPatchSplit:
        if (node->previousState == kPatchDrawn)
            ReleaseNodeGeometry(*node);
        if (node->level > 0)
        {
            size_t row;
            TerrainPatchNode* first = FirstChild(*node, row);
            RenderSubtree(first, p, emitter);
            RenderSubtree(first + 1, p, emitter);
            RenderSubtree(first + row, p, emitter);
            RenderSubtree(first + row + 1, p, emitter);
        }
        break;
    default:
        if (node->previousState == kPatchDrawn)
            ReleaseNodeGeometry(*node);
        else if (node->previousState == kPatchSplit)
            ReleaseChildren(*node);
        break;
    }
    node->previousState = node->state;
}

TerrainGeometryBuffer* TerrainRenderer::BuildVertexBuffer(int x, int z, int level)
{
    TerrainGeometryBuffer* holder = nullptr;
    if (!m_Recycled.empty())
    {
        holder = m_Recycled[0];
        m_Recycled.erase(m_Recycled.begin());
    }
    // The device the patches are drawn with: a threaded client hands out its own buffer records.
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    GfxBufferDesc desc{};
    desc.size = uint64_t(kVertexStride) * kPatchVertices;
    desc.target = kGfxBufferTargetVertex;
    desc.usage = kGfxBufferModeDynamic;
    desc.stride = kVertexStride;
    if (holder == nullptr)
        holder = TerrainGeometryBuffer::Create(nullptr);
    if (device != nullptr && holder->buffer == nullptr)
        holder->buffer = device->CreateBuffer(desc, nullptr, 0);
    alignas(32) uint8_t staging[kVertexStride * kPatchVertices];
    const Heightmap* heightmap = GetHeightmap();
    if (heightmap != nullptr)
        heightmap->WritePatchVertices(staging, kVertexStride, staging + 12, kVertexStride, staging + 24, kVertexStride,
                                      x, z, level, this);
    else
        std::memset(staging, 0, sizeof(staging));
    if (device != nullptr && holder->buffer != nullptr)
        device->UpdateBuffer(holder->buffer, staging, 0);
    return holder;
}

TerrainGeometryBuffer* TerrainRenderer::GetIndexBuffer(uint32_t mask)
{
    mask &= 15;
    if (m_IndexCache[mask] != nullptr)
        return m_IndexCache[mask];
    const TerrainPatchIndices strip = GetPatchIndices(mask);
    dynamic_array<uint16_t> list(kMemTempAlloc);
    ConvertStripToTriangleList(strip.indices, strip.count, list);
    GfxBuffer* buffer = nullptr;
    if (IsGfxDevice() && !list.empty())
    {
        GfxBufferDesc desc{};
        desc.size = list.size() * sizeof(uint16_t);
        desc.target = kGfxBufferTargetIndex;
        desc.usage = kGfxBufferModeImmutable;
        desc.stride = sizeof(uint16_t);
        buffer = GetGfxDevice()->CreateBuffer(desc, list.data(), 0);
    }
    m_IndexCache[mask] = TerrainGeometryBuffer::Create(buffer);
    return m_IndexCache[mask];
}

void TerrainRenderer::ReleaseGeometry()
{
    for (TerrainPatchNode& node : m_Nodes)
    {
        ReleaseNodeGeometry(node);
        node.flags |= kPatchRebuildVertices | kPatchReselectIndices;
    }
    for (TerrainGeometryBuffer* buffer : m_Recycled)
        buffer->Release();
    m_Recycled.clear_dealloc();
    for (TerrainGeometryBuffer*& buffer : m_IndexCache)
    {
        if (buffer != nullptr)
            buffer->Release();
        buffer = nullptr;
    }
    m_VertexFormat = nullptr;
}

VertexFormat* TerrainRenderer::GetVertexFormat()
{
    if (m_VertexFormat == nullptr)
    {
        ChannelLayout layout;
        std::memset(&layout, 0, sizeof(layout));
        layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
        layout.channels[kShaderChannelNormal] = ChannelInfo{0, 12, kChannelFormatFloat, 3};
        layout.channels[kShaderChannelTexCoord0] = ChannelInfo{0, 24, kChannelFormatFloat, 2};
        layout.channels[kShaderChannelTexCoord1] = ChannelInfo{0, 24, kChannelFormatFloat, 2};
        m_VertexFormat = GetMeshVertexFormatManager().GetVertexFormat(layout);
    }
    return m_VertexFormat;
}

void TerrainRenderer::SetLightmapIndices(uint32_t packed)
{
    m_LightmapIndex[0] = uint16_t(packed & 0xFFFF);
    m_LightmapIndex[1] = uint16_t(packed >> 16);
}

void TerrainRenderer::SetLightmapST(const float st[4], int which)
{
    std::memcpy(m_LightmapST[which != 0 ? 1 : 0], st, sizeof(float) * 4);
}

void TerrainRenderer::SetPropertyBlock(ShaderPropertySheet* sheet)
{
    if (sheet != nullptr)
        sheet->Retain();
    if (m_PropertyBlock != nullptr)
        m_PropertyBlock->Release();
    m_PropertyBlock = sheet;
}

QuadTreeNodeRenderer* TerrainRenderer::TakeNodeRenderer(MemoryPool& pool)
{
    const uint32_t generation = GetQuadTreeNodeRendererPoolGeneration();
    if (m_NodeRendererPoolGeneration != generation)
    {
        // Kept from a pool that has gone: its memory went with it.
        m_NodeRenderers.clear();
        m_SpareNodeRenderers.clear();
        m_NodeRendererPoolGeneration = generation;
    }
    QuadTreeNodeRenderer* renderer = nullptr;
    if (!m_SpareNodeRenderers.empty())
    {
        renderer = m_SpareNodeRenderers.back();
        m_SpareNodeRenderers.pop_back();
        renderer->PrepareForReuse();
    }
    else
    {
        void* block = pool.Allocate();
        if (block == nullptr)
            return nullptr;
        renderer = new (block) QuadTreeNodeRenderer();
        renderer->SetKeeper(this);
        m_NodeRenderers.push_back(renderer);
    }
    renderer->SetListed(true);
    return renderer;
}

void TerrainRenderer::ReturnNodeRenderer(QuadTreeNodeRenderer& renderer)
{
    m_SpareNodeRenderers.push_back(&renderer);
}

void TerrainRenderer::ApplyLightmapsTo(QuadTreeNodeRenderer& renderer) const
{
    // The stored pairs are copied as they are (0xFFFF: none).
    BaseRendererData& data = renderer.GetRendererData();
    data.lightmapIndex = m_LightmapIndex[0];
    data.dynamicLightmapIndex = m_LightmapIndex[1];
    data.lightmapST = Vector4f(m_LightmapST[0][0], m_LightmapST[0][1], m_LightmapST[0][2], m_LightmapST[0][3]);
    data.dynamicLightmapST = Vector4f(m_LightmapST[1][0], m_LightmapST[1][1], m_LightmapST[1][2], m_LightmapST[1][3]);
    if (m_PropertyBlock != nullptr)
        renderer.SetPropertyBlock(*m_PropertyBlock);
}

Mesh* CreatePatchMesh(int x, int z, int level, const Heightmap& heightmap, const TerrainNeighbourLinks* renderer)
{
    Object* object = Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault);
    if (object == nullptr)
        return nullptr;
    Mesh* mesh = static_cast<Mesh*>(object);
    mesh->Reset();
    mesh->PostLoad(4);
    mesh->SetHideFlags(61);
    constexpr int n = TerrainRenderer::kPatchVertices;
    dynamic_array<Vector3f> positions(kMemTempAlloc), normals(kMemTempAlloc);
    dynamic_array<float> uvs(kMemTempAlloc);
    positions.resize_uninitialized(n);
    normals.resize_uninitialized(n);
    uvs.resize_uninitialized(n * 2);
    heightmap.WritePatchVertices(positions.data(), sizeof(Vector3f), normals.data(), sizeof(Vector3f), uvs.data(),
                                 sizeof(float) * 2, x, z, level, renderer);
    mesh->SetVertices(positions.data(), n);
    mesh->SetNormals(normals.data(), n);
    mesh->SetUVs(0, uvs.data(), 2, n);
    const TerrainPatchIndices strip = GetPatchIndices(15);
    mesh->SetIndicesFrom16(strip.indices, uint32_t(strip.count), 0, kMeshTopologyTriangleStrip, true);
    return mesh;
}
