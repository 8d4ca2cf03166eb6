// Detail patch meshes: the instances of one patch and render mode, counted with an ordered
// dither against the density, placed by a generator reseeded per cell, sized and tinted by the
// terrain's gradient noise, and written into one mesh of 16-bit triangles.
#include <algorithm>
#include <cmath>
#include "engine/core/geometry/AABB.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector2f.h"
#include "engine/core/math/Vector4f.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/MeshTypes.h"
#include "engine/graphics/mesh/VertexData.h"
#include "engine/object/ClassTypes.h"
#include "engine/scripting/api/Mathf.h"
#include "engine/terrain/DetailDatabase.h"
#include "engine/terrain/TerrainData.h"

namespace detailpatchmesh_detail
{
// The ordered-dither matrix of values 1..64 (row index first).
constexpr uint8_t kDither[8][8] = {
    {1, 49, 13, 61, 4, 52, 16, 64},  {33, 17, 45, 29, 36, 20, 48, 32}, {9, 57, 5, 53, 12, 60, 8, 56},
    {41, 25, 37, 21, 44, 28, 40, 24}, {3, 51, 15, 63, 2, 50, 14, 62},  {35, 19, 47, 31, 34, 18, 46, 30},
    {11, 59, 7, 55, 10, 58, 6, 54},  {43, 27, 39, 23, 42, 26, 38, 22}};

const char* const kVertexBudgetWarning =
    "The combined number of detail object vertices in one single patch is exceeding the limit (65k). Try decreasing "
    "detail density or detail resolution per patch.";

// The instances a cell of `count` objects gets at a density (the column selects the table row).
inline int WantedInstances(float count, float density, int column, int row)
{
    return int(count * density + (float(kDither[column & 7][row & 7]) - 0.5f) / 64.0f);
}

inline uint8_t ToByte(float channel)
{
    return uint8_t(std::lround(std::clamp(channel, 0.0f, 1.0f) * 255.0f));
}

// The prototype of a layer position when it serves the mode and has geometry, else null.
const DetailPrototype* LayerPrototype(const DetailDatabaseData& db, const DetailPatch& patch, size_t layer, int mode)
{
    const size_t index = patch.layerIndices[layer];
    if (index >= db.m_DetailPrototypes.size())
        return nullptr;
    const DetailPrototype& p = db.m_DetailPrototypes[index];
    return p.renderMode == mode && !p.vertices.empty() ? &p : nullptr;
}

// The counted instances of each layer position of a patch (0 for layers of other modes).
void CountLayerInstances(const DetailDatabaseData& db, const DetailPatch& patch, int mode, float density,
                         dynamic_array<int>& out, int& vertexCount, int& indexCount)
{
    const int samples = db.m_PatchSamples;
    const size_t cells = size_t(samples) * size_t(samples);
    vertexCount = indexCount = 0;
    out.resize_initialized(patch.layerIndices.size(), 0);
    for (size_t layer = 0; layer < patch.layerIndices.size(); ++layer)
    {
        const DetailPrototype* prototype = LayerPrototype(db, patch, layer, mode);
        if (prototype == nullptr || (layer + 1) * cells > patch.numberOfObjects.size())
            continue;
        const int vertices = int(prototype->vertices.size());
        const uint8_t* counts = patch.numberOfObjects.data() + layer * cells;
        int sum = 0;
        for (int r = 0; r < samples; ++r)
            for (int c = 0; c < samples; ++c)
            {
                const uint8_t k = counts[size_t(r) * size_t(samples) + size_t(c)];
                if (k != 0)
                    sum += std::max(0, WantedInstances(float(k), density, c, r));
            }
        const int budget = (DetailDatabase::kMaxPatchVertices - vertexCount) / vertices;
        if (sum > budget)
        {
            WarningString(kVertexBudgetWarning);
            sum = budget;
        }
        out[layer] = sum;
        vertexCount += sum * vertices;
        indexCount += sum * int(prototype->triangles.size());
    }
}
} // namespace detailpatchmesh_detail

