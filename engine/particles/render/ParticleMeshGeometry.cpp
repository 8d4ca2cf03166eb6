// Mesh particles: the chunk table of a mesh-mode renderer (rendering thread) and the geometry
// job's writers that place one copy of a mesh per particle into the job's vertex range, with the
// mesh's triangle indices rebased per particle inside 16-bit vertex chunks.
#include <cmath>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/graphics/mesh/VertexData.h"
#include "engine/graphics/mesh/VertexDataConversion.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/render/ParticleGeometry.h"
#include "engine/particles/render/ParticleVertexStreams.h"

namespace particlemeshgeometry_detail
{
const int32_t kChunkVertexLimit = 65535;
const uint32_t kMeshSeedOffset = 0xBC524E5Fu; // the seed minus 1135456673
const char kTooManyVertices[] =
    "Mesh particle system has too many vertices - some particles will be ignored (%zu exceeds limit of %d)";

struct V3
{
    float x, y, z;
};
inline V3 Add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline V3 NormalizeOr(V3 v, V3 fallback)
{
    const float l = std::sqrt(Dot(v, v));
    return l > 1e-5f ? V3{v.x / l, v.y / l, v.z / l} : fallback;
}
inline V3 Column(const Matrix4x4f& m, int c) { return {m.Get(0, c), m.Get(1, c), m.Get(2, c)}; }
inline V3 MulVector(const Matrix4x4f& m, V3 v)
{
    return {m.Get(0, 0) * v.x + m.Get(0, 1) * v.y + m.Get(0, 2) * v.z,
            m.Get(1, 0) * v.x + m.Get(1, 1) * v.y + m.Get(1, 2) * v.z,
            m.Get(2, 0) * v.x + m.Get(2, 1) * v.y + m.Get(2, 2) * v.z};
}
inline V3 MulPoint(const Matrix4x4f& m, V3 v)
{
    const V3 r = MulVector(m, v);
    return {r.x + m.Get(0, 3), r.y + m.Get(1, 3), r.z + m.Get(2, 3)};
}
inline void SetColumn(Matrix4x4f& m, int c, V3 v)
{
    m.Get(0, c) = v.x;
    m.Get(1, c) = v.y;
    m.Get(2, c) = v.z;
}

// Which mesh of `count` a particle's seed picks: the first range [k/c, (k+1)/c] holding the value.
inline uint32_t ChooseMesh(uint32_t seed, uint32_t count)
{
    if (count <= 1)
        return 0;
    const float r = ParticleStreamRandom(seed + kMeshSeedOffset);
    const float step = 1.0f / float(count);
    for (uint32_t k = 0; k < count; ++k)
        if (float(k) * step <= r && r <= float(k + 1) * step)
            return k;
    return count - 1;
}

template <typename T>
inline T Load(const uint8_t* p, int c)
{
    T v;
    std::memcpy(&v, p + sizeof(T) * size_t(c), sizeof(T));
    return v;
}

// One component of a vertex channel as a float (normalised integer formats scaled to 0..1 or -1..1).
inline float ReadComponent(const uint8_t* p, uint8_t format, int c)
{
    switch (format)
    {
    case kChannelFormatFloat: return Load<float>(p, c);
    case kChannelFormatFloat16: return VertexHalfToFloat(Load<uint16_t>(p, c));
    case kChannelFormatColor:
    case kChannelFormatUNorm8: return float(p[c]) / 255.0f;
    case kChannelFormatSNorm8: return std::fmax(float(int8_t(p[c])) / 127.0f, -1.0f);
    case kChannelFormatUNorm16: return float(Load<uint16_t>(p, c)) / 65535.0f;
    case kChannelFormatSNorm16: return std::fmax(float(Load<int16_t>(p, c)) / 32767.0f, -1.0f);
    case kChannelFormatUInt8: return float(p[c]);
    case kChannelFormatSInt8: return float(int8_t(p[c]));
    case kChannelFormatUInt16: return float(Load<uint16_t>(p, c));
    case kChannelFormatSInt16: return float(Load<int16_t>(p, c));
    case kChannelFormatUInt32: return float(Load<uint32_t>(p, c));
    case kChannelFormatSInt32: return float(Load<int32_t>(p, c));
    default: return 0.0f;
    }
}

// Where one mesh channel lies (looked up once per particle): data is null when absent.
struct ChannelReader
{
    const uint8_t* data = nullptr;
    uint32_t stride = 0;
    uint8_t format = 0;
    uint8_t dimension = 0;

