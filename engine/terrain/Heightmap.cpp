#include "engine/terrain/Heightmap.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ModuleInterfaces.h"

namespace
{
int ClampInt(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

int s_HeightmapLevelLimit = Heightmap::kMaxLevels;
} // namespace

void Heightmap::SetLevelLimit(int levels)
{
    s_HeightmapLevelLimit = ClampInt(levels, 0, kMaxLevels);
}

int Heightmap::GetLevelLimit()
{
    return s_HeightmapLevelLimit;
}

Heightmap::Heightmap()
    : m_Heights(kMemTerrain), m_PrecomputedError(kMemTerrain), m_MinMaxPatchHeights(kMemTerrain),
      m_ShapeUsers(kMemTerrain)
{
}

Heightmap::~Heightmap()
{
    ReleasePhysicsShape();
}

int Heightmap::LevelsHeldBySampleCount(size_t count)
{
    for (int levels = 0; levels <= s_HeightmapLevelLimit; ++levels)
    {
        const size_t side = (static_cast<size_t>(kPatchSize) << levels) + 1;
        if (side * side == count)
            return levels;
    }
    return -1;
}

int Heightmap::LevelsFittingSampleCount(size_t count)
{
    int fitting = 0;
    for (int levels = 1; levels <= s_HeightmapLevelLimit; ++levels)
    {
        const size_t side = (static_cast<size_t>(kPatchSize) << levels) + 1;
        if (side * side > count)
            break;
        fitting = levels;
    }
    return fitting;
}

size_t Heightmap::PatchCountForLevels(int levels)
{
    size_t count = 0;
    for (int l = 0; l <= levels; ++l)
        count += static_cast<size_t>(1) << (2 * l);
    return count;
}

size_t Heightmap::PatchIndex(int px, int pz, int level) const
{
    size_t offset = 0;
    for (int l = 0; l < level; ++l)
        offset += static_cast<size_t>(1) << (2 * (m_Levels - l));
    const size_t n = static_cast<size_t>(PatchesPerSide(level));
    return offset + static_cast<size_t>(px) + static_cast<size_t>(pz) * n;
}

void Heightmap::EnsureResolution()
{
    // A damaged file may hold any level count; shifting by it unchecked overflows the size.
    const int limit = s_HeightmapLevelLimit;
    if (m_Levels < 0 || m_Levels > limit)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, m_OwnerInstanceID,
                            "Terrain heightmap levels %d out of range 0..%d; clamped", m_Levels, limit);
        m_Levels = ClampInt(m_Levels, 0, limit);
    }
    m_Width = m_Height = (kPatchSize << m_Levels) + 1;
    const size_t samples = static_cast<size_t>(m_Width) * static_cast<size_t>(m_Height);
    if (m_Heights.size() != samples)
    {
        m_Heights.clear_dealloc();
        m_Heights.resize_initialized(samples, 0);
    }
    const size_t patches = PatchCountForLevels(m_Levels);
    if (m_PrecomputedError.size() == patches && m_MinMaxPatchHeights.size() == 2 * patches)
        return;
    m_PrecomputedError.resize_uninitialized(patches);
    m_MinMaxPatchHeights.resize_uninitialized(2 * patches);
    RefreshPatches(0, 0, m_Width, m_Height);
}

void Heightmap::RefreshPatches(int x, int z, int width, int depth)
{
    for (int level = 0; level <= m_Levels; ++level)
    {
        const int s = 1 << level;
        const int n = PatchesPerSide(level);
        const int64_t span = static_cast<int64_t>(kPatchSize) * s;
        // The patch is refreshed when px * span <= x + width and px * span + 17 s >= x.
        for (int pz = 0; pz < n; ++pz)
        {
            const int64_t z0 = pz * span;
            if (!(z0 <= static_cast<int64_t>(z) + depth && z0 + 17 * s >= z))
                continue;
            for (int px = 0; px < n; ++px)
            {
                const int64_t x0 = px * span;
                if (!(x0 <= static_cast<int64_t>(x) + width && x0 + 17 * s >= x))
                    continue;
                m_PrecomputedError[PatchIndex(px, pz, level)] = ComputePatchError(px, pz, level);
                UpdatePatchMinMax(px, pz, level);
            }
        }
    }
}

