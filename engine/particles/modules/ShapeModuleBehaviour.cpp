// Where new particles start and which way they leave: the primitive shapes, the arc and radius
// modes, the finishing step every shape shares, the phase advance and the shape's part of the
// bounds estimate. Work runs in groups of four lanes; every draw advances all four lanes, so the
// stream a group sees does not depend on how many of its lanes are live.
#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "engine/core/math/Matrix4x4f.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/modules/ParticleLaneMath.h"

namespace shapemodule_detail
{
constexpr float kTwoPi = 6.2831853f;
constexpr float kDegToRad = 0.017453292f;

enum ShapeType
{
    kSphere = 0,
    kHemisphere = 2,
    kCone = 4,
    kBox = 5,
    kMesh = 6,
    kConeShell = 7, // legacy: converted to kCone on load
    kConeVolume = 8,
    kCircle = 10,
    kEdge = 12,
    kMeshRenderer = 13,
    kSkinnedMeshRenderer = 14,
    kBoxShell = 15,
    kBoxEdge = 16,
    kDonut = 17,
};

enum MultiMode
{
    kModeRandom = 0,
    kModeLoop = 1,
    kModePingPong = 2,
    kModeBurstSpread = 3, // and every mode above
};

typedef float Lanes[4];

XORSHIFT128_INLINE void Draw(XorShift128x4& g, Lanes out) { g.GetFloat(out); }

// sin and cos of an angle given in turns.
inline void SinCosTurns(float turns, float& s, float& c)
{
    const float a = turns * kTwoPi;
    s = std::sin(a);
    c = std::cos(a);
}

// A unit vector from two uniform draws: z = 1 - 2 u1, phi = 1 - u2 turns.
inline void RandomUnit(float u1, float u2, float out[3])
{
    const float z = 1.0f - 2.0f * u1;
    const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
    float s, c;
    SinCosTurns(1.0f - u2, s, c);
    out[0] = r * c;
    out[1] = r * s;
    out[2] = z;
}

// Degenerate vectors become (0, 0, 1) instead of NaN.
inline void NormalizeOrZ(float& x, float& y, float& z)
{
    const float l2 = x * x + y * y + z * z;
    if (!(l2 > 1e-30f))
    {
        x = y = 0.0f;
        z = 1.0f;
        return;
    }
    const float k = 1.0f / std::sqrt(l2);
    x *= k, y *= k, z *= k;
}

// NormalizeOrZ of four lanes held side by side.
inline void NormalizeOrZ4(float v[3][4])
{
    float l2[4], k[4];
    for (int j = 0; j < 4; ++j)
        l2[j] = v[0][j] * v[0][j] + v[1][j] * v[1][j] + v[2][j] * v[2][j];
#if defined(__SSE2__)
    // The exact square root and division of the one-lane form, four at once.
    _mm_storeu_ps(k, _mm_div_ps(_mm_set1_ps(1.0f), _mm_sqrt_ps(_mm_loadu_ps(l2))));
#else
    for (int j = 0; j < 4; ++j)
        k[j] = l2[j] > 1e-30f ? 1.0f / std::sqrt(l2[j]) : 0.0f;
#endif
    for (int j = 0; j < 4; ++j)
    {
        const bool ok = l2[j] > 1e-30f;
        v[0][j] = ok ? v[0][j] * k[j] : 0.0f;
        v[1][j] = ok ? v[1][j] * k[j] : 0.0f;
        v[2][j] = ok ? v[2][j] * k[j] : 1.0f;
    }
}

inline float Fraction(const ShapeModule::EmitParams& p, size_t k)
{
    return std::min(std::max(p.spacing * (p.offset + float(k)), 0.0f), 1.0f);
}

// Position along a travelling parameter (the arc in radians, or the edge's length) for the four
// lanes of a group; `size` is the full range, `phase`/`phasePrev` already in its units. Draws
// one value only in the random mode.
void MultiModePosition(const MultiModeParameter& param, float size, float phase, float phasePrev,
                       size_t batchCount, bool burstUsesFullCount, const ShapeModule::EmitParams& p,
                       size_t firstK, XorShift128x4& g, Lanes out)
{
    const float step = size * param.spread;
    if (param.mode == kModeRandom)
    {
        Lanes u;
        Draw(g, u);
        for (int j = 0; j < 4; ++j)
            out[j] = step > 0.0f ? step * std::floor((1.0f - u[j]) * std::ceil(size / step)) : size * (1.0f - u[j]);
        return;
    }
    for (int j = 0; j < 4; ++j)
    {
        const size_t k = firstK + size_t(j);
        if (param.mode == kModeLoop || param.mode == kModePingPong)
        {
            float h = phase + (phasePrev - phase) * Fraction(p, k);
            if (step > 0.0f)
                h = step * std::floor(h / step);
            if (!(size > 0.0f))
            {
                out[j] = 0.0f;
                continue;
            }
            if (param.mode == kModeLoop)
            {
                float v = h - size * std::trunc(h / size);
                if (v < 0.0f)
                    v += size;
                out[j] = v;
            }
            else
            {
                float q = std::fabs(h / size - 2.0f * std::trunc(h / size / 2.0f));
                if (q >= 1.0f)
                    q = 2.0f - q - 0.000001f;
                out[j] = size * (q - std::floor(q));
            }
        }
        else // kModeBurstSpread
        {
            // Spread evenly over the batch: a full circle leaves no gap at its end, anything else
            // ends exactly at its end.
            size_t n = burstUsesFullCount ? batchCount : (batchCount > 1 ? batchCount - 1 : 1);
            if (n == 0)
                n = 1;
            float v = size * float(k) / float(n);
            if (step > 0.0f)
                v = step * std::floor(v / step);
            out[j] = v;
        }
    }
}

inline float Sign(float v) { return std::signbit(v) ? -1.0f : 1.0f; }

inline void Store(dynamic_array<float>* arrays, size_t i, const float v[3])
{
    arrays[0][i] = v[0];
    arrays[1][i] = v[1];
    arrays[2][i] = v[2];
}
} // namespace shapemodule_detail

