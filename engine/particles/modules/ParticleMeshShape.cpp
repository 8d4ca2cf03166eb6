#include "engine/particles/modules/ParticleMeshShape.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "engine/particles/XorShift128.h"

namespace particlemeshshape_detail
{
inline void ReadVec3(const uint8_t* base, size_t stride, uint32_t v, float out[3])
{
    std::memcpy(out, base + size_t(v) * stride, sizeof(float) * 3);
}

inline float Area(const ParticleMeshSource& m, uint32_t a, uint32_t b, uint32_t c)
{
    float p0[3], p1[3], p2[3];
    ReadVec3(m.positions, m.positionStride, a, p0);
    ReadVec3(m.positions, m.positionStride, b, p1);
    ReadVec3(m.positions, m.positionStride, c, p2);
    const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    const float x = e1[1] * e2[2] - e1[2] * e2[1];
    const float y = e1[2] * e2[0] - e1[0] * e2[2];
    const float z = e1[0] * e2[1] - e1[1] * e2[0];
    return 0.5f * std::sqrt(x * x + y * y + z * z);
}

inline uint32_t IndexAt(const ParticleMeshSubMesh& s, size_t i)
{
    return s.indices32 != nullptr ? s.indices32[i] : s.indices16[i];
}

// Calls f(i0, i1, i2) for each triangle of the sub-mesh; strips skip their degenerate triangles
// and alternate the winding.
template <class F>
void ForEachTriangle(const ParticleMeshSubMesh& s, F&& f)
{
    if (s.topology == kParticleMeshTriangles)
    {
        for (size_t i = 0; i + 2 < s.indexCount; i += 3)
            f(IndexAt(s, i), IndexAt(s, i + 1), IndexAt(s, i + 2));
        return;
    }
    for (size_t i = 0; i + 2 < s.indexCount; ++i)
    {
        const uint32_t a = IndexAt(s, i), b = IndexAt(s, i + 1), c = IndexAt(s, i + 2);
        if (a == b || b == c || a == c)
            continue;
        if (i & 1)
            f(b, a, c);
        else
            f(a, b, c);
    }
}

inline uint8_t Mul255(uint32_t a, uint32_t b)
{
    const uint32_t p = a * b + 128u;
    return uint8_t((p + (p >> 8)) >> 8);
}

inline uint32_t ReadColor(const ParticleMeshSource& m, uint32_t v)
{
    if (m.floatColors)
    {
        float c[4];
        std::memcpy(c, m.colors + size_t(v) * m.colorStride, sizeof(c));
        uint32_t out = 0;
        for (int k = 0; k < 4; ++k)
        {
            const float f = std::min(std::max(c[k], 0.0f), 1.0f);
            out |= uint32_t(uint8_t(f * 255.0f + 0.5f)) << (8 * k);
        }
        return out;
    }
    uint32_t out;
    std::memcpy(&out, m.colors + size_t(v) * m.colorStride, sizeof(out));
    return out;
}

// Position and normal of one vertex, through the skin's bones when there is one.
void ReadCorner(const ParticleMeshSource& m, uint32_t v, float p[3], float n[3])
{
    ReadVec3(m.positions, m.positionStride, v, p);
    if (m.normals != nullptr)
        ReadVec3(m.normals, m.normalStride, v, n);
    else
        n[0] = n[1] = n[2] = 0.0f;
    const ParticleMeshSkin* skin = m.skin;
    if (skin == nullptr || skin->boneCount == 0 || skin->bonesPerVertex == 0 || skin->influences == nullptr ||
        skin->boneMatrices == nullptr)
        return;
    float w[4] = {0, 0, 0, 0};
    uint32_t b[4] = {0, 0, 0, 0};
    int count;
    if (skin->bonesPerVertex == 1)
    {
        count = 1;
        w[0] = 1.0f;
        std::memcpy(&b[0], static_cast<const uint8_t*>(skin->influences) + size_t(v) * 4, 4);
    }
    else if (skin->bonesPerVertex == 2)
    {
        count = 2;
        const uint8_t* rec = static_cast<const uint8_t*>(skin->influences) + size_t(v) * 16;
        std::memcpy(w, rec, 8);
        std::memcpy(b, rec + 8, 8);
    }
    else
    {
        count = 4;
        const uint8_t* rec = static_cast<const uint8_t*>(skin->influences) + size_t(v) * 32;
        std::memcpy(w, rec, 16);
        std::memcpy(b, rec + 16, 16);
    }
    float M[16] = {};
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int k = 0; k < count; ++k)
    {
        // A damaged influence naming a bone past the list uses the identity.
        const float* bone = b[k] < skin->boneCount ? skin->boneMatrices + size_t(b[k]) * 16 : kIdentity;
        for (int e = 0; e < 16; ++e)
            M[e] += w[k] * bone[e];
    }
    const float q[3] = {p[0], p[1], p[2]}, r[3] = {n[0], n[1], n[2]};
    for (int row = 0; row < 3; ++row)
    {
        p[row] = M[row] * q[0] + M[row + 4] * q[1] + M[row + 8] * q[2] + M[row + 12];
        n[row] = M[row] * r[0] + M[row + 4] * r[1] + M[row + 8] * r[2];
    }
}