    void Init(const VertexData& v, int channel)
    {
        const ChannelInfo& info = v.GetChannel(channel);
        if (info.dimension == 0 || v.GetDataPtr() == nullptr)
            return;
        const VertexChannelPointer p = v.GetChannelPointer(channel, 0);
        data = p.data;
        stride = p.stride;
        format = info.format;
        dimension = info.dimension;
    }
    // Reads up to n components of vertex j; missing components keep their defaults.
    void Read(uint32_t j, float* out, int n) const
    {
        const uint8_t* p = data + size_t(j) * stride;
        for (int c = 0; c < n && c < dimension; ++c)
            out[c] = ReadComponent(p, format, c);
    }
};

// What the vertex writers need to know of one particle.
struct MeshParticleState
{
    Matrix4x4f M; // placement, rotation and scales
    Matrix4x4f N; // rotation only (3x3 part used)
    V3 pivot;
    V3 center;
    V3 velocity; // simulation space, before N
    ColorRGBA32 color;
    float frame; // frameCount x the particle's sheet position
};

// What is fixed for the whole job: the layout's channels and the staging slots.
struct MeshJobLayout
{
    bool hasNormal = false, hasColor = false, hasTangent = false;
    bool custom = false;
    uint32_t uvCount = 0;
    uint32_t rowStride = 0;
    int64_t uvSlot[4] = {-1, -1, -1, -1};
    int64_t centerSlot = -1, indexSlot = -1, velocitySlot = -1, speedSlot = -1;
    const uint8_t* rows = nullptr;
    // Texture sheet.
    uint32_t tilesX = 1;
    bool spriteMode = false;
    const ParticleSheetSprite* sprites = nullptr;
    uint32_t spriteCount = 0;
};

inline void Put(uint8_t*& out, const float* v, int n)
{
    std::memcpy(out, v, size_t(n) * 4);
    out += size_t(n) * 4;
}

// A coordinate remapped into the sheet frame F.
inline void RemapUV(const ParticleBuildRecord& r, const MeshJobLayout& L, float F, float& u, float& v)
{
    if (L.spriteMode)
    {
        if (L.sprites == nullptr || L.spriteCount == 0)
            return;
        float e = F < r.frameCount - 1.0f ? F : r.frameCount - 1.0f;
        if (!(e >= 0.0f))
            e = 0.0f;
        uint32_t k = uint32_t(e);
        if (k >= L.spriteCount)
            k = L.spriteCount - 1;
        const ParticleSheetSprite& s = L.sprites[k];
        u = s.uMin + (s.uMax - s.uMin) * u;
        v = s.vMin + (s.vMax - s.vMin) * v;
        return;
    }
    const float tilesX = float(L.tilesX);
    const float column = F - tilesX * std::floor(F / tilesX);
    u = r.inverseTilesX * u + r.inverseTilesX * column;
    v = r.inverseTilesY * v + 1.0f - r.inverseTilesY * (std::floor(F / tilesX) + 1.0f);
}
} // namespace particlemeshgeometry_detail

void BuildMeshTable(ParticleSystemRenderer& renderer, ParticleMeshTable& table, ParticleSystem& system)
{
    BuildMeshTable(renderer, table, system.GetParticles());
}