void ShapeModule::ResetRun(uint32_t seed)
{
    random.SetSeed(seed);
    radiusPhase = radiusPhasePrev = arcPhase = arcPhasePrev = 0.0f;
}

void ShapeModule::BuildShapeMatrix(const Vector3f& shapeScale, float out[12]) const
{
    namespace d = shapemodule_detail;
    const float ax = m_Rotation.x * d::kDegToRad, ay = m_Rotation.y * d::kDegToRad, az = m_Rotation.z * d::kDegToRad;
    const float sx = std::sin(ax), cx = std::cos(ax), sy = std::sin(ay), cy = std::cos(ay), sz = std::sin(az),
                cz = std::cos(az);
    // Ry * Rx * Rz: z applied first, then x, then y.
    const float r[9] = {
        cy * cz + sy * sx * sz, -cy * sz + sy * sx * cz, sy * cx, //
        cx * sz,                cx * cz,                 -sx,     //
        -sy * cz + cy * sx * sz, sy * sz + cy * sx * cz, cy * cx,
    };
    const float s[3] = {m_Scale.x * shapeScale.x, m_Scale.y * shapeScale.y, m_Scale.z * shapeScale.z};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            out[row * 3 + col] = r[row * 3 + col] * s[col];
    out[9] = m_Position.x;
    out[10] = m_Position.y;
    out[11] = m_Position.z;
}