float Heightmap::ComputePatchError(int px, int pz, int level) const
{
    if (level == 0)
        return 0.0f;
    const int s = 1 << level;
    const int span = kPatchSize * s;
    if (static_cast<int64_t>(span) * m_Height > std::numeric_limits<int32_t>::max())
        return 0.0f;
    const int x0 = px * span;
    const int z0 = pz * span;
    const float invS = 1.0f / static_cast<float>(s);
    const float invS2 = invS * invS;
    // One set of bilinear coefficients per cell of the current lattice row, reused for the rows of
    // samples between two lattice rows.
    float c0[kPatchSize], c1[kPatchSize], c2[kPatchSize], c3[kPatchSize];
    float maxError = 0.0f;
    for (int cx = 0; cx < kPatchSize; ++cx)
    {
        const int xa = x0 + cx * s;
        const int xb = xa + s;
        const int firstA = 0;
        const int lastA = (cx == kPatchSize - 1) ? s : s - 1;
        for (int cz = 0; cz < kPatchSize; ++cz)
        {
            const int za = z0 + cz * s;
            const float h00 = GetSample(xa, za), h10 = GetSample(xb, za);
            const float h01 = GetSample(xa, za + s), h11 = GetSample(xb, za + s);
            c0[cz] = h00;
            c1[cz] = (h10 - h00) * invS;
            c2[cz] = (h01 - h00) * invS;
            c3[cz] = (h11 - h01 - h10 + h00) * invS2;
        }
        for (int a = firstA; a <= lastA; ++a)
        {
            const int16_t* column = &m_Heights[static_cast<size_t>(xa + a) * m_Height];
            const float fa = static_cast<float>(a);
            for (int cz = 0; cz < kPatchSize; ++cz)
            {
                const int za = z0 + cz * s;
                const int lastB = (cz == kPatchSize - 1) ? s : s - 1;
                const float base = c0[cz] + fa * c1[cz];
                const float slope = c2[cz] + fa * c3[cz];
                for (int b = 0; b <= lastB; ++b)
                {
                    const float value = base + static_cast<float>(b) * slope;
                    const float error = std::fabs(value - static_cast<float>(column[za + b]));
                    if (error > maxError)
                        maxError = error;
                }
            }
        }
    }
    return maxError / kMaxHeight;
}

void Heightmap::UpdatePatchMinMax(int px, int pz, int level)
{
    float lo, hi;
    if (level == 0)
    {
        int mn = 32767, mx = -32768;
        for (int x = kPatchSize * px; x <= kPatchSize * px + kPatchSize; ++x)
            for (int z = kPatchSize * pz; z <= kPatchSize * pz + kPatchSize; ++z)
            {
                const int h = GetSample(x, z);
                mn = std::min(mn, h);
                mx = std::max(mx, h);
            }
        lo = static_cast<float>(mn) / kMaxHeight;
        hi = static_cast<float>(mx) / kMaxHeight;
    }
    else
    {
        lo = std::numeric_limits<float>::infinity();
        hi = -std::numeric_limits<float>::infinity();
        for (int dz = 0; dz < 2; ++dz)
            for (int dx = 0; dx < 2; ++dx)
            {
                const size_t child = PatchIndex(2 * px + dx, 2 * pz + dz, level - 1);
                lo = std::min(lo, m_MinMaxPatchHeights[2 * child]);
                hi = std::max(hi, m_MinMaxPatchHeights[2 * child + 1]);
            }
    }
    const size_t index = PatchIndex(px, pz, level);
    m_MinMaxPatchHeights[2 * index] = lo;
    m_MinMaxPatchHeights[2 * index + 1] = hi;
}