void DetailDatabase::SeedRandom(uint32_t seed)
{
    m_Random[0] = seed;
    m_Random[1] = 1812433253u * m_Random[0] + 1u;
    m_Random[2] = 1812433253u * m_Random[1] + 1u;
    m_Random[3] = 1812433253u * m_Random[2] + 1u;
}

uint32_t DetailDatabase::DrawRandom()
{
    const uint32_t t = m_Random[0] ^ (m_Random[0] << 11);
    m_Random[0] = m_Random[1];
    m_Random[1] = m_Random[2];
    m_Random[2] = m_Random[3];
    m_Random[3] = m_Random[3] ^ (m_Random[3] >> 19) ^ t ^ (t >> 8);
    return m_Random[3];
}

void DetailDatabase::CountPatchGeometry(const DetailPatch& patch, int renderMode, float density, int& vertexCount,
                                        int& indexCount) const
{
    dynamic_array<int> perLayer(kMemTempAlloc);
    detailpatchmesh_detail::CountLayerInstances(*this, patch, renderMode, density, perLayer, vertexCount, indexCount);
}

Mesh* DetailDatabase::BuildPatchMesh(int px, int pz, const Vector3f& terrainSize, int renderMode, float density)
{
    const size_t index = size_t(px) + size_t(pz) * size_t(m_PatchCount);
    if (px < 0 || pz < 0 || px >= m_PatchCount || pz >= m_PatchCount || index >= m_Patches.size())
        return nullptr;
    int vertices = 0, indices = 0;
    CountPatchGeometry(m_Patches[index], renderMode, density, vertices, indices);
    if (vertices == 0 || indices == 0)
        return nullptr;
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
    if (mesh == nullptr)
        return nullptr;
    mesh->Reset();
    mesh->PostLoad(kDefaultAwakeFromLoad);
    mesh->SetHideFlags(61);
    FillPatchMesh(*mesh, px, pz, terrainSize, renderMode, vertices, indices, density);
    return mesh;
}