// Area-weighted record per lane, one shared running sum.
void PickByArea(const ParticleMeshShapeTables& t, const float u[4], uint32_t record[4])
{
    const size_t n = t.triangles.size();
    if (t.cumulativeArea.size() == n && n != 0)
    {
        // The walk's answer from its stored running sums: the first record whose sum reaches the
        // target, else the last.
        const float* sums = t.cumulativeArea.data();
        for (int j = 0; j < 4; ++j)
        {
            const float target = t.totalArea * (1.0f - u[j]);
            // A target the sums never reach (rounding, or NaN from an overflowing total).
            if (!(target <= sums[n - 1]))
            {
                record[j] = uint32_t(n - 1);
                continue;
            }
            record[j] = uint32_t(std::lower_bound(sums, sums + n, target) - sums);
        }
        return;
    }
    float target[4];
    bool found[4] = {false, false, false, false};
    for (int j = 0; j < 4; ++j)
    {
        target[j] = t.totalArea * (1.0f - u[j]);
        record[j] = uint32_t(n - 1);
    }
    float sum = 0.0f;
    int left = 4;
    for (size_t i = 0; i < n && left > 0; ++i)
    {
        sum += t.triangles[i].area;
        for (int j = 0; j < 4; ++j)
            if (!found[j] && sum >= target[j])
            {
                found[j] = true;
                record[j] = uint32_t(i);
                --left;
            }
    }
}

inline float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Weighted blend of the three corners of each lane's record.
void Blend(const ParticleMeshSource& m, const ParticleMeshShapeTables& t, const uint32_t record[4],
           const float w[3][4], float normalOffset, ParticleMeshSample& out)
{
    for (int j = 0; j < 4; ++j)
    {
        const ParticleTriangleRecord& r = t.triangles[record[j]];
        float p[3] = {0, 0, 0}, n[3] = {0, 0, 0};
        uint32_t sums[4] = {0, 0, 0, 0};
        for (int k = 0; k < 3; ++k)
        {
            float cp[3], cn[3];
            ReadCorner(m, r.index[k], cp, cn);
            for (int a = 0; a < 3; ++a)
            {
                p[a] += w[k][j] * cp[a];
                n[a] += w[k][j] * cn[a];
            }
            if (m.colors != nullptr)
            {
                const uint32_t c = ReadColor(m, r.index[k]);
                const uint32_t wb = uint32_t(uint8_t(w[k][j] * 255.0f));
                for (int ch = 0; ch < 4; ++ch)
                    sums[ch] = std::min<uint32_t>(255u, sums[ch] + Mul255((c >> (8 * ch)) & 0xFF, wb));
            }
        }
        for (int a = 0; a < 3; ++a)
        {
            out.position[a][j] = p[a] + n[a] * normalOffset;
            out.normal[a][j] = n[a];
        }
        out.color[j] = m.colors != nullptr ? (sums[0] | sums[1] << 8 | sums[2] << 16 | sums[3] << 24)
                                           : (r.subMesh < t.materialColors.size() ? t.materialColors[r.subMesh] : 0xFFFFFFFFu);
    }
}
// ---- the area sort ----
// Largest area first. The table's order among equal areas is part of what a seeded emission
// reproduces, so it is this sort's own, never the standard library's.
inline bool PlacedBefore(const ParticleTriangleRecord& a, const ParticleTriangleRecord& b)
{
    return a.area > b.area;
}