void BuildMeshTable(ParticleSystemRenderer& renderer, ParticleMeshTable& table, const ParticleBuffer& ps)
{
    namespace d = particlemeshgeometry_detail;
    const ParticleRenderSettings& s = renderer.GetSettings();
    uint32_t meshCount = 0;
    while (meshCount < kParticleMaxMeshes && IsUsableParticleMesh(s.resolvedMeshes[meshCount]))
        ++meshCount;
    std::memset(static_cast<void*>(&table), 0, sizeof(table));
    table.meshCount = uint16_t(meshCount);
    int32_t vertexCounts[kParticleMaxMeshes] = {0, 0, 0, 0};
    for (uint32_t k = 0; k < meshCount; ++k)
    {
        Mesh* mesh = s.resolvedMeshes[k];
        SharedMeshData* data = mesh->AcquireSharedMeshData();
        const dynamic_array<uint16_t>& own = renderer.GetMeshTriangleIndices(int(k));
        ParticleMeshTable::Entry& e = table.meshes[k];
        size_t count;
        if (!own.empty())
        {
            e.indices = own.data();
            count = own.size();
        }
        else
        {
            e.indices = data->GetIndices();
            count = data->GetIndexCount();
        }
        // Whole triangles only: a tail of one or two indices would shift every later triangle of
        // the chunk.
        e.indexCount = int32_t((count > 0x7FFFFFFFu ? 0x7FFFFFFFu : count) / 3 * 3);
        e.meshData = data;
        vertexCounts[k] = int32_t(data->GetVertexCount() > 0x7FFFFFFFu ? 0x7FFFFFFFu : data->GetVertexCount());
        if (vertexCounts[k] > table.largestMeshVertexCount)
            table.largestMeshVertexCount = vertexCounts[k];
    }
    const size_t N = ps.GetCount();
    if (meshCount == 0)
    {
        table.chunkCount = 1;
        return;
    }
    int64_t V = 0, I = 0, S = 0;
    uint32_t chunks = 0;
    size_t end = N;
    for (size_t i = 0; i < N; ++i)
    {
        const uint32_t m = d::ChooseMesh(ps.randomSeed[i], meshCount);
        const int64_t v = vertexCounts[m], x = table.meshes[m].indexCount;
        if (V + v >= S + d::kChunkVertexLimit)
        {
            table.chunkEndParticle[chunks] = int32_t(i);
            table.chunkEndVertex[chunks] = int32_t(V);
            table.chunkEndIndex[chunks] = int32_t(I);
            ++chunks;
            if (chunks == kParticleMaxMeshChunks)
            {
                table.chunkCount = uint16_t(chunks);
                const uint64_t estimate = uint64_t(N) * uint64_t(vertexCounts[0]);
                const int limit = kParticleMaxMeshChunks * d::kChunkVertexLimit;
                WarningStringMsg(d::kTooManyVertices, size_t(estimate > uint64_t(limit) + 1 ? estimate : uint64_t(limit) + 1),
                                 limit);
                return;
            }
            S = V;
        }
        // (Index totals past 32 bits come only from broken meshes: the rest is left out.)
        if (I + x > 0x7FFFFFFF)
        {
            end = i;
            break;
        }
        V += v;
        I += x;
    }
    table.chunkEndParticle[chunks] = int32_t(end);
    table.chunkEndVertex[chunks] = int32_t(V);
    table.chunkEndIndex[chunks] = int32_t(I);
    table.chunkCount = uint16_t(chunks + 1);
}