void ShapeModule::FinishEmission(float offset[3][4], float dir[3][4], ParticleBuffer& ps, size_t first, size_t end,
                                 const FinishParams& params, XorShift128x4& generator)
{
    namespace d = shapemodule_detail;
    d::NormalizeOrZ4(dir);
    const float a = params.randomDirectionAmount;
    if (a > 0.0f)
    {
        d::Lanes u1, u2;
        d::Draw(generator, u1);
        d::Draw(generator, u2);
        for (int j = 0; j < 4; ++j)
        {
            float v[3];
            d::RandomUnit(u1[j], u2[j], v);
            for (int c = 0; c < 3; ++c)
                dir[c][j] += a * (v[c] - dir[c][j]);
        }
    }
    const float b = params.sphericalDirectionAmount;
    if (b > 0.0f)
        for (int j = 0; j < 4; ++j)
        {
            float n[3] = {offset[0][j], offset[1][j], offset[2][j]};
            d::NormalizeOrZ(n[0], n[1], n[2]);
            for (int c = 0; c < 3; ++c)
                dir[c][j] += b * (n[c] - dir[c][j]);
        }
    const float pAmount = params.randomPositionAmount;
    if (pAmount > 0.0f)
    {
        d::Lanes u1, u2;
        d::Draw(generator, u1);
        d::Draw(generator, u2);
        for (int j = 0; j < 4; ++j)
        {
            float v[3];
            d::RandomUnit(u1[j], u2[j], v);
            for (int c = 0; c < 3; ++c)
                offset[c][j] += pAmount * v[c];
        }
    }
    const float* S = params.shapeMatrix;
    const float* E = params.emitterMatrix;
    const bool align = params.alignToDirection && ps.uses3DRotation;
    const bool axis = params.initializeAxis && ps.usesAxisOfRotation;
    // The four lanes' placements and directions side by side (the same operations per lane as
    // one at a time), then the stores of the live lanes.
    float shaped[3][4], placed[3][4], dv[3][4], world[3][4];
    for (int r = 0; r < 3; ++r)
        for (int j = 0; j < 4; ++j)
            shaped[r][j] = S[r * 3] * offset[0][j] + S[r * 3 + 1] * offset[1][j] + S[r * 3 + 2] * offset[2][j] + S[9 + r];
    for (int r = 0; r < 3; ++r)
        for (int j = 0; j < 4; ++j)
            placed[r][j] = E[r * 3] * shaped[0][j] + E[r * 3 + 1] * shaped[1][j] + E[r * 3 + 2] * shaped[2][j];
    for (int r = 0; r < 3; ++r)
        for (int j = 0; j < 4; ++j)
            dv[r][j] = S[r * 3] * dir[0][j] + S[r * 3 + 1] * dir[1][j] + S[r * 3 + 2] * dir[2][j];
    d::NormalizeOrZ4(dv);
    for (int r = 0; r < 3; ++r)
        for (int j = 0; j < 4; ++j)
            world[r][j] = E[r * 3] * dv[0][j] + E[r * 3 + 1] * dv[1][j] + E[r * 3 + 2] * dv[2][j];
    const size_t live = end > first ? std::min<size_t>(4, end - first) : 0;
    for (int c = 0; c < 3; ++c)
    {
        float* p = ps.position[c].data() + first;
        float* v = ps.velocity[c].data() + first;
        if (live == 4)
        {
            float q[4];
            for (size_t j = 0; j < 4; ++j)
                q[j] = p[j];
            for (size_t j = 0; j < 4; ++j)
                p[j] = q[j] + placed[c][j];
            for (size_t j = 0; j < 4; ++j)
                v[j] = world[c][j];
        }
        else
            for (size_t j = 0; j < live; ++j)
            {
                p[j] += placed[c][j];
                v[j] = world[c][j];
            }
    }
    if (!align && !axis)
        return;
    for (int j = 0; j < 4; ++j)
    {
        const size_t i = first + size_t(j);
        if (i >= end)
            break;
        const float sd[3] = {dir[0][j], dir[1][j], dir[2][j]};
        const float pl[3] = {placed[0][j], placed[1][j], placed[2][j]};
        if (align)
        {
            const float h2 = sd[0] * sd[0] + sd[2] * sd[2];
            if (h2 > 1e-30f)
            {
                const float h = std::sqrt(h2);
                ps.rotation[0][i] += std::atan2(-sd[1], h);
                ps.rotation[1][i] += std::atan2(sd[0] / h, -sd[2] / h);
            }
            else
            {
                // Straight up or down: the heading is undefined, the negative zero picks its side.
                ps.rotation[0][i] += std::atan2(-sd[1], -sd[0] * sd[1]);
                ps.rotation[1][i] += std::atan2(-sd[1], -0.0f);
            }
        }
        if (axis)
        {
            float ax[3] = {-sd[1], sd[0], 0.0f};
            if (!(ax[0] * ax[0] + ax[1] * ax[1] > 0.01f))
            {
                ax[0] = -pl[1];
                ax[1] = pl[0];
            }
            const float l2 = ax[0] * ax[0] + ax[1] * ax[1];
            if (l2 > 0.01f)
            {
                const float k = 1.0f / std::sqrt(l2);
                ax[0] *= k;
                ax[1] *= k;
            }
            else
            {
                ax[0] = 0.0f;
                ax[1] = 1.0f;
            }
            d::Store(ps.axisOfRotation, i, ax);
        }
    }
}