float Heightmap::PatchHeightError(int px, int pz, int level) const
{
    return m_PrecomputedError[PatchIndex(px, pz, level)] * m_Scale.y;
}

Vector3f Heightmap::GetSize() const
{
    return Vector3f(m_Scale.x * static_cast<float>(m_Width - 1), m_Scale.y, m_Scale.z * static_cast<float>(m_Height - 1));
}

AABB Heightmap::PatchBounds(int px, int pz, int level) const
{
    const float span = static_cast<float>(kPatchSize << level);
    const float x0 = px * span * m_Scale.x, x1 = (px + 1) * span * m_Scale.x;
    const float z0 = pz * span * m_Scale.z, z1 = (pz + 1) * span * m_Scale.z;
    const size_t index = PatchIndex(px, pz, level);
    const float ymin = m_MinMaxPatchHeights[2 * index] * m_Scale.y;
    const float ymax = m_MinMaxPatchHeights[2 * index + 1] * m_Scale.y;
    return AABB(Vector3f((x0 + x1) * 0.5f, (ymin + ymax) * 0.5f, (z0 + z1) * 0.5f),
                Vector3f((x1 - x0) * 0.5f, std::max((ymax - ymin) * 0.5f, 0.0001f), (z1 - z0) * 0.5f));
}

void Heightmap::WritePatchVertices(void* positions, size_t positionStride, void* normals, size_t normalStride,
                                   void* uvs, size_t uvStride, int px, int pz, int level,
                                   const TerrainNeighbourLinks* renderer) const
{
    // One pass per requested attribute, each over the patch's 17 x 17 samples: no per-vertex
    // branches, and each row's x terms and height column are set up once.
    const int s = 1 << level;
    const int x0 = kPatchSize * px * s, z0 = kPatchSize * pz * s;
    if (positions)
    {
        const float toHeight = m_Scale.y / kMaxHeight;
        uint8_t* pos = static_cast<uint8_t*>(positions);
        for (int i = 0; i <= kPatchSize; ++i)
        {
            const int x = x0 + i * s;
            const float wx = x * m_Scale.x;
            const int16_t* column = &m_Heights[static_cast<size_t>(x) * m_Height];
            for (int j = 0; j <= kPatchSize; ++j, pos += positionStride)
            {
                const int z = z0 + j * s;
                const Vector3f p(wx, column[z] * toHeight, z * m_Scale.z);
                std::memcpy(pos, &p, sizeof(p));
            }
        }
    }
    if (uvs)
    {
        const float invW = 1.0f / static_cast<float>(m_Width - 1);
        const float invH = 1.0f / static_cast<float>(m_Height - 1);
        uint8_t* uv = static_cast<uint8_t*>(uvs);
        for (int i = 0; i <= kPatchSize; ++i)
        {
            const float u = (x0 + i * s) * invW;
            for (int j = 0; j <= kPatchSize; ++j, uv += uvStride)
            {
                const float t[2] = {u, (z0 + j * s) * invH};
                std::memcpy(uv, t, sizeof(t));
            }
        }
    }
    if (normals)
    {
        uint8_t* nor = static_cast<uint8_t*>(normals);
        for (int i = 0; i <= kPatchSize; ++i)
            for (int j = 0; j <= kPatchSize; ++j, nor += normalStride)
            {
                const Vector3f n = NormalAcrossNeighbours(x0 + i * s, z0 + j * s, renderer);
                std::memcpy(nor, &n, sizeof(n));
            }
    }
}

void Heightmap::WritePatchPositions(void* positions, size_t positionStride, int px, int pz, int level) const
{
    WritePatchVertices(positions, positionStride, nullptr, 0, nullptr, 0, px, pz, level, nullptr);
}