inline void SwapRecords(ParticleTriangleRecord* a, ParticleTriangleRecord* b)
{
    const ParticleTriangleRecord t = *a;
    *a = *b;
    *b = t;
}

// Stable: equal areas stay in build order within a short run.
void InsertionSortRecords(ParticleTriangleRecord* first, ParticleTriangleRecord* last)
{
    if (last - first < 2)
        return;
    for (ParticleTriangleRecord* i = first + 1; i < last; ++i)
    {
        const ParticleTriangleRecord v = *i;
        ParticleTriangleRecord* j = i;
        for (; j > first && PlacedBefore(v, j[-1]); --j)
            *j = j[-1];
        *j = v;
    }
}

// Orders the three in place, so that *b is their median.
void OrderThree(ParticleTriangleRecord* a, ParticleTriangleRecord* b, ParticleTriangleRecord* c)
{
    if (PlacedBefore(*b, *a))
        SwapRecords(a, b);
    if (PlacedBefore(*c, *b))
    {
        SwapRecords(b, c);
        if (PlacedBefore(*b, *a))
            SwapRecords(a, b);
    }
}

// Leaves the pivot at `mid`: median of three, or of nine (three medians of three) for more
// than 64 records.
void ChoosePivot(ParticleTriangleRecord* first, ParticleTriangleRecord* mid, ParticleTriangleRecord* lastIncluded)
{
    const ptrdiff_t count = lastIncluded - first + 1;
    if (count > 64)
    {
        const ptrdiff_t step = (count + 1) / 8;
        OrderThree(first, first + step, first + 2 * step);
        OrderThree(mid - step, mid, mid + step);
        OrderThree(lastIncluded - 2 * step, lastIncluded - step, lastIncluded);
        OrderThree(first + step, mid, lastIncluded - step);
    }
    else
        OrderThree(first, mid, lastIncluded);
}

void SiftDown(ParticleTriangleRecord* heap, ptrdiff_t hole, ptrdiff_t count, ParticleTriangleRecord value)
{
    // The heap's top is the record that goes last.
    for (;;)
    {
        ptrdiff_t child = 2 * hole + 1;
        if (child >= count)
            break;
        if (child + 1 < count && PlacedBefore(heap[child], heap[child + 1]))
            ++child;
        if (!PlacedBefore(value, heap[child]))
            break;
        heap[hole] = heap[child];
        hole = child;
    }
    heap[hole] = value;
}

void HeapSortRecords(ParticleTriangleRecord* first, ParticleTriangleRecord* last)
{
    const ptrdiff_t count = last - first;
    for (ptrdiff_t i = count / 2; i-- > 0;)
        SiftDown(first, i, count, first[i]);
    for (ptrdiff_t end = count - 1; end > 0; --end)
    {
        const ParticleTriangleRecord v = first[end];
        first[end] = first[0];
        SiftDown(first, 0, end, v);
    }
}

