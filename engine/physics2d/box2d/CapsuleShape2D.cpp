#include "engine/physics2d/box2d/CapsuleShape2D.h"

#include <cmath>

namespace capsule2d
{
namespace
{
const float kCapsuleEpsilon = 1.1920929e-7f;

b2Vec2 NormalizedOrSame(const b2Vec2& v)
{
    const float length = v.Length();
    if (length < kCapsuleEpsilon)
        return v;
    return b2Vec2(v.x / length, v.y / length);
}

// One end circle of the capsule against the ray p1 + t·d; true with the fraction and normal.
bool RayCastCircle(const b2Vec2& p1, const b2Vec2& d, float maxFraction, const b2Vec2& centre, float radius,
                   float& fraction, b2Vec2& normal)
{
    const float rr = b2Dot(d, d);
    if (rr < kCapsuleEpsilon)
        return false;
    const b2Vec2 s = p1 - centre;
    const float b = b2Dot(s, d);
    const float sigma = b * b - rr * (b2Dot(s, s) - radius * radius);
    if (sigma < 0.0f)
        return false;
    const float t = -(b + std::sqrt(sigma));
    if (t < 0.0f || t > maxFraction * rr)
        return false;
    fraction = t / rr;
    normal = NormalizedOrSame(s + fraction * d);
    return true;
}
} // namespace

void SetSegmentPolygon(b2PolygonShape& shape, const b2Vec2& vertex1, const b2Vec2& vertex2, float radius)
{
    shape.m_count = 2;
    shape.m_vertices[0] = vertex1;
    shape.m_vertices[1] = vertex2;
    shape.m_centroid = 0.5f * (vertex1 + vertex2);
    const b2Vec2 e = vertex2 - vertex1;
    const b2Vec2 n = NormalizedOrSame(b2Vec2(e.y, -e.x));
    shape.m_normals[0] = n;
    shape.m_normals[1] = -n;
    shape.m_radius = radius;
}

void InitCapsule(b2PolygonShape& shape)
{
    SetSegmentPolygon(shape, b2Vec2(0.0f, 0.0f), b2Vec2(0.0f, 0.0f), b2_polygonRadius);
}

void SetCapsule(b2PolygonShape& shape, const b2Vec2& vertex1, const b2Vec2& vertex2, float radius)
{
    SetSegmentPolygon(shape, vertex1, vertex2, radius);
}

bool IsCapsule(const b2Shape& shape)
{
    return shape.GetType() == b2Shape::e_polygon && static_cast<const b2PolygonShape&>(shape).m_count == 2;
}

bool TestPoint(const b2PolygonShape& shape, const b2Transform& transform, const b2Vec2& point)
{
    const b2Vec2 local = b2MulT(transform, point);
    const b2Vec2 a = shape.m_vertices[0];
    const b2Vec2 e = shape.m_vertices[1] - a;
    const float lengthSquared = b2Dot(e, e);
    b2Vec2 closest = a;
    if (lengthSquared >= 1.4210855e-14f)
    {
        float t = b2Dot(local - a, e) / lengthSquared;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        closest = a + t * e;
    }
    const b2Vec2 d = local - closest;
    return b2Dot(d, d) <= shape.m_radius * shape.m_radius;
}

bool RayCast(const b2PolygonShape& shape, b2RayCastOutput* output, const b2RayCastInput& input,
             const b2Transform& transform)
{
    if (TestPoint(shape, transform, input.p1))
        return false;
    const float r = shape.m_radius;
    const b2Vec2 p1 = input.p1;
    const b2Vec2 D = input.p2 - input.p1;
    const float f = input.maxFraction;
    const b2Vec2 A = b2Mul(transform, shape.m_vertices[0]);
    const b2Vec2 B = b2Mul(transform, shape.m_vertices[1]);
    const b2Vec2 e = B - A;
    const float crossTerm = b2Cross(e, A - p1);
    if (crossTerm * crossTerm > b2Dot(e, e) * r * r)
    {
        // The flat side facing p1: the segment moved out by r toward p1, ordered so that its
        // normal (d.y, -d.x) points at p1.
        b2Vec2 s1 = A, s2 = B;
        b2Vec2 dir = s2 - s1;
        b2Vec2 n(dir.y, -dir.x);
        if (b2Dot(n, p1 - s1) < 0.0f)
        {
            s1 = B;
            s2 = A;
            dir = s2 - s1;
            n = b2Vec2(dir.y, -dir.x);
        }
        const b2Vec2 unit = NormalizedOrSame(n);
        s1 += r * unit;
        s2 += r * unit;
        const float denom = b2Dot(D, n);
        if (denom < -1.1920929e-5f)
        {
            const b2Vec2 fromS1 = p1 - s1;
            const float a = b2Dot(fromS1, n);
            if (a >= 0.0f && a <= f * -denom)
            {
                const float cross = D.y * fromS1.x - D.x * fromS1.y;
                if (cross >= 1.1920929e-5f * denom && cross <= -1.0000119f * denom)
                {
                    output->fraction = a / -denom;
                    output->normal = unit;
                    return true;
                }
            }
        }
    }
    // The end circles, the one nearer to p1 first.
    b2Vec2 first = A, second = B;
    if (b2DistanceSquared(p1, B) < b2DistanceSquared(p1, A))
    {
        first = B;
        second = A;
    }
    float fraction = 0.0f;
    b2Vec2 normal;
    if (RayCastCircle(p1, D, f, first, r, fraction, normal) || RayCastCircle(p1, D, f, second, r, fraction, normal))
    {
        output->fraction = fraction;
        output->normal = normal;
        return true;
    }
    return false;
}

void ComputeAABB(const b2PolygonShape& shape, b2AABB* aabb, const b2Transform& transform)
{
    const b2Vec2 a = b2Mul(transform, shape.m_vertices[0]);
    const b2Vec2 b = b2Mul(transform, shape.m_vertices[1]);
    const b2Vec2 r(shape.m_radius, shape.m_radius);
    aabb->lowerBound = b2Min(a, b) - r;
    aabb->upperBound = b2Max(a, b) + r;
}

void ComputeMass(const b2PolygonShape& shape, b2MassData* massData, float density, float& area)
{
    const b2Vec2 p = shape.m_vertices[0];
    const b2Vec2 q = shape.m_vertices[1];
    const float r = shape.m_radius;
    const float length = (q - p).Length();
    const float rectangleArea = 2.0f * length * r;
    const float discArea = b2_pi * r * r;
    massData->mass = density * (rectangleArea + discArea);
    massData->center = 0.5f * (p + q);
    massData->I = density * rectangleArea * (length * length + r * r) / 12.0f +
                  density * discArea * (length * length / 4.0f + r * r / 2.0f) +
                  massData->mass * b2Dot(massData->center, massData->center);
    area = rectangleArea + discArea;
}
} // namespace capsule2d