float Heightmap::HeightAcrossNeighbours(int x, int z, const TerrainNeighbourLinks* renderer) const
{
    const Heightmap* map = this;
    // One step to a side at most per axis; a diagonal goes through the x neighbour's z neighbour.
    auto step = [&](TerrainNeighbourLinks::Side side) -> const Heightmap* {
        if (renderer == nullptr)
            return nullptr;
        TerrainNeighbourLinks* next = renderer->GetNeighbour(side);
        const Heightmap* nextMap = next ? next->GetHeightmap() : nullptr;
        if (nextMap == nullptr)
            return nullptr;
        renderer = next;
        return nextMap;
    };
    if (x < 0)
    {
        if (const Heightmap* m = step(TerrainNeighbourLinks::kMinusX))
        {
            map = m;
            x += map->m_Width - 1;
        }
    }
    else if (x >= map->m_Width)
    {
        const int leftWidth = map->m_Width;
        if (const Heightmap* m = step(TerrainNeighbourLinks::kPlusX))
        {
            map = m;
            x -= leftWidth - 1;
        }
    }
    if (z < 0)
    {
        if (const Heightmap* m = step(TerrainNeighbourLinks::kMinusZ))
        {
            map = m;
            z += map->m_Height - 1;
        }
    }
    else if (z >= map->m_Height)
    {
        const int leftHeight = map->m_Height;
        if (const Heightmap* m = step(TerrainNeighbourLinks::kPlusZ))
        {
            map = m;
            z -= leftHeight - 1;
        }
    }
    x = ClampInt(x, 0, map->m_Width - 1);
    z = ClampInt(z, 0, map->m_Height - 1);
    return map->GetSample(x, z) * (map->m_Scale.y / kMaxHeight);
}

namespace
{
template <class HeightAt>
Vector3f SobelFrom(HeightAt H, int x, int z, const Vector3f& scale)
{
    const float gx = (H(x + 1, z + 1) + H(x + 1, z - 1) + 2.0f * H(x + 1, z) - 2.0f * H(x - 1, z) -
                      H(x - 1, z - 1) - H(x - 1, z + 1)) /
                     scale.x;
    const float gz = (H(x + 1, z + 1) + H(x - 1, z + 1) + 2.0f * H(x, z + 1) - 2.0f * H(x, z - 1) -
                      H(x - 1, z - 1) - H(x + 1, z - 1)) /
                     scale.z;
    return Normalize(Vector3f(-gx, 8.0f, -gz));
}
} // namespace

Vector3f Heightmap::NormalAcrossNeighbours(int x, int z, const TerrainNeighbourLinks* renderer) const
{
    return SobelFrom([&](int sx, int sz) { return HeightAcrossNeighbours(sx, sz, renderer); }, x, z, m_Scale);
}

float Heightmap::SampleHeight(int x, int z) const
{
    // Scaled first: a sample times a huge stored scale would overflow where the height does not.
    return GetSample(ClampInt(x, 0, m_Width - 1), ClampInt(z, 0, m_Height - 1)) * (m_Scale.y / kMaxHeight);
}

Vector3f Heightmap::SobelNormal(int x, int z) const
{
    return SobelFrom([&](int sx, int sz) { return SampleHeight(sx, sz); }, x, z, m_Scale);
}

namespace
{
// A position off the grid stands on its nearest border (NaN on the first): extrapolating the edge
// cell would invent heights, and converting an out-of-range float to int is undefined.
float ToGrid(float t)
{
    return t >= 0.0f ? (t <= 1.0f ? t : 1.0f) : 0.0f;
}
} // namespace

bool Heightmap::HasGrid() const
{
    return m_Width > 0 && m_Height > 0 && m_Heights.size() == static_cast<size_t>(m_Width) * m_Height;
}

Vector3f Heightmap::InterpolateNormal(float u, float v) const
{
    if (!HasGrid())
        return Vector3f(0.0f, 1.0f, 0.0f);
    u = ToGrid(u);
    v = ToGrid(v);
    const float fx = u * static_cast<float>(m_Width - 1);
    const float fz = v * static_cast<float>(m_Height - 1);
    const int ix = static_cast<int>(fx), iz = static_cast<int>(fz);
    const float tx = fx - ix, tz = fz - iz;
    const Vector3f n00 = SobelNormal(ix, iz), n10 = SobelNormal(ix + 1, iz);
    const Vector3f n01 = SobelNormal(ix, iz + 1), n11 = SobelNormal(ix + 1, iz + 1);
    const Vector3f blended = (n10 * tx + n00 * (1.0f - tx)) * (1.0f - tz) + (n11 * tx + n01 * (1.0f - tx)) * tz;
    return Normalize(blended);
}