namespace particlemeshgeometry_detail
{
// The common layouts (float positions and normals, byte colours, no texture coordinates, custom
// rows or tangents) in a loop without per-vertex format or layout tests.
template <bool WithNormal, bool WithColor, bool MeshNormal, bool MeshColor>
void WriteFloatVertices(uint32_t count, const ChannelReader& position, const ChannelReader& normal,
                        const ChannelReader& color, const MeshParticleState& st, uint8_t*& out)
{
    float m[12], n[9];
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
        {
            m[3 * c + row] = st.M.Get(row, c);
            n[3 * c + row] = st.N.Get(row, c);
        }
    // The pivot goes into the translation once: M (p + pivot) = M p + M pivot.
    const V3 t = MulPoint(st.M, st.pivot);
    m[9] = t.x;
    m[10] = t.y;
    m[11] = t.z;
    uint8_t* o = out;
    for (uint32_t j = 0; j < count; ++j)
    {
        float p[3];
        std::memcpy(p, position.data + size_t(j) * position.stride, 12);
        float v[6];
        v[0] = m[0] * p[0] + m[3] * p[1] + m[6] * p[2] + m[9];
        v[1] = m[1] * p[0] + m[4] * p[1] + m[7] * p[2] + m[10];
        v[2] = m[2] * p[0] + m[5] * p[1] + m[8] * p[2] + m[11];
        size_t bytes = 12;
        if (WithNormal)
        {
            float q[3] = {0, 0, 0};
            if (MeshNormal)
                std::memcpy(q, normal.data + size_t(j) * normal.stride, 12);
            v[3] = n[0] * q[0] + n[3] * q[1] + n[6] * q[2];
            v[4] = n[1] * q[0] + n[4] * q[1] + n[7] * q[2];
            v[5] = n[2] * q[0] + n[5] * q[1] + n[8] * q[2];
            bytes = 24;
        }
        std::memcpy(o, v, bytes);
        o += bytes;
        if (WithColor)
        {
            ColorRGBA32 c = st.color;
            if (MeshColor)
            {
                uint8_t k[4];
                std::memcpy(k, color.data + size_t(j) * color.stride, 4);
                c.r = uint8_t(((uint32_t(k[0]) + 1) * st.color.r) >> 8);
                c.g = uint8_t(((uint32_t(k[1]) + 1) * st.color.g) >> 8);
                c.b = uint8_t(((uint32_t(k[2]) + 1) * st.color.b) >> 8);
                c.a = uint8_t(((uint32_t(k[3]) + 1) * st.color.a) >> 8);
            }
            std::memcpy(o, &c, 4);
            o += 4;
        }
    }
    out = o;
}

typedef void (*FloatVertexWriter)(uint32_t, const ChannelReader&, const ChannelReader&, const ChannelReader&,
                                  const MeshParticleState&, uint8_t*&);

// The fast writer for this mesh and layout, or null when the general loop is needed.
FloatVertexWriter ChooseFloatWriter(const MeshJobLayout& L, const ChannelReader& position, const ChannelReader& normal,
                                    const ChannelReader& color)
{
    if (L.custom || L.uvCount != 0 || L.hasTangent || position.format != kChannelFormatFloat || position.dimension < 3)
        return nullptr;
    const bool meshNormal = normal.data != nullptr;
    if (meshNormal && (normal.format != kChannelFormatFloat || normal.dimension < 3))
        return nullptr;
    const bool meshColor = color.data != nullptr;
    if (meshColor && (color.format != kChannelFormatColor || color.dimension < 4))
        return nullptr;
    static const FloatVertexWriter kTable[2][2][2][2] = {
        {{{&WriteFloatVertices<false, false, false, false>, &WriteFloatVertices<false, false, false, true>},
          {&WriteFloatVertices<false, false, true, false>, &WriteFloatVertices<false, false, true, true>}},
         {{&WriteFloatVertices<false, true, false, false>, &WriteFloatVertices<false, true, false, true>},
          {&WriteFloatVertices<false, true, true, false>, &WriteFloatVertices<false, true, true, true>}}},
        {{{&WriteFloatVertices<true, false, false, false>, &WriteFloatVertices<true, false, false, true>},
          {&WriteFloatVertices<true, false, true, false>, &WriteFloatVertices<true, false, true, true>}},
         {{&WriteFloatVertices<true, true, false, false>, &WriteFloatVertices<true, true, false, true>},
          {&WriteFloatVertices<true, true, true, false>, &WriteFloatVertices<true, true, true, true>}}}};
    return kTable[L.hasNormal][L.hasColor][meshNormal && L.hasNormal][meshColor && L.hasColor];
}

// Writes every vertex of one mesh copy; Animated remaps the sheet's UV channels into frames
// (WriteMeshParticleVertices and WriteMeshParticleVerticesAnimated below).
template <bool Animated>
void WriteMeshVertices(const ParticleMeshTable::Entry& mesh, const ParticleBuildRecord& r,
                       const MeshParticleState& st, const MeshJobLayout& L, uint8_t* row, uint8_t*& out)
{
    const VertexData& vd = mesh.meshData->vertexData;
    const uint32_t count = vd.GetVertexCount();
    ChannelReader position, normal, color, tangent, uv[4];
    position.Init(vd, kShaderChannelVertex);
    if (position.data == nullptr)
        return;
    if (L.hasNormal)
        normal.Init(vd, kShaderChannelNormal);
    if (L.hasColor)
        color.Init(vd, kShaderChannelColor);
    if (L.hasTangent)
        tangent.Init(vd, kShaderChannelTangent);
    for (uint32_t k = 0; k < L.uvCount && k < 4; ++k)
        uv[k].Init(vd, kShaderChannelTexCoord0 + int(k));
    if (FloatVertexWriter fast = ChooseFloatWriter(L, position, normal, color))
    {
        fast(count, position, normal, color, st, out);
        return;
    }
    const bool colorBytes = color.data != nullptr && color.format == kChannelFormatColor && color.dimension >= 4;
    for (uint32_t j = 0; j < count; ++j)
    {
        float pv[3] = {0, 0, 0};
        position.Read(j, pv, 3);
        const V3 w = MulPoint(st.M, Add(V3{pv[0], pv[1], pv[2]}, st.pivot));
        Put(out, &w.x, 3);
        if (L.hasNormal)
        {
            float n[3] = {0, 0, 0};
            if (normal.data != nullptr)
                normal.Read(j, n, 3);
            const V3 t = MulVector(st.N, V3{n[0], n[1], n[2]});
            Put(out, &t.x, 3);
        }
        if (L.hasColor)
        {
            ColorRGBA32 c = st.color;
            if (color.data != nullptr)
            {
                uint8_t m[4] = {255, 255, 255, 255};
                if (colorBytes)
                    std::memcpy(m, color.data + size_t(j) * color.stride, 4);
                else
                {
                    float f[4] = {1, 1, 1, 1};
                    color.Read(j, f, 4);
                    for (int k = 0; k < 4; ++k)
                        m[k] = uint8_t(f[k] <= 0.0f ? 0 : f[k] >= 1.0f ? 255 : int(f[k] * 255.0f + 0.5f));
                }
                c.r = uint8_t(((uint32_t(m[0]) + 1) * st.color.r) >> 8);
                c.g = uint8_t(((uint32_t(m[1]) + 1) * st.color.g) >> 8);
                c.b = uint8_t(((uint32_t(m[2]) + 1) * st.color.b) >> 8);
                c.a = uint8_t(((uint32_t(m[3]) + 1) * st.color.a) >> 8);
            }
            std::memcpy(out, &c, 4);
            out += 4;
        }
        uint8_t* rowCopy = out;
        if (L.custom && L.rowStride != 0)
        {
            std::memcpy(out, row, L.rowStride);
            out += L.rowStride;
        }
        float prev[2] = {0, 0};
        const float floorFrame = std::floor(st.frame);
        for (uint32_t k = 0; k < L.uvCount && k < 4; ++k)
        {
            float t[2] = {prev[0], prev[1]};
            if (uv[k].data != nullptr)
                uv[k].Read(j, t, 2);
            prev[0] = t[0];
            prev[1] = t[1];
            const bool remapped = Animated && (r.uvLayout & (1u << (24 + k))) != 0;
            if (remapped)
                RemapUV(r, L, k == 0 ? floorFrame : floorFrame + 1.0f, t[0], t[1]);
            if (L.custom)
            {
                if (L.uvSlot[k] >= 0)
                    std::memcpy(rowCopy + L.uvSlot[k], t, 8);
            }
            else if (k == 1)
            {
                const float four[4] = {t[0], t[1], remapped ? st.frame - floorFrame : 0.0f, remapped ? st.frame : 0.0f};
                Put(out, four, 4);
            }
            else
                Put(out, t, 2);
        }
        if (L.custom && L.indexSlot >= 0)
        {
            const float index = float(j);
            std::memcpy(rowCopy + L.indexSlot, &index, 4);
        }
        if (L.hasTangent)
        {
            float t[4] = {0, 0, 0, 0};
            if (tangent.data != nullptr)
                tangent.Read(j, t, 4);
            const V3 x = MulVector(st.N, V3{t[0], t[1], t[2]});
            const float four[4] = {x.x, x.y, x.z, t[3]};
            Put(out, four, 4);
        }
    }
}

void WriteMeshParticleVertices(const ParticleMeshTable::Entry& mesh, const ParticleBuildRecord& r,
                               const MeshParticleState& st, const MeshJobLayout& L, uint8_t* row, uint8_t*& out)
{
    WriteMeshVertices<false>(mesh, r, st, L, row, out);
}
void WriteMeshParticleVerticesAnimated(const ParticleMeshTable::Entry& mesh, const ParticleBuildRecord& r,
                                       const MeshParticleState& st, const MeshJobLayout& L, uint8_t* row, uint8_t*& out)
{
    WriteMeshVertices<true>(mesh, r, st, L, row, out);
}

bool Listed(const uint8_t* list, uint32_t kind)
{
    for (int k = 0; k < kParticleMaxStreams && list[k] != kParticleStreamListEnd; ++k)
        if (list[k] == kind)
            return true;
    return false;
}

// 3x3 product a x b into out (translation left alone).
void Multiply3x3(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out)
{
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            out.Get(row, c) = a.Get(row, 0) * b.Get(0, c) + a.Get(row, 1) * b.Get(1, c) + a.Get(row, 2) * b.Get(2, c);
}

inline float SizeAt(const ParticleBuffer& ps, int axis, size_t i)
{
    const dynamic_array<float>* a = ps.usesCurrentSize ? ps.size : ps.startSize;
    return ps.uses3DSize && a[axis].size() > i ? a[axis][i] : a[0][i];
}

template <bool Multi>
void GenerateMeshParticles(const ParticleMeshTable& table, const ParticleBuildRecord& r, const ParticleBuffer& ps,
                           const ParticleScratchArrays& scratch, const ParticleRenderSettings& s,
                           const ParticleSystemModules& modules, uint8_t* vertices, uint16_t* indices)
{
    const size_t count = ps.GetCount();
    const uint32_t chunks = table.chunkCount <= kParticleMaxMeshChunks ? table.chunkCount : 0;
    const uint32_t meshCount = table.meshCount <= kParticleMaxMeshes ? uint32_t(table.meshCount) : uint32_t(kParticleMaxMeshes);
    if (vertices == nullptr || indices == nullptr || count == 0 || chunks == 0 || meshCount == 0 ||
        size_t(table.chunkEndParticle[chunks - 1]) > count)
        return;
    for (uint32_t m = 0; m < meshCount; ++m)
        if (table.meshes[m].meshData == nullptr)
            return;
    const uint32_t stride = s.vertexStride;
    MeshJobLayout L;
    L.custom = s.m_UseCustomVertexStreams;
    L.hasNormal = Listed(s.activeStreams, kParticleStreamNormal);
    L.hasColor = Listed(s.activeStreams, kParticleStreamColor);
    L.hasTangent = Listed(s.activeStreams, kParticleStreamTangent);
    L.uvCount = s.uvStreamCount < 4 ? s.uvStreamCount : 4;
    L.tilesX = (r.uvLayout & 0xFFFu) != 0 ? (r.uvLayout & 0xFFFu) : 1u;
    L.spriteMode = modules.uv.mode == 1;
    if (L.spriteMode && GetParticleTextureSheetHooks().getSprites != nullptr)
        L.sprites = GetParticleTextureSheetHooks().getSprites(modules, L.spriteCount);
    // Staging rows: one per particle (custom layouts), small ones on the stack.
    const size_t P = (count + 3) & ~size_t(3);
    alignas(16) uint8_t stackRows[1984];
    uint8_t* rows = nullptr;
    bool heapRows = false;
    if (L.custom)
    {
        L.rowStride = s.extraStreamBytes;
        const size_t rowBytes = size_t(L.rowStride) * P;
        if (rowBytes != 0)
        {
            if (rowBytes <= sizeof(stackRows))
                rows = stackRows;
            else
            {
                rows = static_cast<uint8_t*>(QUARN_MALLOC_ALIGNED(kMemTempAlloc, rowBytes, 16));
                heapRows = true;
            }
            std::memset(rows, 0, rowBytes);
        }
        ParticleStreamSlots slots;
        WriteStreamStaging(s.activeStreams, rows, L.rowStride, ps.uses3DRotation, r, ps, scratch, slots);
        auto slotOffset = [&](int kind) -> int64_t {
            return slots.slots[kind] != nullptr && rows != nullptr && slots.slots[kind] != ParticleStreamListedMarker()
                       ? slots.slots[kind] - rows
                       : -1;
        };
        for (int k = 0; k < 4; ++k)
            L.uvSlot[k] = slotOffset(kParticleStreamUV + k);
        L.centerSlot = slotOffset(kParticleStreamCenter);
        L.indexSlot = slotOffset(kParticleStreamVertexIndex);
        L.velocitySlot = slotOffset(kParticleStreamVelocity);
        L.speedSlot = slotOffset(kParticleStreamSpeed);
    }
    const bool animated = (r.uvLayout & (1u << 30)) != 0 && scratch.frames != nullptr;
    // The alignment of the fixed modes.
    Matrix4x4f A;
    A.SetIdentity();
    const int32_t alignment = s.m_RenderAlignment;
    if (alignment == kParticleAlignLocal)
        A = r.systemRotation;
    else if (alignment < kParticleAlignWorld || alignment > kParticleAlignVelocity)
    {
        SetColumn(A, 0, Column(r.cameraToWorld, 0));
        SetColumn(A, 1, Column(r.cameraToWorld, 1));
        const V3 z = Column(r.cameraToWorld, 2);
        SetColumn(A, 2, V3{-z.x, -z.y, -z.z});
    }
    A.Get(0, 3) = A.Get(1, 3) = A.Get(2, 3) = 0.0f;
    const V3 cameraPosition = Column(r.cameraToWorld, 3);
    const V3 cameraUp = Column(r.cameraToWorld, 1);
    const bool negateEuler = modules.shape.enabled && modules.shape.alignToDirection;
    // Sorted order, kept within each chunk so that every chunk holds the particles the table counted.
    const ParticleSortEntry* order = scratch.sortedOrder;
    ParticleSortEntry* regrouped = nullptr;
    if (order != nullptr && chunks > 1 && Multi)
    {
        regrouped = static_cast<ParticleSortEntry*>(
            QUARN_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(ParticleSortEntry) * count, 16));
        size_t n = 0;
        for (uint32_t j = 0; j < chunks; ++j)
        {
            const uint32_t first = j == 0 ? 0u : uint32_t(table.chunkEndParticle[j - 1]);
            const uint32_t last = uint32_t(table.chunkEndParticle[j]);
            for (size_t k = 0; k < count; ++k)
                if (order[k].index >= first && order[k].index < last)
                    regrouped[n++] = order[k];
        }
        order = regrouped;
    }
    MeshParticleState st;
    st.M.SetIdentity();
    st.N.SetIdentity();
    for (uint32_t j = 0; j < chunks; ++j)
    {
        const int32_t firstParticle = j == 0 ? 0 : table.chunkEndParticle[j - 1];
        const int32_t firstVertex = j == 0 ? 0 : table.chunkEndVertex[j - 1];
        const int32_t firstIndex = j == 0 ? 0 : table.chunkEndIndex[j - 1];
        const int64_t vertexRoom = int64_t(table.chunkEndVertex[j]) - firstVertex;
        const int64_t indexRoom = int64_t(table.chunkEndIndex[j]) - firstIndex;
        if (firstParticle < 0 || vertexRoom < 0 || indexRoom < 0)
            break;
        uint8_t* out = vertices + size_t(firstVertex) * stride;
        uint16_t* outIndices = indices + firstIndex;
        uint16_t* indexEnd = outIndices + indexRoom;
        int64_t b = 0;
        for (int32_t pos = firstParticle; pos < table.chunkEndParticle[j]; ++pos)
        {
            const uint32_t index = order != nullptr ? order[pos].index : uint32_t(pos);
            if (index >= count)
                break;
            const uint32_t m = Multi ? ChooseMesh(ps.randomSeed[index], meshCount) : 0u;
            const ParticleMeshTable::Entry& mesh = table.meshes[m];
            const int64_t v = int64_t(mesh.meshData->GetVertexCount());
            // The room the table gave this chunk is never exceeded (counts that changed meanwhile).
            if (b + v > vertexRoom || (outIndices - (indices + firstIndex)) + mesh.indexCount > indexRoom)
                break;
            const V3 p = MulPoint(r.simulationToWorld, V3{ps.position[0][index], ps.position[1][index], ps.position[2][index]});
            float sx = SizeAt(ps, 0, index), sy = SizeAt(ps, 1, index), sz = SizeAt(ps, 2, index);
            if (ps.lifetimePercent[index] >= 100.0f)
                sx = sy = sz = 0.0f;
            st.pivot = V3{s.m_Pivot.x * sx, -(s.m_Pivot.z * sy), s.m_Pivot.y * sz};
            Matrix4x4f O = A;
            if (alignment == kParticleAlignFacing || alignment == kParticleAlignVelocity)
            {
                V3 f, right;
                if (alignment == kParticleAlignFacing)
                {
                    f = NormalizeOr(Sub(p, cameraPosition), V3{0, 0, 1});
                    right = NormalizeOr(Cross(cameraUp, f), V3{1, 0, 0});
                }
                else
                {
                    const V3 vel{ps.velocity[0][index] + ps.animatedVelocity[0][index],
                                 ps.velocity[1][index] + ps.animatedVelocity[1][index],
                                 ps.velocity[2][index] + ps.animatedVelocity[2][index]};
                    f = NormalizeOr(MulVector(r.simulationToWorld, vel), V3{0, 0, 1});
                    right = NormalizeOr(Cross(V3{0, 1, 0}, f), V3{1, 0, 0});
                }
                SetColumn(O, 0, right);
                SetColumn(O, 1, Cross(f, right));
                SetColumn(O, 2, f);
            }
            Quaternionf q;
            if (ps.uses3DRotation)
            {
                Vector3f e(ps.rotation[0][index], ps.rotation[1][index], ps.rotation[2][index]);
                if (negateEuler)
                    e = Vector3f(-e.x, -e.y, -e.z);
                q = EulerToQuaternion(e, kOrderZXY);
            }
            else
            {
                V3 axis{0, 0, 1};
                if (ps.axisOfRotation[0].size() > index)
                    axis = NormalizeOr(V3{ps.axisOfRotation[0][index], ps.axisOfRotation[1][index],
                                          ps.axisOfRotation[2][index]},
                                       V3{0, 1, 0});
                const float half = ps.rotation[2][index] * 0.5f;
                const float sn = std::sin(half);
                q = Quaternionf(axis.x * sn, axis.y * sn, axis.z * sn, std::cos(half));
            }
            Matrix4x4f R;
            QuaternionToMatrix(q, R);
            Multiply3x3(O, R, st.M);
            st.M.Get(0, 3) = p.x;
            st.M.Get(1, 3) = p.y;
            st.M.Get(2, 3) = p.z;
            st.N = st.M;
            const float scales[3] = {sx * r.systemScale.x, sy * r.systemScale.y, sz * r.systemScale.z};
            for (int c = 0; c < 3; ++c)
                for (int row = 0; row < 3; ++row)
                    st.M.Get(row, c) *= scales[c];
            st.color = scratch.colors != nullptr ? scratch.colors[index] : ps.color[index];
            st.frame = scratch.frames != nullptr ? r.frameCount * scratch.frames[index] : 0.0f;
            uint8_t* row = rows != nullptr ? rows + size_t(index) * L.rowStride : nullptr;
            if (row != nullptr)
            {
                const V3 vel = MulVector(st.N, V3{ps.velocity[0][index] + ps.animatedVelocity[0][index],
                                                  ps.velocity[1][index] + ps.animatedVelocity[1][index],
                                                  ps.velocity[2][index] + ps.animatedVelocity[2][index]});
                const float speed = std::sqrt(Dot(vel, vel));
                if (L.centerSlot >= 0)
                    std::memcpy(row + L.centerSlot, &p.x, 12);
                if (L.velocitySlot >= 0)
                    std::memcpy(row + L.velocitySlot, &vel.x, 12);
                if (L.speedSlot >= 0)
                    std::memcpy(row + L.speedSlot, &speed, 4);
            }
            if (animated)
                WriteMeshParticleVerticesAnimated(mesh, r, st, L, row, out);
            else
                WriteMeshParticleVertices(mesh, r, st, L, row, out);
            if (mesh.indexCount >= 3 && mesh.indices != nullptr)
            {
                // An index past the mesh's vertices would reach another particle's (or no) vertex.
                const uint32_t last = uint32_t(v);
                for (int32_t k = 0; k + 2 < mesh.indexCount; k += 3)
                    for (int c = 0; c < 3; ++c)
                    {
                        const uint32_t i = mesh.indices[k + c];
                        outIndices[k + c] = uint16_t((i < last ? i : 0u) + uint32_t(b));
                    }
                outIndices += mesh.indexCount;
            }
            b += v;
        }
        // Left-over room (only when counts changed) becomes empty triangles.
        while (outIndices < indexEnd)
            *outIndices++ = 0;
    }
    if (regrouped != nullptr)
        QUARN_FREE(kMemTempJobAlloc, regrouped);
    if (heapRows)
        QUARN_FREE(kMemTempAlloc, rows);
}
} // namespace particlemeshgeometry_detail

