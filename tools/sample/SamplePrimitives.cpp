#include "tools/sample/SamplePrimitives.h"

#include <algorithm>
#include <cmath>
#include "engine/core/math/Vector2f.h"
#include "engine/core/math/Vector3f.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/PersistentManager.h"

namespace sampleprimitives_detail
{
struct PrimitiveBuilder
{
    std::vector<Vector3f> positions, normals;
    std::vector<Vector2f> uvs;
    std::vector<int32_t> triangles;

    int32_t Add(const Vector3f& p, const Vector3f& n, float u, float v)
    {
        positions.push_back(p);
        normals.push_back(n);
        uvs.push_back(Vector2f(u, v));
        return int32_t(positions.size() - 1);
    }
    void Triangle(int32_t a, int32_t b, int32_t c)
    {
        triangles.push_back(a);
        triangles.push_back(b);
        triangles.push_back(c);
    }
    void Fill(Mesh& mesh) const
    {
        mesh.SetVertices(positions.data(), positions.size());
        mesh.SetNormals(normals.data(), normals.size());
        mesh.SetUVs(0, &uvs[0].x, 2, uint32_t(uvs.size()));
        mesh.SetIndicesFrom32(triangles.data(), uint32_t(triangles.size()), 0, kMeshTopologyTriangles, true);
    }
};

const float kPi = 3.14159265f;

// Four vertices per face, (p1 - p0) x (p2 - p0) along the outward normal.
void Cube(PrimitiveBuilder& b)
{
    const Vector3f axes[6] = {Vector3f(1, 0, 0), Vector3f(-1, 0, 0), Vector3f(0, 1, 0),
                              Vector3f(0, -1, 0), Vector3f(0, 0, 1), Vector3f(0, 0, -1)};
    for (const Vector3f& n : axes)
    {
        const Vector3f u = n.y != 0.0f ? Vector3f(1, 0, 0) : Vector3f(0, 1, 0);
        const Vector3f v = Cross(n, u);
        const int32_t a = b.Add((n + u + v) * 0.5f, n, 1, 1);
        const int32_t c = b.Add((n - u + v) * 0.5f, n, 0, 1);
        const int32_t d = b.Add((n - u - v) * 0.5f, n, 0, 0);
        const int32_t e = b.Add((n + u - v) * 0.5f, n, 1, 0);
        b.Triangle(a, c, d);
        b.Triangle(a, d, e);
    }
}

// Rings from the top down, each of segments + 1 vertices; `ringAt` gives a ring's angle from the
// top and its y offset (the capsule's halves sit apart).
template <typename RingAt>
void Rings(PrimitiveBuilder& b, int rings, int segments, float radius, RingAt ringAt)
{
    const int32_t first = int32_t(b.positions.size());
    for (int r = 0; r <= rings; ++r)
    {
        float theta = 0.0f, offset = 0.0f;
        ringAt(r, theta, offset);
        for (int s = 0; s <= segments; ++s)
        {
            const float phi = 2.0f * kPi * float(s) / float(segments);
            const Vector3f n(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
            b.Add(n * radius + Vector3f(0, offset, 0), n, float(s) / float(segments), 1.0f - float(r) / float(rings));
        }
    }
    const int32_t stride = segments + 1;
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s)
        {
            const int32_t a = first + r * stride + s, c = a + 1, d = a + stride, e = d + 1;
            b.Triangle(a, c, e);
            b.Triangle(a, e, d);
        }
}

void Sphere(PrimitiveBuilder& b)
{
    const int rings = 16;
    Rings(b, rings, 24, 0.5f, [&](int r, float& theta, float& offset) {
        theta = kPi * float(r) / float(rings);
        offset = 0.0f;
    });
}

// Two hemispheres 1 apart joined at a doubled equator ring: height 2 with radius 0.5.
void Capsule(PrimitiveBuilder& b)
{
    const int half = 8;
    Rings(b, 2 * half + 1, 24, 0.5f, [&](int r, float& theta, float& offset) {
        const bool lower = r > half;
        theta = kPi * 0.5f * float(lower ? r - 1 : r) / float(half);
        offset = lower ? -0.5f : 0.5f;
    });
}

void Cap(PrimitiveBuilder& b, float y, int segments)
{
    const Vector3f n(0, y > 0 ? 1.0f : -1.0f, 0);
    const int32_t centre = b.Add(Vector3f(0, y, 0), n, 0.5f, 0.5f);
    const int32_t first = int32_t(b.positions.size());
    for (int s = 0; s <= segments; ++s)
    {
        const float phi = 2.0f * kPi * float(s) / float(segments);
        b.Add(Vector3f(0.5f * std::cos(phi), y, 0.5f * std::sin(phi)), n, 0.5f + 0.5f * std::cos(phi),
              0.5f + 0.5f * std::sin(phi));
    }
    for (int s = 0; s < segments; ++s)
        if (y > 0)
            b.Triangle(centre, first + s + 1, first + s);
        else
            b.Triangle(centre, first + s, first + s + 1);
}

// Radius 0.5, height 2: the side as two rings with horizontal normals, and two caps.
void Cylinder(PrimitiveBuilder& b)
{
    const int segments = 24;
    const int32_t first = int32_t(b.positions.size());
    for (int r = 0; r <= 1; ++r)
        for (int s = 0; s <= segments; ++s)
        {
            const float phi = 2.0f * kPi * float(s) / float(segments);
            const Vector3f n(std::cos(phi), 0, std::sin(phi));
            b.Add(n * 0.5f + Vector3f(0, r == 0 ? 1.0f : -1.0f, 0), n, float(s) / float(segments), 1.0f - float(r));
        }
    for (int s = 0; s < segments; ++s)
    {
        const int32_t a = first + s, c = a + 1, d = a + segments + 1, e = d + 1;
        b.Triangle(a, c, e);
        b.Triangle(a, e, d);
    }
    Cap(b, 1.0f, segments);
    Cap(b, -1.0f, segments);
}

// 10 x 10 units facing up in 10 x 10 cells.
void Plane(PrimitiveBuilder& b)
{
    const int cells = 10;
    const Vector3f up(0, 1, 0);
    for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i)
            b.Add(Vector3f(5.0f - float(i), 0, float(j) - 5.0f), up, 1.0f - float(i) / cells, float(j) / cells);
    const int32_t stride = cells + 1;
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i)
        {
            // Corners in the order of the cube's top face: (+x,-z), (-x,-z), (-x,+z), (+x,+z).
            const int32_t a = j * stride + i, c = a + 1, d = c + stride, e = a + stride;
            b.Triangle(a, c, d);
            b.Triangle(a, d, e);
        }
}

