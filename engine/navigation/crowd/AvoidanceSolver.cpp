#include "engine/navigation/crowd/AvoidanceSolver.h"
#include <cfloat>
#include <cmath>
#include "engine/navigation/carving/ShapeGeometry.h"

namespace avoidancesolver_detail
{
inline float Clamp01(float t) { return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t); }

// Sweeps a point from the origin along r against the circle (s, radius): false when it misses.
inline bool SweepCircle(const Vector2f& r, const Vector2f& s, float radius, float& t0, float& t1)
{
    const float a = Dot(r, r);
    if (a < 1e-4f)
        return false;
    const float b = Dot(r, s);
    const float disc = b * b - a * (Dot(s, s) - radius * radius);
    if (disc < 0.0f)
        return false;
    const float root = std::sqrt(disc);
    const float inv = 1.0f / a;
    t0 = (b - root) * inv;
    t1 = (b + root) * inv;
    return true;
}

// Narrows [lo, hi] by the slab |axis . (r t) + o| <= half; false when the ray runs along it.
inline bool SlabBounds(const Vector2f& axis, const Vector2f& r, const Vector2f& centre, float half, float& lo, float& hi)
{
    const float k = Dot(axis, r);
    if (std::fabs(k) <= 1e-6f)
        return false;
    const float o = -Dot(axis, centre);
    float ta = (-half - o) / k;
    float tb = (half - o) / k;
    if (ta > tb)
    {
        const float t = ta;
        ta = tb;
        tb = t;
    }
    lo = ta > lo ? ta : lo;
    hi = tb < hi ? tb : hi;
    return true;
}
} // namespace avoidancesolver_detail

void AvoidanceSolver::Reset(const Vector3f& position, const Quaternionf& rotation, float radius, float height)
{
    m_WorldToLocal.SetTRInverse(position, rotation);
    m_Radius = radius;
    m_Height = height;
    m_CircleCount = 0;
    m_WallCount = 0;
    m_SegmentCount = 0;
}

Vector2f AvoidanceSolver::ToLocalPoint(const Vector3f& p) const
{
    const Vector3f l = m_WorldToLocal.MultiplyPoint3(p);
    return Vector2f(l.x, l.z);
}

Vector2f AvoidanceSolver::ToLocalDirection(const Vector3f& v) const
{
    const Vector3f l = m_WorldToLocal.MultiplyVector3(v);
    return Vector2f(l.x, l.z);
}

Vector3f AvoidanceSolver::ToWorldDirection(const Vector2f& v) const
{
    const Matrix4x4f& m = m_WorldToLocal;
    return Vector3f(v.x * m.Get(0, 0) + v.y * m.Get(2, 0), v.x * m.Get(0, 1) + v.y * m.Get(2, 1),
                    v.x * m.Get(0, 2) + v.y * m.Get(2, 2));
}

void AvoidanceSolver::AddCircleLocal(const Vector2f& p, const Vector2f& v, float radius, float weight)
{
    if (m_CircleCount >= kMaxCircles)
        return;
    Circle& c = m_Circles[m_CircleCount++];
    c.position = p;
    c.velocity = v;
    c.radius = radius;
    c.weight = weight;
}

void AvoidanceSolver::AddSegmentLocal(const Vector2f& a, const Vector2f& b, const Vector2f& v, float halfWidth,
                                      float weight)
{
    if (m_SegmentCount >= kMaxSegments)
        return;
    ThickSegment& s = m_Segments[m_SegmentCount++];
    s.start = a;
    s.end = b;
    s.velocity = v;
    s.centre = Vector2f(0, 0);
    s.direction = Vector2f(0, 0);
    s.halfLength = 0.0f;
    s.halfWidth = halfWidth;
    s.weight = weight;
}

void AvoidanceSolver::AddMovingCircle(const Vector3f& position, const Vector3f& velocity, float radius, float weight)
{
    AddCircleLocal(ToLocalPoint(position), ToLocalDirection(velocity), radius + m_Radius, weight);
}

void AvoidanceSolver::AddWall(const Vector3f& start, const Vector3f& end)
{
    if (m_WallCount >= kMaxWalls)
        return;
    Vector2f a = ToLocalPoint(start);
    Vector2f b = ToLocalPoint(end);
    Vector2f d = b - a;
    const float len2 = Dot(d, d);
    float dist2;
    if (len2 == 0.0f)
        dist2 = Dot(a, a);
    else
    {
        const float t = avoidancesolver_detail::Clamp01(Dot(-a, d) / len2);
        const Vector2f c = a + d * t;
        dist2 = Dot(c, c);
    }
    if (dist2 < 0.0025f)
    {
        // Touching: keep the wall just in front so the agent is not caught behind it.
        const float len = std::sqrt(len2);
        d = len <= 1e-5f ? Vector2f(0, 0) : d / len;
        const Vector2f n(-d.y, d.x);
        float push = 0.025f - (b.y * d.x - b.x * d.y);
        push = push > 0.0f ? push : 0.0f;
        a += n * push;
        b += n * push;
    }
    else if ((-a.x) * d.y - (-a.y) * d.x < 0.0f)
        return;
    Wall& w = m_Walls[m_WallCount++];
    w.start = a;
    w.end = b;
    w.timeScale = 0.5f;
}

