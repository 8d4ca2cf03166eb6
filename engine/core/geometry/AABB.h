#pragma once
// Box values (centre/extent and min/max), their transforms and overlap, containment and
// distance tests. Plain functions on caller-owned values: no allocation, any thread.
#include <cstdint>
#include <limits>
#include "engine/core/math/Vector3f.h"

class Matrix4x4f;
struct Quaternionf;
class GameObject;

struct Sphere
{
    Vector3f center;
    float radius;
};

// The zero box (centre and extent all zero) stands for "no bounds".
struct AABB
{
    Vector3f center;
    Vector3f extent;

    AABB() {}
    AABB(const Vector3f& c, const Vector3f& e) : center(c), extent(e) {}

    Vector3f GetMin() const { return center - extent; }
    Vector3f GetMax() const { return center + extent; }
    bool operator==(const AABB& o) const { return center == o.center && extent == o.extent; }
};

// Accumulation starts from the empty box: min = +inf, max = -inf.
struct MinMaxAABB
{
    Vector3f min;
    Vector3f max;

    MinMaxAABB() { Init(); }
    MinMaxAABB(const Vector3f& mn, const Vector3f& mx) : min(mn), max(mx) {}
    explicit MinMaxAABB(const AABB& box) : min(box.center - box.extent), max(box.center + box.extent) {}

    void Init()
    {
        const float inf = std::numeric_limits<float>::infinity();
        min = Vector3f(inf, inf, inf);
        max = Vector3f(-inf, -inf, -inf);
    }
    void Encapsulate(const Vector3f& p)
    {
        min = Vector3f(p.x < min.x ? p.x : min.x, p.y < min.y ? p.y : min.y, p.z < min.z ? p.z : min.z);
        max = Vector3f(p.x > max.x ? p.x : max.x, p.y > max.y ? p.y : max.y, p.z > max.z ? p.z : max.z);
    }
    void Encapsulate(const MinMaxAABB& b)
    {
        Encapsulate(b.min);
        Encapsulate(b.max);
    }
    bool IsValid() const { return min.x <= max.x && min.y <= max.y && min.z <= max.z; }
    Vector3f GetCenter() const { return (min + max) * 0.5f; }
    Vector3f GetExtent() const { return (max - min) * 0.5f; }
};

inline AABB ToAABB(const MinMaxAABB& b) { return AABB((b.min + b.max) * 0.5f, (b.max - b.min) * 0.5f); }
inline MinMaxAABB ToMinMaxAABB(const AABB& b) { return MinMaxAABB(b); }

void TransformAABB(const AABB& box, const Matrix4x4f& m, AABB& out);
void TransformAABBSlow(const AABB& box, const Matrix4x4f& m, AABB& out);
void TransformAABBPositionRotation(const AABB& box, const Vector3f& position, const Quaternionf& rotation, AABB& out);
void InverseTransformAABB(const AABB& box, const Vector3f& position, const Quaternionf& rotation, AABB& out);
void CalculateAABBCornersBounds(const MinMaxAABB& box, const Matrix4x4f& m, MinMaxAABB& out);
void GetAABBCornerPoints(const AABB& box, Vector3f out[8]);

bool IntersectAABBAABB(const AABB& a, const AABB& b);
bool IntersectAABBAABBInclusive(const AABB& a, const AABB& b);
bool IntersectMinMaxAABB(const MinMaxAABB& a, const MinMaxAABB& b);
// Inclusive: touching boxes overlap.
inline bool AABBsOverlap(const MinMaxAABB& a, const MinMaxAABB& b) { return IntersectMinMaxAABB(a, b); }
bool CalculateIntersectionMinMaxAABB(const MinMaxAABB& a, const MinMaxAABB& b, MinMaxAABB& out);
bool AABBContainsPoint(const AABB& box, const Vector3f& p);
// The navigation code's name for the inclusive containment test.
inline bool PointInsideBox(const AABB& box, const Vector3f& p) { return AABBContainsPoint(box, p); }
bool AABBContainsAABB(const AABB& inner, const AABB& outer);
float CalculateSqrDistancePointAABB(const Vector3f& p, const AABB& box);
void CalculateClosestPointOnAABB(const Vector3f& p, const AABB& box, Vector3f& outPoint, float& outSqrDistance);
bool IntersectAABBSphere(const AABB& box, const Sphere& sphere);
// transformKind: bit 1 set = non-uniform/general scale; otherwise 0 = no scale, other = uniform.
bool IntersectTransformedAABBSphere(const AABB& localBox, const Matrix4x4f& localToWorld, int transformKind,
                                    const Sphere& worldSphere);

// Four boxes in structure-of-arrays form: x of the four, then y, then z.
struct alignas(16) AABBPacketBlock
{
    float x[4];
    float y[4];
    float z[4];
};
bool IntersectAABBSoAAnyAABB(const AABBPacketBlock& centers, const AABBPacketBlock& extents, const AABB* boxes,
                             uint64_t count);

// Renderer bounds of a game object. Renderers and transforms come later; until then the
// renderer side is reached through this narrow interface, found by a registered lookup.
class Matrix4x4f;
class RendererBoundsAccess
{
public:
    virtual ~RendererBoundsAccess() {}
    // Brings the cached transform data up to date and copies the world bounds.
    virtual void GetWorldAABB(AABB& out) = 0;
    // Local-to-world matrix and local bounds of the transform data, brought up to date.
    virtual void GetTransformInfo(Matrix4x4f& localToWorld, AABB& localAABB) = 0;
    // World-to-local matrix of the Transform the renderer's matrices are relative to.
    virtual void GetTransformWorldToLocalMatrix(Matrix4x4f& out) = 0;
};
// The first Renderer component of the game object, or null.
typedef RendererBoundsAccess* (*FindRendererFunction)(GameObject& go);
void SetFindRendererFunction(FindRendererFunction function);

bool GetRendererWorldBounds(GameObject& go, AABB& out);
AABB GetRendererWorldBounds(GameObject& go);
bool CalculateLocalBoundsFromRenderer(GameObject& go, AABB& out);
