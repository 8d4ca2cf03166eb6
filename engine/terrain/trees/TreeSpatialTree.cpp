#include "engine/terrain/trees/TreeSpatialTree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshTypes.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/terrain/TreeDatabase.h"

const Vector3f kTreeViewDirections[9] = {
    Vector3f(-1.0f, 0.0f, 1.0f),  Vector3f(0.0f, 0.0f, 1.0f),  Vector3f(1.0f, 0.0f, 1.0f),
    Vector3f(-1.0f, 0.0f, 0.0f),  Vector3f(0.0f, 0.0f, 0.0f),  Vector3f(1.0f, 0.0f, 0.0f),
    Vector3f(-1.0f, 0.0f, -1.0f), Vector3f(0.0f, 0.0f, -1.0f), Vector3f(1.0f, 0.0f, -1.0f),
};

Vector3f TreeWorldPosition(const Vector3f& p, const Vector3f& terrainPosition, const Vector3f& terrainSize)
{
    return Vector3f(p.x * terrainSize.x + terrainPosition.x, p.y * terrainSize.y + terrainPosition.y,
                    p.z * terrainSize.z + terrainPosition.z);
}

int TreeViewBucket(float cameraX, float cameraZ, const Vector3f& boundsMin, const Vector3f& boundsMax)
{
    const int column = cameraX > boundsMax.x ? 2 : (cameraX > boundsMin.x ? 1 : 0);
    if (cameraZ > boundsMax.z)
        return column;
    return cameraZ > boundsMin.z ? column + 3 : column + 6;
}

void TreeSpatialNode::Split(TreeSpatialNode& node, const Vector3f& terrainPosition, const Vector3f& terrainSize,
                            size_t leafSize)
{
    const TreeDatabase& db = *node.database;
    const float inf = std::numeric_limits<float>::infinity();
    Vector3f lo(inf, inf, inf), hi(-inf, -inf, -inf);
    Vector3f plo(inf, inf, inf), phi(-inf, -inf, -inf);
    for (int32_t i : node.instances)
    {
        const TreeInstance& t = db.m_TreeInstances[size_t(i)];
        const TreeDatabase::Prototype& p = db.m_PreparedPrototypes[size_t(t.index)];
        const Vector3f w = TreeWorldPosition(t.position, terrainPosition, terrainSize);
        const Vector3f s(t.widthScale, t.heightScale, t.widthScale);
        const Vector3f c = p.bounds.center, e = p.bounds.extent;
        lo.x = std::min(lo.x, w.x + s.x * (c.x - e.x));
        lo.y = std::min(lo.y, w.y + s.y * (c.y - e.y));
        lo.z = std::min(lo.z, w.z + s.z * (c.z - e.z));
        hi.x = std::max(hi.x, w.x + s.x * (c.x + e.x));
        hi.y = std::max(hi.y, w.y + s.y * (c.y + e.y));
        hi.z = std::max(hi.z, w.z + s.z * (c.z + e.z));
        plo = Vector3f(std::min(plo.x, w.x), std::min(plo.y, w.y), std::min(plo.z, w.z));
        phi = Vector3f(std::max(phi.x, w.x), std::max(phi.y, w.y), std::max(phi.z, w.z));
    }
    if (node.instances.empty())
        lo = hi = terrainPosition;
    node.boundsMin = lo;
    node.boundsMax = hi;
    if (node.instances.size() <= leafSize)
        return;
    const float hx = (phi.x - plo.x) * 0.5f, hz = (phi.z - plo.z) * 0.5f;
    if (hx <= 1e-6f && hz <= 1e-6f)
        return;
    const Vector3f n = hx > hz ? Vector3f(1.0f, 0.0f, 0.0f) : Vector3f(0.0f, 0.0f, 1.0f);
    const Vector3f centre((plo.x + phi.x) * 0.5f, (plo.y + phi.y) * 0.5f, (plo.z + phi.z) * 0.5f);
    const float d = -(n.x * centre.x + n.y * centre.y + n.z * centre.z);
    auto left = std::make_unique<TreeSpatialNode>();
    auto right = std::make_unique<TreeSpatialNode>();
    left->database = right->database = node.database;
    for (int32_t i : node.instances)
    {
        const Vector3f w = TreeWorldPosition(db.m_TreeInstances[size_t(i)].position, terrainPosition, terrainSize);
        (d + n.x * w.x + n.y * w.y + n.z * w.z > 0.0f ? left : right)->instances.push_back(i);
    }
    if (left->instances.empty() || right->instances.empty())
        return;
    node.instances.clear_dealloc();
    node.splitNormal = n;
    node.splitDistance = d;
    Split(*left, terrainPosition, terrainSize, leafSize);
    Split(*right, terrainPosition, terrainSize, leafSize);
    node.left = std::move(left);
    node.right = std::move(right);
}

std::unique_ptr<TreeSpatialNode> BuildTreeSpatialTree(TreeDatabase& database, const Vector3f& terrainPosition,
                                                      const Vector3f& terrainSize, size_t leafSize)
{
    auto root = std::make_unique<TreeSpatialNode>();
    root->database = &database;
    for (size_t i = 0; i < database.m_TreeInstances.size(); ++i)
    {
        const int32_t index = database.m_TreeInstances[i].index;
        if (index >= 0 && size_t(index) < database.m_PreparedPrototypes.size() &&
            database.m_PreparedPrototypes[size_t(index)].kind == TreeDatabase::Prototype::kMeshTree)
            root->instances.push_back(int32_t(i));
    }
    if (root->instances.empty())
        return nullptr;
    TreeSpatialNode::Split(*root, terrainPosition, terrainSize, leafSize);
    return root;
}