void AvoidanceSolver::AddCapsuleObstacle(const Vector3f& centre, const Vector3f& extents, const Vector3f& axis,
                                         const Vector3f& velocity)
{
    const Vector3f localCentre = m_WorldToLocal.MultiplyPoint3(centre);
    const Vector3f localAxis = m_WorldToLocal.MultiplyVector3(axis);
    const Vector2f v = ToLocalDirection(velocity);
    Vector2f points[2];
    float rho = 0.0f;
    const int n = SliceCapsule(points, rho, localCentre, extents, localAxis, 0.0f, m_Height);
    for (int i = 0; i < n; ++i)
        AddCircleLocal(points[i], v, rho + m_Radius, 1.0f);
    if (n == 2)
        AddSegmentLocal(points[0], points[1], v, rho + m_Radius, 1.0f);
}

void AvoidanceSolver::AddBoxObstacle(const Vector3f& centre, const Vector3f& extents, const Vector3f& axisX,
                                     const Vector3f& axisY, const Vector3f& axisZ, const Vector3f& velocity)
{
    Vector3f corners[8];
    CalculateBoxCorners(corners, m_WorldToLocal.MultiplyPoint3(centre), extents, m_WorldToLocal.MultiplyVector3(axisX),
                        m_WorldToLocal.MultiplyVector3(axisY), m_WorldToLocal.MultiplyVector3(axisZ));
    const Vector2f v = ToLocalDirection(velocity);
    float segs[kMaxBoxSlicePoints][4];
    Vector2f hull[kMaxBoxSlicePoints];
    const int n = BuildSlicedBoxSegments(segs, hull, corners, 0.0f, m_Height, m_Radius);
    if (n <= 0)
        return;
    bool facing[kMaxBoxSlicePoints];
    for (int i = 0; i < n; ++i)
    {
        const int prev = i == 0 ? n - 1 : i - 1;
        const Vector2f& a = hull[prev];
        const Vector2f& b = hull[i];
        bool f = (0.0f - a.x) * (b.y - a.y) - (b.x - a.x) * (0.0f - a.y) <= 0.0f;
        if (!f)
        {
            const Vector2f oa(segs[prev][0], segs[prev][1]);
            const Vector2f ob(segs[prev][2], segs[prev][3]);
            const Vector2f d = ob - oa;
            const float len2 = Dot(d, d);
            const float t = len2 > 0.0f ? avoidancesolver_detail::Clamp01(Dot(-oa, d) / len2) : 0.0f;
            const Vector2f c = oa + d * t;
            f = Dot(c, c) < 0.0025f;
        }
        facing[i] = f;
    }
    for (int i = 0; i < n; ++i)
    {
        const int prev = i == 0 ? n - 1 : i - 1;
        const int next = i == n - 1 ? 0 : i + 1;
        if (facing[i])
            AddSegmentLocal(hull[prev], hull[i], v, m_Radius, 1.0f);
        if (facing[i] || facing[next])
            AddCircleLocal(hull[i], v, m_Radius, 1.0f);
    }
}