void IntroSortRecords(ParticleTriangleRecord* first, ParticleTriangleRecord* last, ptrdiff_t budget)
{
    while (last - first > 31)
    {
        if (budget <= 0)
        {
            // Pivots kept going wrong: n log n whatever the input.
            HeapSortRecords(first, last);
            return;
        }
        budget = budget / 2 + budget / 4;
        ParticleTriangleRecord* mid = first + (last - first) / 2;
        ChoosePivot(first, mid, last - 1);
        // Three ways: [first, lower) before the pivot, [lower, upper) equal to it (done),
        // [upper, last) after it. The pivot itself is in the middle group, so both outer
        // groups are shorter than the range.
        const ParticleTriangleRecord pivot = *mid;
        ParticleTriangleRecord* lower = first;
        ParticleTriangleRecord* upper = last;
        ParticleTriangleRecord* i = first;
        while (i < upper)
        {
            if (PlacedBefore(*i, pivot))
                SwapRecords(lower++, i++);
            else if (PlacedBefore(pivot, *i))
                SwapRecords(i, --upper);
            else
                ++i;
        }
        // The shorter side by recursion keeps the stack logarithmic.
        if (lower - first < last - upper)
        {
            IntroSortRecords(first, lower, budget);
            first = upper;
        }
        else
        {
            IntroSortRecords(upper, last, budget);
            last = lower;
        }
    }
    InsertionSortRecords(first, last);
}
} // namespace particlemeshshape_detail

void SortParticleTriangleRecords(ParticleTriangleRecord* records, size_t count)
{
    particlemeshshape_detail::IntroSortRecords(records, records + count, ptrdiff_t(count));
}

void SortParticleTriangleRecords(ParticleTriangleRecord* records, size_t count, ptrdiff_t depthBudget)
{
    particlemeshshape_detail::IntroSortRecords(records, records + count, depthBudget);
}

bool BuildParticleTriangleTable(const ParticleMeshSource& mesh, bool useMaterialIndex, int32_t materialIndex,
                                bool useMeshColors, ParticleMeshShapeTables& tables)
{
    namespace d = particlemeshshape_detail;
    tables.triangles.clear_dealloc();
    tables.materialColors.clear_dealloc();
    tables.totalArea = 0.0f;
    if (mesh.positions == nullptr || mesh.subMeshes == nullptr || mesh.subMeshCount == 0)
        return false;
    size_t first = 0, last = mesh.subMeshCount;
    if (useMaterialIndex)
    {
        // A mesh without sub-meshes was caught above; the index is held inside the list.
        const size_t i = materialIndex < 0 ? 0 : std::min(size_t(materialIndex), mesh.subMeshCount - 1);
        first = i;
        last = i + 1;
    }
    for (size_t s = first; s < last; ++s)
    {
        const ParticleMeshSubMesh& sub = mesh.subMeshes[s];
        const bool indexed = sub.indices16 != nullptr || sub.indices32 != nullptr || sub.indexCount == 0;
        if (!sub.readable || !indexed || sub.topology == kParticleMeshOther)
            return false;
    }
    // Sixteen-bit records: vertices past 65535 cannot be named and are left out like damaged ones.
    const uint32_t limit = std::min<uint32_t>(mesh.vertexCount, 65536u);
    uint16_t ordinal = 0;
    for (size_t s = first; s < last; ++s, ++ordinal)
    {
        float subArea = 0.0f;
        d::ForEachTriangle(mesh.subMeshes[s], [&](uint32_t a, uint32_t b, uint32_t c) {
            if (a >= limit || b >= limit || c >= limit)
                return;
            ParticleTriangleRecord r;
            r.area = d::Area(mesh, a, b, c);
            // Positions come from files: a triangle without a finite area is never picked (and
            // keeps the sort's ordering valid).
            if (!std::isfinite(r.area))
                r.area = 0.0f;
            r.index[0] = uint16_t(a);
            r.index[1] = uint16_t(b);
            r.index[2] = uint16_t(c);
            r.subMesh = ordinal;
            subArea += r.area;
            tables.triangles.push_back(r);
        });
        tables.totalArea += subArea;
    }
    FillParticleMaterialColors(mesh, useMaterialIndex, materialIndex, useMeshColors, tables);
    SortParticleTriangleRecords(tables.triangles.data(), tables.triangles.size());
    // The running sums of the walk over the sorted table, summed in the same order.
    tables.cumulativeArea.resize_uninitialized(tables.triangles.size());
    float sum = 0.0f;
    for (size_t i = 0; i < tables.triangles.size(); ++i)
        tables.cumulativeArea[i] = sum += tables.triangles[i].area;
    return true;
}