float TreeGammaToLinear(float v)
{
    return ShaderSheetGammaToLinear(v);
}

void SetTreeBillboardIndices(Mesh& mesh, const int32_t* order, size_t count)
{
    count = std::min(count, kMaxBillboardTreesPerMesh);
    if (mesh.GetSubMeshCount() < 1)
        mesh.SetSubMeshCount(1, false);
    dynamic_array<uint16_t> indices(kMemTempAlloc);
    indices.resize_uninitialized(count * 6);
    for (size_t k = 0; k < count; ++k)
    {
        const uint16_t b = uint16_t(order[k] * 4);
        const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1),
                                  uint16_t(b + 3)};
        std::copy(quad, quad + 6, indices.data() + k * 6);
    }
    mesh.SetIndices(indices.data(), uint32_t(indices.size()), 0, kMeshTopologyTriangles,
                    kMeshIndicesWholeMesh | kMeshIndices16Bit);
}

size_t WriteTreeBillboardQuads(Mesh& mesh, const TreeDatabase& database, const std::vector<Rectf>& slots,
                               const Vector3f& terrainPosition, const Vector3f& terrainSize, const int32_t* list,
                               size_t count, bool writeIndices, int colorSpace)
{
    // Meshes index with 16 bits: four vertices a tree, so at most 16383 trees a mesh.
    count = std::min(count, kMaxBillboardTreesPerMesh);
    const size_t vertexCount = count * 4;
    dynamic_array<Vector3f> positions(kMemTempAlloc);
    dynamic_array<ColorRGBA32> colors(kMemTempAlloc);
    dynamic_array<float> uv0(kMemTempAlloc), uv1(kMemTempAlloc);
    positions.resize_uninitialized(vertexCount);
    colors.resize_uninitialized(vertexCount);
    uv0.resize_uninitialized(vertexCount * 2);
    uv1.resize_uninitialized(vertexCount * 2);
    const float inf = std::numeric_limits<float>::infinity();
    Vector3f lo(inf, inf, inf), hi(-inf, -inf, -inf);
    for (size_t k = 0; k < count; ++k)
    {
        const TreeInstance& t = database.m_TreeInstances[size_t(list[k])];
        const TreeDatabase::Prototype& p = database.m_PreparedPrototypes[size_t(t.index)];
        const Rectf slot = size_t(t.index) < slots.size() ? slots[size_t(t.index)] : Rectf();
        const Vector3f w = TreeWorldPosition(t.position, terrainPosition, terrainSize);
        const float e = t.widthScale * p.scale.x, f = t.heightScale * p.scale.y;
        const float j = p.treeWidth, kh = p.treeHeight, top = p.treeVisibleHeight;
        const float m = std::max(kh, j), pad = (m - kh) * 0.5f;
        const float bottomY = -f * (kh - top + pad), topY = f * (top + pad);
        ColorRGBAf c((t.color.r / 255.0f) * (t.lightmapColor.r / 255.0f),
                     (t.color.g / 255.0f) * (t.lightmapColor.g / 255.0f),
                     (t.color.b / 255.0f) * (t.lightmapColor.b / 255.0f),
                     (t.color.a / 255.0f) * (t.lightmapColor.a / 255.0f));
        if (colorSpace == 1)
        {
            c.r = TreeGammaToLinear(c.r);
            c.g = TreeGammaToLinear(c.g);
            c.b = TreeGammaToLinear(c.b);
        }
        const ColorRGBA32 c32(c);
        const float halfM = e * m * 0.5f, halfJ = e * j * 0.5f;
        const float u[4][2] = {{slot.x, -halfM}, {slot.x + slot.width, -halfM}, {slot.x, halfM}, {slot.x + slot.width, halfM}};
        const float corner[4][2] = {{-halfJ, bottomY}, {halfJ, bottomY}, {-halfJ, topY}, {halfJ, topY}};
        for (int v = 0; v < 4; ++v)
        {
            const size_t at = k * 4 + size_t(v);
            positions[at] = w;
            colors[at] = c32;
            uv0[at * 2] = u[v][0];
            uv0[at * 2 + 1] = u[v][1];
            uv1[at * 2] = corner[v][0];
            uv1[at * 2 + 1] = corner[v][1];
        }
        const Vector3f centre(w.x, w.y + f * (top - kh * 0.5f), w.z);
        const Vector3f half(halfJ, f * kh * 0.5f, halfJ);
        lo = Vector3f(std::min(lo.x, centre.x - half.x), std::min(lo.y, centre.y - half.y),
                      std::min(lo.z, centre.z - half.z));
        hi = Vector3f(std::max(hi.x, centre.x + half.x), std::max(hi.y, centre.y + half.y),
                      std::max(hi.z, centre.z + half.z));
    }
    if (mesh.GetSubMeshCount() < 1)
        mesh.SetSubMeshCount(1, false);
    if (writeIndices || count == 0)
        mesh.SetIndices(nullptr, 0, 0, kMeshTopologyTriangles, kMeshIndicesWholeMesh | kMeshIndices16Bit);
    mesh.SetVertices(positions.data(), vertexCount);
    mesh.SetColors32(colors.data(), vertexCount);
    mesh.SetUVs(0, uv0.data(), 2, vertexCount);
    mesh.SetUVs(1, uv1.data(), 2, vertexCount);
    if (count > 0)
        mesh.SetBounds(AABB(Vector3f((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f),
                            Vector3f((hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f)));
    if (writeIndices)
    {
        dynamic_array<int32_t> order(kMemTempAlloc);
        order.resize_uninitialized(count);
        for (size_t k = 0; k < count; ++k)
            order[k] = int32_t(k);
        SetTreeBillboardIndices(mesh, order.data(), count);
    }
    return count;
}