float AvoidanceSolver::ScoreCandidate(const Vector2f& c, const Vector2f& vel, const Vector2f& dvel,
                                      float cutoff) const
{
    using namespace avoidancesolver_detail;
    const float velocityTerms = m_Params.desiredVelocityWeight * Magnitude(c - dvel) * m_InvMaxSpeed +
                                m_Params.currentVelocityWeight * Magnitude(c - vel) * m_InvMaxSpeed;
    // The impact term is smallest with no impact inside the horizon; every step below rounds
    // monotonically, so a candidate whose bound reaches the cutoff cannot score below it.
    const float bound = velocityTerms + m_Params.timeOfImpactWeight * (1.0f / (m_Horizon * m_InvHorizon + 0.1f));
    if (bound >= cutoff)
        return bound;
    float tmin = m_Horizon;
    for (int i = 0; i < m_CircleCount; ++i)
    {
        const Circle& circle = m_Circles[i];
        const Vector2f r = c - (circle.velocity * circle.weight + vel * (1.0f - circle.weight));
        float t0, t1;
        if (!SweepCircle(r, circle.position, circle.radius, t0, t1))
            continue;
        if (t0 < 0.0f && t1 > 0.0f)
            t0 = -2.0f * t0 / t1;
        if (t0 >= 0.0f && t0 < tmin)
            tmin = t0;
    }
    for (int i = 0; i < m_SegmentCount; ++i)
    {
        const ThickSegment& s = m_Segments[i];
        const Vector2f r = c - (s.velocity * s.weight + vel * (1.0f - s.weight));
        float t0, t1;
        if (s.halfLength < 1e-6f)
        {
            if (!SweepCircle(r, s.centre, s.halfWidth, t0, t1))
                continue;
        }
        else
        {
            t0 = -FLT_MAX;
            t1 = FLT_MAX;
            const bool along = SlabBounds(s.direction, r, s.centre, s.halfLength, t0, t1);
            const bool across = SlabBounds(Vector2f(-s.direction.y, s.direction.x), r, s.centre, s.halfWidth, t0, t1);
            if ((!along && !across) || t1 < t0)
                continue;
        }
        if (t0 < 0.0f && t1 > 0.0f)
            t0 = -2.0f * t0 / t1;
        const Vector2f se = s.end - s.start;
        const float len2 = Dot(se, se);
        const float u = len2 > 0.0f ? Clamp01(Dot(r * t0 - s.start, se) / len2) : 0.0f;
        // Impacts near the middle of an edge count up to twice as urgent as at its ends.
        const float m = 1.0f - 2.0f * u;
        t0 *= 0.5f * m * m + 0.5f;
        if (t0 >= 0.0f && t0 < tmin)
            tmin = t0;
    }
    for (int i = 0; i < m_WallCount; ++i)
    {
        const Wall& w = m_Walls[i];
        const Vector2f d = w.end - w.start;
        const float den = d.x * c.y - d.y * c.x;
        float t = FLT_MAX;
        if (std::fabs(den) >= 1e-6f)
        {
            const float inv = 1.0f / den;
            const float tt = (d.x * w.start.y - d.y * w.start.x) * inv;
            const float q = (c.x * w.start.y - c.y * w.start.x) * inv;
            if (!(tt < 0.0f || q < 0.0f || q > 1.0f))
                t = tt;
        }
        t /= w.timeScale;
        if (t < tmin)
            tmin = t;
    }
    return velocityTerms + m_Params.timeOfImpactWeight * (1.0f / (tmin * m_InvHorizon + 0.1f));
}

int AvoidanceSolver::ChooseVelocity(Vector3f& out, const Vector3f& velocity, const Vector3f& desiredVelocity,
                                    const AvoidanceQualityParams& params, float desiredSpeed, float horizon)
{
    if (horizon < 1e-5f || (m_CircleCount == 0 && m_WallCount == 0))
    {
        out = desiredVelocity;
        return 0;
    }
    out = Vector3f(0, 0, 0);
    if (desiredSpeed < 1e-5f)
        return 0;
    for (int i = 0; i < m_SegmentCount; ++i)
    {
        ThickSegment& s = m_Segments[i];
        s.centre = (s.start + s.end) * 0.5f;
        const Vector2f d = s.end - s.start;
        const float len = Magnitude(d);
        if (len < 1e-6f)
        {
            s.direction = Vector2f(0, 0);
            s.halfLength = 0.0f;
        }
        else
        {
            s.direction = d / len;
            s.halfLength = len * 0.5f;
        }
    }
    m_Params = params;
    m_Horizon = horizon;
    m_InvHorizon = 1.0f / horizon;
    m_InvMaxSpeed = 1.0f / desiredSpeed;
    const Vector2f vel = ToLocalDirection(velocity);
    const Vector2f dvel = ToLocalDirection(desiredVelocity);

    Vector2f pattern[kMaxPattern];
    int rings = params.rings < 1 ? 1 : (params.rings > 3 ? 3 : params.rings);
    int divisions = params.divisions < 1 ? 1 : (params.divisions > 7 ? 7 : params.divisions);
    const float step = 2.0f * 3.14159265358979f / float(divisions);
    const float base = std::atan2(dvel.y, dvel.x);
    int count = 0;
    pattern[count++] = Vector2f(0, 0);
    for (int i = 0; i < rings; ++i)
    {
        const float radius = float(rings - i) / float(rings);
        float angle = base + step * 0.5f * float(i % 2);
        for (int j = 0; j < divisions; ++j, angle += step)
            pattern[count++] = Vector2f(radius * std::cos(angle), radius * std::sin(angle));
    }

    // The centre leans a little to one side of the desired direction, which breaks head-on ties.
    Vector2f centre = dvel * params.velocityBias + Vector2f(dvel.y, -dvel.x) * 0.04f;
    float spread = (1.0f - params.velocityBias) * desiredSpeed;
    const float limit = (desiredSpeed + 0.001f) * (desiredSpeed + 0.001f);
    int scored = 0;
    for (int pass = 0; pass < int(params.depth); ++pass)
    {
        Vector2f best(0, 0);
        float bestPenalty = FLT_MAX;
        for (int j = 0; j < count; ++j)
        {
            const Vector2f c = (pass == 0 && j == 0) ? dvel : centre + pattern[j] * spread;
            if (Dot(c, c) > limit)
                continue;
            const float penalty = ScoreCandidate(c, vel, dvel, bestPenalty);
            ++scored;
            if (penalty < bestPenalty)
            {
                bestPenalty = penalty;
                best = c;
            }
        }
        centre = best;
        spread *= 0.5f;
    }
    out = ToWorldDirection(centre);
    return scored;
}