void GenerateSingleMeshParticles(const ParticleMeshTable& table, const ParticleBuildRecord& record,
                                 const ParticleBuffer& particles, const ParticleScratchArrays& scratch,
                                 const ParticleRenderSettings& settings, const ParticleSystemModules& modules,
                                 uint8_t* vertices, uint16_t* indices)
{
    particlemeshgeometry_detail::GenerateMeshParticles<false>(table, record, particles, scratch, settings, modules,
                                                              vertices, indices);
}

void GenerateMultiMeshParticles(const ParticleMeshTable& table, const ParticleBuildRecord& record,
                                const ParticleBuffer& particles, const ParticleScratchArrays& scratch,
                                const ParticleRenderSettings& settings, const ParticleSystemModules& modules,
                                uint8_t* vertices, uint16_t* indices)
{
    particlemeshgeometry_detail::GenerateMeshParticles<true>(table, record, particles, scratch, settings, modules,
                                                             vertices, indices);
}

bool IsUsableParticleMesh(const Mesh* mesh)
{
    // Vertex data means a vertex block with positions (a mesh whose CPU copy was freed has none).
    // One copy must fit a chunk's 16-bit indices: a bigger mesh would wrap them.
    if (mesh == nullptr)
        return false;
    const VertexData& v = mesh->GetSharedData().vertexData;
    return v.GetVertexCount() > 0 && v.GetVertexCount() <= uint32_t(particlemeshgeometry_detail::kChunkVertexLimit) &&
           v.GetDataPtr() != nullptr && v.HasChannel(kShaderChannelVertex);
}

uint32_t ChooseParticleMesh(uint32_t randomSeed, uint32_t meshCount)
{
    return particlemeshgeometry_detail::ChooseMesh(randomSeed, meshCount);
}