// 1 x 1 in the z = 0 plane, facing -z.
void Quad(PrimitiveBuilder& b)
{
    const Vector3f n(0, 0, -1);
    const int32_t a = b.Add(Vector3f(0.5f, 0.5f, 0), n, 1, 1);
    const int32_t c = b.Add(Vector3f(0.5f, -0.5f, 0), n, 1, 0);
    const int32_t d = b.Add(Vector3f(-0.5f, -0.5f, 0), n, 0, 0);
    const int32_t e = b.Add(Vector3f(-0.5f, 0.5f, 0), n, 0, 1);
    b.Triangle(a, c, d);
    b.Triangle(a, d, e);
}

// The deferred lights' volumes, flat-shaded and wound outwards, each enclosing its light's
// shape: the unit sphere (an icosahedron, and an icosahedron subdivided twice onto a sphere) and
// the spot pyramid (apex at the origin, base (+-1, +-1, 1)).
void FlatTriangle(PrimitiveBuilder& b, const Vector3f& p0, const Vector3f& p1, const Vector3f& p2, const Vector3f& inside)
{
    Vector3f n = Cross(p1 - p0, p2 - p0);
    const Vector3f centre = (p0 + p1 + p2) * (1.0f / 3.0f);
    const bool flip = Dot(n, centre - inside) < 0.0f;
    if (flip)
        n = -n;
    n = Normalize(n);
    const int32_t a = b.Add(p0, n, 0, 0);
    const int32_t c = b.Add(flip ? p2 : p1, n, 1, 0);
    const int32_t d = b.Add(flip ? p1 : p2, n, 0, 1);
    b.Triangle(a, c, d);
}