void ShapeModule::Emit(ParticleBuffer& ps, size_t begin, size_t end, const EmitParams& params,
                       XorShift128x4& g)
{
    namespace d = shapemodule_detail;
    end = std::min(end, ps.GetCount());
    if (begin >= end)
        return;
    switch (type)
    {
    case d::kSphere: case d::kHemisphere: case d::kCone: case d::kBox: case d::kConeVolume: case d::kCircle:
    case d::kEdge: case d::kBoxShell: case d::kBoxEdge: case d::kDonut:
        break;
    default:
        // Mesh shapes come from their own emission; the legacy shell kinds and unknown values
        // leave the particles where the main module put them.
        return;
    }

    float shape[12];
    BuildShapeMatrix(params.shapeScale, shape);
    float emitter[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (params.emitterMatrix != nullptr)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                emitter[r * 3 + c] = params.emitterMatrix->Get(r, c);

    FinishParams finish;
    finish.shapeMatrix = shape;
    finish.emitterMatrix = emitter;
    finish.randomDirectionAmount = randomDirectionAmount;
    finish.sphericalDirectionAmount = sphericalDirectionAmount;
    finish.randomPositionAmount = randomPositionAmount;
    finish.alignToDirection = alignToDirection;
    finish.initializeAxis = params.initializeAxis;

    const float R = radius.value;
    const float T = radiusThickness;
    const float alpha = angle / 360.0f * 2.0f * 3.1415927f;
    const float A = arc.value / 360.0f * 2.0f * 3.1415927f;
    const float sinA = std::sin(alpha), cosA = std::cos(alpha);
    const float m = std::max(1.0f - T, 0.01f);
    const size_t batch = params.batchCount != 0 ? params.batchCount : end - begin;
    const bool usesArc = type == d::kCone || type == d::kConeVolume || type == d::kCircle || type == d::kDonut;

    for (size_t g0 = begin; g0 < end; g0 += 4)
    {
        const size_t k0 = g0 - begin;
        float off[3][4] = {}, dir[3][4] = {};
        d::Lanes theta = {0, 0, 0, 0};
        if (usesArc)
            d::MultiModePosition(arc, A, arcPhase * d::kTwoPi, arcPhasePrev * d::kTwoPi, batch,
                                 arc.value == 360.0f, params, k0, g, theta);
        switch (type)
        {
        case d::kSphere:
        case d::kHemisphere:
        {
            d::Lanes u1, u2, u3;
            d::Draw(g, u1);
            d::Draw(g, u2);
            d::Draw(g, u3);
            // The unit vector of RandomUnit and the radial cube root, four lanes at once.
            float cube[4], root[4], angle[4], sn[4], cs[4];
            for (int j = 0; j < 4; ++j)
            {
                cube[j] = 1.0f - u3[j] + u3[j] * m;
                angle[j] = (1.0f - u2[j]) * d::kTwoPi;
            }
            ParticleCbrt4(cube, root);
            ParticleSinCos4(angle, sn, cs);
            float zs[4], r2[4], rs[4];
            for (int j = 0; j < 4; ++j)
            {
                zs[j] = 1.0f - 2.0f * u1[j];
                r2[j] = std::max(0.0f, 1.0f - zs[j] * zs[j]);
            }
            ParticleSqrt4(r2, rs);
            for (int j = 0; j < 4; ++j)
            {
                const float z = zs[j];
                const float r = rs[j];
                const float v[3] = {r * cs[j], r * sn[j], type == d::kHemisphere ? std::fabs(z) : z};
                for (int a = 0; a < 3; ++a)
                    off[a][j] = dir[a][j] = R * root[j] * v[a];
            }
            break;
        }
        case d::kBox:
        {
            d::Lanes u[3];
            for (auto& lane : u)
                d::Draw(g, lane);
            for (int j = 0; j < 4; ++j)
            {
                for (int a = 0; a < 3; ++a)
                    off[a][j] = 0.5f - u[a][j];
                dir[2][j] = 1.0f;
            }
            break;
        }
        case d::kBoxShell:
        case d::kBoxEdge:
        {
            d::Lanes u[3];
            for (auto& lane : u)
                d::Draw(g, lane);
            uint32_t face[4];
            g.Get(face);
            d::Lanes t[3];
            for (auto& lane : t)
                d::Draw(g, lane);
            const float thickness[3] = {boxThickness.x, boxThickness.y, boxThickness.z};
            for (int j = 0; j < 4; ++j)
            {
                const int axisIndex = int(face[j] % 3u);
                for (int a = 0; a < 3; ++a)
                {
                    float c = 0.5f - u[a][j];
                    const bool onFace = type == d::kBoxShell ? a == axisIndex : a != axisIndex;
                    if (onFace)
                        c = 0.5f * d::Sign(c);
                    off[a][j] = c * (1.0f - t[a][j] * thickness[a]);
                }
                dir[2][j] = 1.0f;
            }
            break;
        }
        case d::kCone:
        case d::kConeVolume:
        {
            d::Lanes ur, ua = {0, 0, 0, 0}, ub = {0, 0, 0, 0}, ul = {0, 0, 0, 0};
            d::Draw(g, ur);
            const float rd = randomDirectionAmount;
            if (type == d::kCone && rd > 0.0f)
            {
                d::Draw(g, ua);
                d::Draw(g, ub);
            }
            if (type == d::kConeVolume)
                d::Draw(g, ul);
            for (int j = 0; j < 4; ++j)
            {
                const float rho = std::sqrt(1.0f - ur[j] + ur[j] * m);
                const float ct = std::cos(theta[j]), st = std::sin(theta[j]);
                float X = rho * ct, Y = rho * st;
                off[0][j] = R * X;
                off[1][j] = R * Y;
                if (type == d::kCone)
                {
                    if (rd > 0.0f)
                    {
                        const float rho2 = std::sqrt(1.0f - 0.99f * ub[j]);
                        float s, c;
                        d::SinCosTurns(1.0f - ua[j], s, c);
                        X += rd * (rho2 * c - X);
                        Y += rd * (rho2 * s - Y);
                    }
                    dir[0][j] = sinA * X;
                    dir[1][j] = sinA * Y;
                    dir[2][j] = cosA;
                }
                else
                {
                    float dx = sinA * X, dy = sinA * Y, dz = cosA;
                    dir[0][j] = dx, dir[1][j] = dy, dir[2][j] = dz;
                    if (dx * dx + dy * dy + dz * dz > 1e-30f)
                    {
                        d::NormalizeOrZ(dx, dy, dz);
                        const float k = length * ul[j];
                        off[0][j] += dx * k;
                        off[1][j] += dy * k;
                        off[2][j] += dz * k;
                    }
                }
            }
            // The cone blends its random direction itself, on the base disc.
            if (type == d::kCone)
                finish.randomDirectionAmount = 0.0f;
            break;
        }
        case d::kCircle:
        {
            d::Lanes ur;
            d::Draw(g, ur);
            const float inner = std::max(R * (1.0f - T), 0.01f);
            for (int j = 0; j < 4; ++j)
            {
                const float rho = ur[j] * inner + (1.0f - ur[j]) * R;
                off[0][j] = dir[0][j] = rho * std::cos(theta[j]);
                off[1][j] = dir[1][j] = rho * std::sin(theta[j]);
            }
            break;
        }
        case d::kEdge:
        {
            d::Lanes t;
            d::MultiModePosition(radius, R, radiusPhase, radiusPhasePrev, batch, false, params, k0, g, t);
            for (int j = 0; j < 4; ++j)
            {
                off[0][j] = 2.0f * t[j] - R;
                dir[1][j] = 1.0f;
            }
            break;
        }
        case d::kDonut:
        {
            d::Lanes ut, ud;
            d::Draw(g, ut);
            d::Draw(g, ud);
            const float D = donutRadius;
            const float inner = std::max(D * (1.0f - T), 0.01f);
            for (int j = 0; j < 4; ++j)
            {
                float sp, cp;
                d::SinCosTurns(1.0f - ut[j], sp, cp);
                const float rho = ud[j] * inner + (1.0f - ud[j]) * D;
                const float ct = std::cos(theta[j]), st = std::sin(theta[j]);
                off[0][j] = ct * (R + rho * cp);
                off[1][j] = st * (R + rho * cp);
                off[2][j] = rho * sp;
                dir[0][j] = ct * cp;
                dir[1][j] = st * cp;
                dir[2][j] = sp;
            }
            break;
        }
        default:
            break;
        }
        FinishEmission(off, dir, ps, g0, end, finish, g);
        if (type == d::kCone)
            finish.randomDirectionAmount = randomDirectionAmount;
    }
}

void ShapeModule::AdvancePhases(float normalizedTime, float deltaTime)
{
    radiusPhasePrev = radiusPhase;
    radiusPhase += deltaTime * radius.speed.Evaluate(normalizedTime, 1.0f);
    arcPhasePrev = arcPhase;
    arcPhase += deltaTime * arc.speed.Evaluate(normalizedTime, 1.0f);
}

void ShapeModule::CalculateProceduralBounds(Vector3f& boxMin, Vector3f& boxMax, const Vector3f& systemScale,
                                            float travel[2]) const
{
    namespace d = shapemodule_detail;
    const float R = radius.value;
    const float alpha = angle / 360.0f * 2.0f * 3.1415927f;
    const float sinA = std::sin(alpha);
    Vector3f mn = boxMin, mx = boxMax;
    switch (type)
    {
    case d::kSphere: mn = Vector3f(-R, -R, -R), mx = Vector3f(R, R, R); break;
    case d::kHemisphere: mn = Vector3f(-R, -R, 0), mx = Vector3f(R, R, R); break;
    case d::kCone: mn = Vector3f(-R, -R, -0.0f), mx = Vector3f(R, R, 0); break;
    case d::kBox:
    case d::kBoxShell:
    case d::kBoxEdge: mn = Vector3f(-0.5f, -0.5f, -0.5f), mx = Vector3f(0.5f, 0.5f, 0.5f); break;
    case d::kMesh:
    case d::kMeshRenderer:
    case d::kSkinnedMeshRenderer:
        mn = cachedMeshCenter - cachedMeshExtents;
        mx = cachedMeshCenter + cachedMeshExtents;
        break;
    case d::kConeVolume:
    {
        const float r = R + length * sinA;
        mn = Vector3f(-r, -r, -0.0f);
        mx = Vector3f(r, r, length * std::cos(alpha));
        break;
    }
    case d::kCircle: mn = Vector3f(-R, -R, -0.1f), mx = Vector3f(R, R, 0.1f); break;
    case d::kEdge: mn = Vector3f(-R, -0.1f, -0.1f), mx = Vector3f(R, 0.1f, 0.1f); break;
    case d::kDonut:
    {
        const float r = R + donutRadius;
        mn = Vector3f(-r, -r, -donutRadius);
        mx = Vector3f(r, r, donutRadius);
        break;
    }
    default: break;
    }
    for (int a = 0; a < 3; ++a)
    {
        mn[a] *= m_Scale[a] * systemScale[a];
        mx[a] *= m_Scale[a] * systemScale[a];
    }
    // Direction extremes; an empty range (+inf; -inf) changes nothing below.
    Vector3f dmin(INFINITY, INFINITY, INFINITY), dmax(-INFINITY, -INFINITY, -INFINITY);
    const bool legacy = type == 1 || type == 3 || type == d::kConeShell || type == 9 || type == 11 || type > 17;
    if (randomDirectionAmount > 0.0f)
    {
        if (type == d::kCone)
            dmin = Vector3f(-sinA, -sinA, 0), dmax = Vector3f(sinA, sinA, 1);
        else if (type != d::kConeShell)
            dmin = Vector3f(-1, -1, -1), dmax = Vector3f(1, 1, 1);
        travel[0] = std::fabs(travel[0]);
        travel[1] = std::fabs(travel[1]);
    }
    else if (!legacy)
    {
        switch (type)
        {
        case d::kHemisphere: dmin = Vector3f(-1, -1, 0), dmax = Vector3f(1, 1, 1); break;
        case d::kCone:
        case d::kConeVolume: dmin = Vector3f(-sinA, -sinA, 0), dmax = Vector3f(sinA, sinA, 1); break;
        case d::kBox:
        case d::kBoxShell:
        case d::kBoxEdge: dmin = Vector3f(0, 0, 0), dmax = Vector3f(0, 0, 1); break;
        case d::kEdge: dmin = Vector3f(0, 0, 0), dmax = Vector3f(0, 1, 0); break;
        default: dmin = Vector3f(-1, -1, -1), dmax = Vector3f(1, 1, 1); break;
        }
    }
    const float a = travel[0], b = travel[1];
    for (int i = 0; i < 3; ++i)
    {
        if (dmin[i] > dmax[i])
            continue;
        mn[i] = std::min(mn[i], mn[i] + dmin[i] * b);
        mx[i] = std::max(mx[i], mx[i] + dmax[i] * b);
        const float p = dmin[i] * a, q = dmax[i] * a;
        mn[i] = std::min(mn[i], std::min(p, q));
        mx[i] = std::max(mx[i], std::max(p, q));
    }
    boxMin = mn;
    boxMax = mx;
}

void ShapeModule::EmitFromMesh(ParticleBuffer& ps, size_t begin, size_t end, const EmitParams& params,
                               XorShift128x4& g, const ParticleMeshSource& mesh)
{
    end = std::min(end, ps.GetCount());
    if (begin >= end || meshTables.triangles.empty() || placementMode < 0 || placementMode > 2)
        return;
    float shape[12];
    BuildShapeMatrix(params.shapeScale, shape);
    float emitter[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (params.emitterMatrix != nullptr)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                emitter[r * 3 + c] = params.emitterMatrix->Get(r, c);
    FinishParams finish;
    finish.shapeMatrix = shape;
    finish.emitterMatrix = emitter;
    finish.randomDirectionAmount = randomDirectionAmount;
    finish.sphericalDirectionAmount = sphericalDirectionAmount;
    finish.randomPositionAmount = randomPositionAmount;
    finish.alignToDirection = alignToDirection;
    finish.initializeAxis = params.initializeAxis;
    ParticleMeshSource source = mesh;
    if (!m_UseMeshColors)
        source.colors = nullptr;
    for (size_t g0 = begin; g0 < end; g0 += 4)
    {
        ParticleMeshSample sample;
        if (placementMode == 0)
            SampleMeshVertex(source, meshTables, m_MeshNormalOffset, g, sample);
        else if (placementMode == 1)
            SampleMeshEdge(source, meshTables, m_MeshNormalOffset, g, sample);
        else
            SampleMeshTriangle(source, meshTables, m_MeshNormalOffset, g, sample);
        FinishEmission(sample.position, sample.normal, ps, g0, end, finish, g);
        for (size_t j = 0; j < 4 && g0 + j < end; ++j)
        {
            ColorRGBA32& c = ps.color[g0 + j];
            const uint32_t s = sample.color[j];
            auto mul = [](uint32_t a, uint32_t b) {
                const uint32_t p = a * b + 128u;
                return uint8_t((p + (p >> 8)) >> 8);
            };
            c = ColorRGBA32(mul(c.r, s & 0xFF), mul(c.g, (s >> 8) & 0xFF), mul(c.b, (s >> 16) & 0xFF),
                            mul(c.a, s >> 24));
        }
    }
}