float Heightmap::InterpolateHeight(float u, float v) const
{
    if (!HasGrid())
        return 0.0f;
    u = ToGrid(u);
    v = ToGrid(v);
    const float fx = u * static_cast<float>(m_Width - 1);
    const float fz = v * static_cast<float>(m_Height - 1);
    const float tfx = std::trunc(fx), tfz = std::trunc(fz);
    const int ix = ClampInt(static_cast<int>(tfx), 0, m_Width - 1);
    const int iz = ClampInt(static_cast<int>(tfz), 0, m_Height - 1);
    const int ix1 = ClampInt(ix + 1, 0, m_Width - 1);
    const int iz1 = ClampInt(iz + 1, 0, m_Height - 1);
    const float tx = fx - tfx, tz = fz - tfz;
    const float h00 = GetSample(ix, iz), h10 = GetSample(ix1, iz);
    const float h01 = GetSample(ix, iz1), h11 = GetSample(ix1, iz1);
    float h;
    if (tx > tz)
        h = h00 + tx * (h10 - h00) + tz * (h11 - h10);
    else
        h = h00 + tz * (h01 - h00) + tx * (h11 - h01);
    return h * (m_Scale.y / kMaxHeight);
}

void Heightmap::ReleasePhysicsShape()
{
    if (m_PhysicsShape == nullptr)
        return;
    if (IPhysics* physics = GetIPhysics())
        physics->ReleaseKitObject16(m_PhysicsShape);
    m_PhysicsShape = nullptr;
}

void Heightmap::RebuildPhysicsHeightField()
{
    if (IPhysics* physics = GetIPhysics())
    {
        ReleasePhysicsShape();
        const size_t count = m_Heights.size();
        const size_t bytes = count * sizeof(uint32_t);
        uint32_t* samples = static_cast<uint32_t*>(QUARN_MALLOC_NULL(kMemTempAlloc, bytes, 16));
        if (samples == nullptr)
        {
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, m_OwnerInstanceID,
                                "Insufficient memory for allocating terrain physics data of %lld bytes",
                                static_cast<long long>(bytes));
        }
        else
        {
            // Low half: the raw height; bit 23: the tessellation flag; both material indices 0.
            for (size_t i = 0; i < count; ++i)
                samples[i] = static_cast<uint16_t>(m_Heights[i]) | (1u << 23);
            PhysicsHeightFieldDescription description;
            description.rows = static_cast<uint32_t>(m_Width);
            description.columns = static_cast<uint32_t>(m_Height);
            description.format = 1;
            description.sampleStride = 4;
            description.samples = samples;
            description.thickness = -m_Thickness;
            description.convexEdgeThreshold = 4.0f;
            description.flags = 0;
            m_PhysicsShape = physics->CreateHeightField(&description);
            QUARN_FREE(kMemTempAlloc, samples);
        }
    }
    // Copied so that a user may unregister itself while being told.
    dynamic_array<HeightmapShapeUser*> users(m_ShapeUsers);
    for (HeightmapShapeUser* user : users)
        user->OnHeightmapShapeRebuilt(*this);
}

void Heightmap::AddShapeUser(HeightmapShapeUser* user)
{
    m_ShapeUsers.push_back(user);
}

void Heightmap::RemoveShapeUser(HeightmapShapeUser* user)
{
    for (size_t i = 0; i < m_ShapeUsers.size(); ++i)
        if (m_ShapeUsers[i] == user)
        {
            m_ShapeUsers.erase(m_ShapeUsers.begin() + i);
            return;
        }
}