void FillParticleMaterialColors(const ParticleMeshSource& mesh, bool useMaterialIndex, int32_t materialIndex,
                                bool useMeshColors, ParticleMeshShapeTables& tables)
{
    tables.materialColors.clear();
    if (mesh.subMeshCount == 0)
        return;
    size_t first = 0, last = mesh.subMeshCount;
    if (useMaterialIndex)
    {
        first = materialIndex < 0 ? 0 : std::min(size_t(materialIndex), mesh.subMeshCount - 1);
        last = first + 1;
    }
    for (size_t s = first; s < last; ++s)
        tables.materialColors.push_back(useMeshColors && mesh.subMeshColors != nullptr ? mesh.subMeshColors[s]
                                                                                      : 0xFFFFFFFFu);
}

void SampleMeshVertex(const ParticleMeshSource& mesh, const ParticleMeshShapeTables& tables, float normalOffset,
                      XorShift128x4& random, ParticleMeshSample& out)
{
    namespace d = particlemeshshape_detail;
    uint32_t r1[4], r2[4];
    random.Get(r1);
    random.Get(r2);
    const uint32_t n = uint32_t(tables.triangles.size());
    for (int j = 0; j < 4; ++j)
    {
        const ParticleTriangleRecord& rec = tables.triangles[r1[j] % n];
        const uint32_t v = rec.index[r2[j] % 3u];
        float p[3], nn[3];
        d::ReadCorner(mesh, v, p, nn);
        for (int a = 0; a < 3; ++a)
        {
            out.position[a][j] = p[a] + nn[a] * normalOffset;
            out.normal[a][j] = nn[a];
        }
        out.color[j] = mesh.colors != nullptr ? d::ReadColor(mesh, v)
                                              : (rec.subMesh < tables.materialColors.size() ? tables.materialColors[rec.subMesh]
                                                                                            : 0xFFFFFFFFu);
    }
}

void SampleMeshEdge(const ParticleMeshSource& mesh, const ParticleMeshShapeTables& tables, float normalOffset,
                    XorShift128x4& random, ParticleMeshSample& out)
{
    namespace d = particlemeshshape_detail;
    float u1[4], u2[4];
    random.GetFloat(u1);
    random.GetFloat(u2);
    uint32_t record[4];
    d::PickByArea(tables, u1, record);
    float w[3][4];
    for (int j = 0; j < 4; ++j)
    {
        const float s = 3.0f * (1.0f - u2[j]);
        w[0][j] = d::Clamp01(s - 2.0f) + d::Clamp01(1.0f - s);
        w[1][j] = d::Clamp01(s) - d::Clamp01(s - 1.0f);
        w[2][j] = d::Clamp01(s - 1.0f) - d::Clamp01(s - 2.0f);
    }
    d::Blend(mesh, tables, record, w, normalOffset, out);
}

void SampleMeshTriangle(const ParticleMeshSource& mesh, const ParticleMeshShapeTables& tables, float normalOffset,
                        XorShift128x4& random, ParticleMeshSample& out)
{
    namespace d = particlemeshshape_detail;
    float u1[4], a[4], b[4];
    random.GetFloat(u1);
    random.GetFloat(a);
    random.GetFloat(b);
    uint32_t record[4];
    d::PickByArea(tables, u1, record);
    float w[3][4];
    for (int j = 0; j < 4; ++j)
    {
        if (a[j] + b[j] > 1.0f)
        {
            a[j] = 1.0f - a[j];
            b[j] = 1.0f - b[j];
        }
        w[0][j] = a[j];
        w[1][j] = b[j];
        w[2][j] = 1.0f - a[j] - b[j];
    }
    d::Blend(mesh, tables, record, w, normalOffset, out);
}

ParticleMeshShapeServices& GetParticleMeshShapeServices()
{
    static ParticleMeshShapeServices services;
    return services;
}