void LightSphere(PrimitiveBuilder& b, int subdivisions)
{
    const float t = (1.0f + std::sqrt(5.0f)) * 0.5f;
    std::vector<Vector3f> v = {Vector3f(-1, t, 0), Vector3f(1, t, 0),  Vector3f(-1, -t, 0), Vector3f(1, -t, 0),
                               Vector3f(0, -1, t), Vector3f(0, 1, t),  Vector3f(0, -1, -t), Vector3f(0, 1, -t),
                               Vector3f(t, 0, -1), Vector3f(t, 0, 1),  Vector3f(-t, 0, -1), Vector3f(-t, 0, 1)};
    for (Vector3f& p : v)
        p = Normalize(p);
    std::vector<int> f = {0, 11, 5, 0, 5, 1, 0, 1, 7, 0, 7, 10, 0, 10, 11, 1, 5, 9, 5, 11, 4, 11, 10, 2, 10, 7, 6,
                          7, 1, 8, 3, 9, 4, 3, 4, 2, 3, 2, 6, 3, 6, 8, 3, 8, 9, 4, 9, 5, 2, 4, 11, 6, 2, 10, 8, 6, 7,
                          9, 8, 1};
    for (int level = 0; level < subdivisions; ++level)
    {
        std::vector<int> next;
        for (size_t i = 0; i < f.size(); i += 3)
        {
            int m[3];
            for (int e = 0; e < 3; ++e)
            {
                v.push_back(Normalize(v[size_t(f[i + size_t(e)])] + v[size_t(f[i + size_t((e + 1) % 3)])]));
                m[e] = int(v.size() - 1);
            }
            const int a = f[i], c = f[i + 1], d = f[i + 2];
            next.insert(next.end(), {a, m[0], m[2], c, m[1], m[0], d, m[2], m[1], m[0], m[1], m[2]});
        }
        f.swap(next);
    }
    // Scaled until every face lies at least 1 from the centre: the mesh holds the unit sphere.
    float nearest = 1.0f;
    for (size_t i = 0; i < f.size(); i += 3)
    {
        const Vector3f& p0 = v[size_t(f[i])];
        const Vector3f n = Normalize(Cross(v[size_t(f[i + 1])] - p0, v[size_t(f[i + 2])] - p0));
        nearest = std::min(nearest, std::fabs(Dot(n, p0)));
    }
    const float scale = 1.0f / nearest;
    for (size_t i = 0; i < f.size(); i += 3)
        FlatTriangle(b, v[size_t(f[i])] * scale, v[size_t(f[i + 1])] * scale, v[size_t(f[i + 2])] * scale,
                     Vector3f(0, 0, 0));
}

void LightPyramid(PrimitiveBuilder& b)
{
    const Vector3f apex(0, 0, 0), inside(0, 0, 0.6f);
    const Vector3f base[4] = {Vector3f(1, 1, 1), Vector3f(-1, 1, 1), Vector3f(-1, -1, 1), Vector3f(1, -1, 1)};
    for (int i = 0; i < 4; ++i)
        FlatTriangle(b, apex, base[i], base[(i + 1) % 4], inside);
    FlatTriangle(b, base[0], base[1], base[2], inside);
    FlatTriangle(b, base[0], base[2], base[3], inside);
}

struct PrimitiveResource
{
    long long localID;
    const char* name;
};
// By CreatePrimitive number: the built-in resource file's ids of the six meshes.
const PrimitiveResource kPrimitiveResources[6] = {{10207, "New-Sphere"}, {10208, "New-Capsule"}, {10206, "New-Cylinder"},
                                                  {10202, "Cube"},       {10209, "New-Plane"},   {10210, "Quad"}};
// The light volumes, by their kind number after the primitives (6 icosphere, 7 icosahedron,
// 8 pyramid).
const PrimitiveResource kLightVolumeResources[3] = {{10211, "icosphere"}, {10212, "icosahedron"}, {10213, "pyramid"}};
} // namespace sampleprimitives_detail

namespace samplecontent
{
void FillSamplePrimitive(Mesh& mesh, int type)
{
    namespace d = sampleprimitives_detail;
    d::PrimitiveBuilder b;
    switch (type)
    {
    case 0: d::Sphere(b); break;
    case 1: d::Capsule(b); break;
    case 2: d::Cylinder(b); break;
    case 3: d::Cube(b); break;
    case 4: d::Plane(b); break;
    case 5: d::Quad(b); break;
    case 6: d::LightSphere(b, 2); break;
    case 7: d::LightSphere(b, 0); break;
    case 8: d::LightPyramid(b); break;
    default: return;
    }
    b.Fill(mesh);
}

bool AddSampleBuiltinPrimitives(const char* streamPath, std::vector<std::pair<long long, Object*>>& owned)
{
    namespace d = sampleprimitives_detail;
    PersistentManager& pm = GetPersistentManager();
    for (int type = 0; type < 9; ++type)
    {
        const d::PrimitiveResource& resource =
            type < 6 ? d::kPrimitiveResources[type] : d::kLightVolumeResources[type - 6];
        const int32_t id = pm.GetInstanceIDFromPathAndLocalID(streamPath, resource.localID);
        Mesh* mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, id, kMemBaseObject, kCreateObjectDefault));
        if (mesh == nullptr)
            return false;
        owned.emplace_back(resource.localID, mesh);
        mesh->Reset();
        mesh->SetName(resource.name);
        FillSamplePrimitive(*mesh, type);
    }
    return true;
}
} // namespace samplecontent