void DetailDatabase::FillPatchMesh(Mesh& mesh, int px, int pz, const Vector3f& size, int mode, int vertexCount,
                                   int indexCount, float density)
{
    namespace d = detailpatchmesh_detail;
    const DetailPatch& patch = m_Patches[size_t(px) + size_t(pz) * size_t(m_PatchCount)];
    const Heightmap& heightmap = m_Owner->GetHeightmap();
    // The per-layer instance counts bound the placement: the arrays are sized by the count, so
    // no layer may place more than it was counted for, whatever the cells' rounding does.
    dynamic_array<int> budget(kMemTempAlloc);
    int countedVertices = 0, countedIndices = 0;
    d::CountLayerInstances(*this, patch, mode, density, budget, countedVertices, countedIndices);
    vertexCount = std::min(vertexCount, countedVertices);
    indexCount = std::min(indexCount, countedIndices);

    dynamic_array<Vector3f> positions(kMemTempAlloc), normals(kMemTempAlloc);
    dynamic_array<Vector2f> uv0(kMemTempAlloc), uv1(kMemTempAlloc);
    dynamic_array<ColorRGBA32> colors(kMemTempAlloc);
    dynamic_array<Vector4f> tangents(kMemTempAlloc);
    dynamic_array<uint16_t> indices(kMemTempAlloc);
    positions.resize_uninitialized(size_t(vertexCount));
    normals.resize_uninitialized(size_t(vertexCount));
    uv0.resize_uninitialized(size_t(vertexCount));
    uv1.resize_uninitialized(size_t(vertexCount));
    colors.resize_uninitialized(size_t(vertexCount));
    if (mode == 0)
        tangents.resize_uninitialized(size_t(vertexCount));
    indices.resize_uninitialized(size_t(indexCount));

    const int samples = m_PatchSamples, n = m_PatchCount;
    const size_t cells = size_t(samples) * size_t(samples);
    const float cellStep = 1.0f / (float(n) * float(samples));
    int written = 0, indicesWritten = 0;
    float largestHalfWidth = 0.0f, largestHeight = 0.0f;
    for (size_t layer = 0; layer < patch.layerIndices.size(); ++layer)
    {
        const DetailPrototype* prototype = d::LayerPrototype(*this, patch, layer, mode);
        if (prototype == nullptr || budget[layer] <= 0)
            continue;
        const int V = int(prototype->vertices.size()), T = int(prototype->triangles.size());
        const uint8_t* counts = patch.numberOfObjects.data() + layer * cells;
        int placed = 0;
        for (int r = 0; r < samples; ++r)
            for (int c = 0; c < samples; ++c)
            {
                const uint8_t k = counts[size_t(r) * size_t(samples) + size_t(c)];
                if (k == 0)
                    continue;
                SeedRandom(uint32_t((uint32_t(px) * uint32_t(n) + uint32_t(pz)) * 1013u + uint32_t(layer * cells) +
                                    uint32_t(r) * uint32_t(samples) + uint32_t(c)));
                const float room = float((kMaxPatchVertices - written) / V);
                int instances = d::WantedInstances(std::min(float(k), room), density, c, r);
                instances = std::min(instances, budget[layer] - placed);
                for (int i = 0; i < instances; ++i)
                {
                    const float u = float(px) / float(n) + float(c) * cellStep + DrawUnitRandom() * cellStep;
                    const float v = float(pz) / float(n) + float(r) * cellStep + DrawUnitRandom() * cellStep;
                    const Vector3f p(u * size.x, heightmap.InterpolateHeight(u, v), v * size.z);
                    const float t = (QuarnEngine::ImprovedPerlinNoise2D(prototype->noiseSpread * p.x,
                                                                        prototype->noiseSpread * p.z) +
                                     0.69f) /
                                    1.483f;
                    const ColorRGBAf& healthy = prototype->healthyColor;
                    const ColorRGBAf& dry = prototype->dryColor;
                    const ColorRGBA32 instanceColor(
                        d::ToByte(healthy.r * t + dry.r * (1.0f - t)), d::ToByte(healthy.g * t + dry.g * (1.0f - t)),
                        d::ToByte(healthy.b * t + dry.b * (1.0f - t)), d::ToByte(healthy.a * t + dry.a * (1.0f - t)));
                    // The turn about the up axis as its cosine and sine (x' = x c + z s, z' = z c - x s).
                    float turnCos = 1.0f, turnSin = 0.0f;
                    Vector3f scale(1.0f, 1.0f, 1.0f);
                    float halfWidth = 0.0f, height = 0.0f;
                    if (mode != 0)
                    {
                        const float angle = 6.2831855f * DrawUnitRandom();
                        turnCos = std::cos(angle);
                        turnSin = std::sin(angle);
                        const float width = prototype->minWidth * (1.0f - t) + prototype->maxWidth * t;
                        const float tall = prototype->minHeight * (1.0f - t) + prototype->maxHeight * t;
                        scale = Vector3f(width, tall, width);
                    }
                    else
                    {
                        halfWidth = prototype->minWidth * 0.5f + (prototype->maxWidth - prototype->minWidth) * 0.5f * t;
                        height = prototype->minHeight + (prototype->maxHeight - prototype->minHeight) * t;
                        largestHalfWidth = std::max(largestHalfWidth, halfWidth);
                        largestHeight = std::max(largestHeight, height);
                    }
                    const Vector3f groundNormal = mode != 1 ? heightmap.InterpolateNormal(u, v) : Vector3f();
                    for (int j = 0; j < V; ++j)
                    {
                        const size_t o = size_t(written + j);
                        const Vector3f& source = prototype->vertices[size_t(j)];
                        if (mode == 0)
                        {
                            positions[o] = p;
                            const float cx = j == 0 || j == 1 ? -halfWidth : (j < 4 ? halfWidth : 0.0f);
                            const float cy = j == 1 || j == 2 ? height : 0.0f;
                            tangents[o] = Vector4f(cx, cy, 0.0f, 0.0f);
                        }
                        else
                        {
                            const float sx = source.x * scale.x, sz = source.z * scale.z;
                            positions[o] = Vector3f(p.x + sx * turnCos + sz * turnSin, p.y + source.y * scale.y,
                                                    p.z + sz * turnCos - sx * turnSin);
                        }
                        if (mode == 1 && size_t(j) < prototype->normals.size())
                        {
                            const Vector3f& n = prototype->normals[size_t(j)];
                            normals[o] = Vector3f(n.x * turnCos + n.z * turnSin, n.y, n.z * turnCos - n.x * turnSin);
                        }
                        else
                            normals[o] = groundNormal;
                        uv0[o] = size_t(j) < prototype->uvs.size() ? prototype->uvs[size_t(j)] : Vector2f();
                        uv1[o] = Vector2f(u, v);
                        const ColorRGBA32 vc =
                            size_t(j) < prototype->colors.size() ? prototype->colors[size_t(j)] : ColorRGBA32(255, 255, 255, 255);
                        colors[o] = ColorRGBA32(uint8_t(((uint32_t(instanceColor.r) + 1u) * vc.r) >> 8),
                                                uint8_t(((uint32_t(instanceColor.g) + 1u) * vc.g) >> 8),
                                                uint8_t(((uint32_t(instanceColor.b) + 1u) * vc.b) >> 8),
                                                uint8_t(((uint32_t(instanceColor.a) + 1u) * vc.a) >> 8));
                    }
                    for (int j = 0; j < T; ++j)
                        indices[size_t(indicesWritten + j)] = uint16_t(prototype->triangles[size_t(j)] + written);
                    written += V;
                    indicesWritten += T;
                }
                placed += std::max(0, instances);
            }
    }

    mesh.Clear(true);
    // All channels laid out at once: each setter below then only copies its array in.
    uint32_t channels = (1u << kShaderChannelVertex) | (1u << kShaderChannelNormal) | (1u << kShaderChannelColor) |
                        (1u << kShaderChannelTexCoord0) | (1u << kShaderChannelTexCoord1);
    if (mode == 0)
        channels |= 1u << kShaderChannelTangent;
    ChannelFormatAndDimension formats[kShaderChannelCount];
    for (int c = 0; c < kShaderChannelCount; ++c)
        formats[c] = kDefaultChannelFormats[c];
    uint32_t layout[4];
    mesh.GetStreamsLayout(layout);
    mesh.ResizeVertices(uint32_t(written), channels, 0, formats, layout);
    mesh.SetVertices(positions.data(), size_t(written));
    mesh.SetNormals(normals.data(), size_t(written));
    mesh.SetColors32(colors.data(), size_t(written));
    mesh.SetUVs(0, &uv0.data()->x, 2, size_t(written));
    mesh.SetUVs(1, &uv1.data()->x, 2, size_t(written));
    if (mode == 0)
        mesh.SetTangents(tangents.data(), size_t(written));
    // The bounds are computed once, below.
    mesh.SetIndicesFrom16(indices.data(), uint32_t(indicesWritten), 0, kMeshTopologyTriangles, false);
    mesh.RecalculateBounds();
    if (mode == 0)
    {
        // Billboards grow from their base point on the device: the bounds take their reach.
        AABB bounds = mesh.GetLocalAABB();
        const float H = largestHeight, W = std::max(largestHalfWidth, H);
        bounds.center.y += H * 0.5f;
        bounds.extent += Vector3f(W, H * 0.5f, W);
        mesh.SetBounds(bounds);
    }
}
