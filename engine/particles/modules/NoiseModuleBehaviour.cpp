// The noise module: curl noise from lattice gradient noise moves, turns and (through the size
// step) scales particles. Large ranges are split into jobs of about 500 particles.
#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "engine/core/log/Log.h"
#include "engine/core/math/ImprovedNoisePermutation.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/modules/ParticleCurveLanes.h"
#include "engine/particles/modules/ParticleNoise.h"
#include "engine/player/jobs/JobQueue.h"

namespace particlenoise_detail
{
constexpr uint32_t kStrengthRandom = 0x3EDCBA94u;
constexpr uint32_t kPositionAmountRandom = 0xB77CE39Au;
constexpr uint32_t kRotationAmountRandom = 0xA92BEDCBu;
constexpr uint32_t kSizeAmountRandom = 0x38683AAFu;
constexpr size_t kParticlesPerJob = 500;
constexpr size_t kStackJobs = 31;



struct Tables
{
    int perm[512];
    float grad2[8][2];
    float grad3[16][3];
    Tables()
    {
        for (int i = 0; i < 512; ++i)
            perm[i] = kImprovedNoisePermutation[i & 255];
        const float r = 0.70710677f;
        const float g2[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {r, r}, {-r, r}, {r, -r}, {-r, -r}};
        const float g3[16][3] = {{1, 1, 0},  {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0}, {1, 0, 1},  {-1, 0, 1},
                                 {1, 0, -1}, {-1, 0, -1}, {0, 1, 1},  {0, -1, 1},  {0, 1, -1}, {0, -1, -1},
                                 {1, 1, 0},  {0, -1, 1}, {-1, 1, 0}, {0, -1, -1}};
        for (int i = 0; i < 8; ++i)
            grad2[i][0] = g2[i][0], grad2[i][1] = g2[i][1];
        for (int i = 0; i < 16; ++i)
            for (int k = 0; k < 3; ++k)
                grad3[i][k] = g3[i][k];
    }
};
// Filled before any system updates (static initialisation), read only afterwards.
const Tables g_Tables;

struct Cell
{
    int index;
    float u;
};

// floor(c * f) & 255 and the fraction. The floor is held within +-1e9 first so that the integer
// conversion is defined for any input (NaN included); such coordinates carry no meaning anyway.
inline Cell Lattice(float c, float f)
{
    const float s = c * f;
    const float truncated = std::trunc(s);
    const float fl = truncated > s ? truncated - 1.0f : truncated;
    float held = fl > -1.0e9f ? fl : -1.0e9f;
    held = held < 1.0e9f ? held : 1.0e9f;
    Cell cell;
    cell.index = int(held) & 255;
    cell.u = s - fl;
    return cell;
}

inline float Fade(float u)
{
    return u * u * u * (u * (6.0f * u - 15.0f) + 10.0f);
}
inline float FadeDerivative(float u)
{
    return 30.0f * u * u * (u * (u - 2.0f) + 1.0f);
}

inline ParticleNoiseDerivatives Noise1(float c0, float f)
{
    const int* perm = g_Tables.perm;
    const Cell a = Lattice(c0, f);
    const float g0 = (perm[a.index] & 1) == 0 ? 1.0f : -1.0f;
    const float g1 = (perm[a.index + 1] & 1) == 0 ? 1.0f : -1.0f;
    const float u = a.u;
    ParticleNoiseDerivatives d;
    d.d0 = 2.0f * f * (g0 + Fade(u) * (g1 - g0) + FadeDerivative(u) * ((u - 1.0f) * g1 - u * g0));
    return d;
}

inline ParticleNoiseDerivatives Noise2(float c0, float c1, float f)
{
    const int* perm = g_Tables.perm;
    const Cell ci = Lattice(c0, f), cj = Lattice(c1, f);
    const float u = ci.u, v = cj.u;
    float E[2][2], gx[2][2], gy[2][2];
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
        {
            const int h = perm[perm[ci.index + a] + cj.index + b];
            const float* g = g_Tables.grad2[h & 7];
            gx[a][b] = g[0];
            gy[a][b] = g[1];
            E[a][b] = g[0] * (u - float(a)) + g[1] * (v - float(b));
        }
    const float fu = Fade(u), fv = Fade(v), dfu = FadeDerivative(u), dfv = FadeDerivative(v);
    // x_b = lerp(E0b, E1b, fu) along u, then n = lerp(x0, x1, fv).
    float x[2], xu[2], xv[2];
    for (int b = 0; b < 2; ++b)
    {
        x[b] = E[0][b] + fu * (E[1][b] - E[0][b]);
        xu[b] = gx[0][b] + fu * (gx[1][b] - gx[0][b]) + dfu * (E[1][b] - E[0][b]);
        xv[b] = gy[0][b] + fu * (gy[1][b] - gy[0][b]);
    }
    const float k = f * 1.4142135f;
    ParticleNoiseDerivatives d;
    d.d0 = (xu[0] + fv * (xu[1] - xu[0])) * k;
    d.d1 = (xv[0] + fv * (xv[1] - xv[0]) + dfv * (x[1] - x[0])) * k;
    return d;
}

inline ParticleNoiseDerivatives Noise3(float c0, float c1, float c2, float f)
{
    const int* perm = g_Tables.perm;
    const Cell ci = Lattice(c0, f), cj = Lattice(c1, f), ck = Lattice(c2, f);
    const float u = ci.u, v = cj.u, w = ck.u;
    const float fu = Fade(u), fv = Fade(v), fw = Fade(w);
    const float dfu = FadeDerivative(u), dfv = FadeDerivative(v);
    // X[b][c] along u, Y[c] along v, n along w; with the u and v derivatives of each.
    float X[2][2], Xu[2][2], Xv[2][2];
    for (int b = 0; b < 2; ++b)
        for (int c = 0; c < 2; ++c)
        {
            float E[2], gu[2], gv[2];
            for (int a = 0; a < 2; ++a)
            {
                const int h = perm[perm[perm[ci.index + a] + cj.index + b] + ck.index + c];
                const float* g = g_Tables.grad3[h & 15];
                gu[a] = g[0];
                gv[a] = g[1];
                E[a] = g[0] * (u - float(a)) + g[1] * (v - float(b)) + g[2] * (w - float(c));
            }
            X[b][c] = E[0] + fu * (E[1] - E[0]);
            Xu[b][c] = gu[0] + fu * (gu[1] - gu[0]) + dfu * (E[1] - E[0]);
            Xv[b][c] = gv[0] + fu * (gv[1] - gv[0]);
        }
    float Yu[2], Yv[2];
    for (int c = 0; c < 2; ++c)
    {
        Yu[c] = Xu[0][c] + fv * (Xu[1][c] - Xu[0][c]);
        Yv[c] = Xv[0][c] + fv * (Xv[1][c] - Xv[0][c]) + dfv * (X[1][c] - X[0][c]);
    }
    ParticleNoiseDerivatives d;
    d.d0 = (Yu[0] + fw * (Yu[1] - Yu[0])) * f;
    d.d1 = (Yv[0] + fw * (Yv[1] - Yv[0])) * f;
    return d;
}

#if defined(__SSE2__)
// Four lanes of Noise3 with the same operations in the same order (the same values); the lattice
// lookups stay per lane.
struct Derivatives4
{
    __m128 d0, d1;
};

inline void Lattice4(__m128 c, __m128 f, int cell[4], __m128& u)
{
    const __m128 s = _mm_mul_ps(c, f);
    const __m128 truncated = _mm_cvtepi32_ps(_mm_cvttps_epi32(s));
    // Lanes past the integer range convert to the sentinel: take the value itself (already whole).
    const __m128 big = _mm_cmpge_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), s), _mm_set1_ps(8388608.0f));
    const __m128 whole = _mm_or_ps(_mm_and_ps(big, s), _mm_andnot_ps(big, truncated));
    const __m128 fl = _mm_sub_ps(whole, _mm_and_ps(_mm_cmpgt_ps(whole, s), _mm_set1_ps(1.0f)));
    __m128 held = _mm_max_ps(fl, _mm_set1_ps(-1.0e9f));
    held = _mm_min_ps(held, _mm_set1_ps(1.0e9f));
    // NaN lanes: max/min give the second operand for NaN in the first, so held is finite.
    alignas(16) int32_t index[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_cvttps_epi32(held));
    for (int j = 0; j < 4; ++j)
        cell[j] = index[j] & 255;
    u = _mm_sub_ps(s, fl);
}

inline __m128 Fade4(__m128 u)
{
    const __m128 inner = _mm_add_ps(_mm_mul_ps(u, _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(6.0f), u), _mm_set1_ps(15.0f))),
                                    _mm_set1_ps(10.0f));
    return _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(u, u), u), inner);
}

inline __m128 FadeDerivative4(__m128 u)
{
    const __m128 inner = _mm_add_ps(_mm_mul_ps(u, _mm_sub_ps(u, _mm_set1_ps(2.0f))), _mm_set1_ps(1.0f));
    return _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_set1_ps(30.0f), u), u), inner);
}

inline Derivatives4 Noise3x4(__m128 c0, __m128 c1, __m128 c2, float frequency)
{
    const int* perm = g_Tables.perm;
    const __m128 f = _mm_set1_ps(frequency);
    int ci[4], cj[4], ck[4];
    __m128 u, v, w;
    Lattice4(c0, f, ci, u);
    Lattice4(c1, f, cj, v);
    Lattice4(c2, f, ck, w);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 fu = Fade4(u), fv = Fade4(v), fw = Fade4(w);
    const __m128 dfu = FadeDerivative4(u), dfv = FadeDerivative4(v);
    __m128 X[2][2], Xu[2][2], Xv[2][2];
    for (int b = 0; b < 2; ++b)
        for (int c = 0; c < 2; ++c)
        {
            __m128 E[2], gu[2], gv[2];
            for (int a = 0; a < 2; ++a)
            {
                alignas(16) float gx[4], gy[4], gz[4];
                for (int j = 0; j < 4; ++j)
                {
                    const int h = perm[perm[perm[ci[j] + a] + cj[j] + b] + ck[j] + c];
                    const float* g = g_Tables.grad3[h & 15];
                    gx[j] = g[0], gy[j] = g[1], gz[j] = g[2];
                }
                gu[a] = _mm_load_ps(gx);
                gv[a] = _mm_load_ps(gy);
                const __m128 gw = _mm_load_ps(gz);
                const __m128 du = a ? _mm_sub_ps(u, one) : u, dv = b ? _mm_sub_ps(v, one) : v,
                             dw = c ? _mm_sub_ps(w, one) : w;
                E[a] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(gu[a], du), _mm_mul_ps(gv[a], dv)), _mm_mul_ps(gw, dw));
            }
            const __m128 dE = _mm_sub_ps(E[1], E[0]);
            X[b][c] = _mm_add_ps(E[0], _mm_mul_ps(fu, dE));
            Xu[b][c] = _mm_add_ps(_mm_add_ps(gu[0], _mm_mul_ps(fu, _mm_sub_ps(gu[1], gu[0]))), _mm_mul_ps(dfu, dE));
            Xv[b][c] = _mm_add_ps(gv[0], _mm_mul_ps(fu, _mm_sub_ps(gv[1], gv[0])));
        }
    __m128 Yu[2], Yv[2];
    for (int c = 0; c < 2; ++c)
    {
        Yu[c] = _mm_add_ps(Xu[0][c], _mm_mul_ps(fv, _mm_sub_ps(Xu[1][c], Xu[0][c])));
        Yv[c] = _mm_add_ps(_mm_add_ps(Xv[0][c], _mm_mul_ps(fv, _mm_sub_ps(Xv[1][c], Xv[0][c]))),
                           _mm_mul_ps(dfv, _mm_sub_ps(X[1][c], X[0][c])));
    }
    Derivatives4 d;
    d.d0 = _mm_mul_ps(_mm_add_ps(Yu[0], _mm_mul_ps(fw, _mm_sub_ps(Yu[1], Yu[0]))), f);
    d.d1 = _mm_mul_ps(_mm_add_ps(Yv[0], _mm_mul_ps(fw, _mm_sub_ps(Yv[1], Yv[0]))), f);
    return d;
}

template <bool Fractal>
inline Derivatives4 Sample3x4(__m128 c0, __m128 c1, __m128 c2, float f, int octaves, float octaveScale,
                              float multiplier)
{
    Derivatives4 d = Noise3x4(c0, c1, c2, f);
    if constexpr (Fractal)
    {
        float amplitude = 1.0f, total = 1.0f, g = f;
        for (int o = 1; o < octaves; ++o)
        {
            g *= octaveScale;
            amplitude *= multiplier;
            const Derivatives4 e = Noise3x4(c0, c1, c2, g);
            const __m128 a = _mm_set1_ps(amplitude);
            d.d0 = _mm_add_ps(d.d0, _mm_mul_ps(a, e.d0));
            d.d1 = _mm_add_ps(d.d1, _mm_mul_ps(a, e.d1));
            total += amplitude;
        }
        const __m128 t = _mm_set1_ps(total);
        d.d0 = _mm_div_ps(d.d0, t);
        d.d1 = _mm_div_ps(d.d1, t);
    }
    return d;
}
#endif

template <int Dim>
inline ParticleNoiseDerivatives Noise(const float c[3], float f)
{
    if constexpr (Dim == 1)
        return Noise1(c[0], f);
    else if constexpr (Dim == 2)
        return Noise2(c[0], c[1], f);
    else
        return Noise3(c[0], c[1], c[2], f);
}

template <int Dim, bool Fractal>
inline ParticleNoiseDerivatives Sample(const float c[3], float f, int octaves, float octaveScale, float multiplier)
{
    ParticleNoiseDerivatives d = Noise<Dim>(c, f);
    if constexpr (Fractal)
    {
        float amplitude = 1.0f, total = 1.0f, g = f;
        for (int o = 1; o < octaves; ++o)
        {
            g *= octaveScale;
            amplitude *= multiplier;
            const ParticleNoiseDerivatives e = Noise<Dim>(c, g);
            d.d0 += amplitude * e.d0;
            d.d1 += amplitude * e.d1;
            total += amplitude;
        }
        d.d0 /= total;
        d.d1 /= total;
    }
    return d;
}

struct NoiseJob
{
    const NoiseModule* module;
    ParticleBuffer* particles;
    size_t first, end;
    float offset[3];
    float step;
    const float* ages; // null: step for every particle; else ages[i - agesFirst]
    size_t agesFirst;
};

struct CurveRef
{
    ParticleCurveLanes lanes;
    int body;
    void Prepare(const MinMaxCurve& c)
    {
        lanes.Prepare(c);
        body = ParticleCurveBodyOf(c);
    }
    float operator()(float t, float r) const { return ParticleCurveValue(lanes, body, t, r); }
};

template <int Dim, bool Fractal, bool Separate>
void NoiseKernel(void* userData)
{
    const NoiseJob& job = *static_cast<const NoiseJob*>(userData);
    const NoiseModule& m = *job.module;
    ParticleBuffer& ps = *job.particles;
    const float f = std::max(m.frequency, 1.0e-6f);
    const float invF = 1.0f / f;
    const float q = m.damping ? invF : 1.0f;
    const float offX = job.offset[0] * 100.0f, offY = job.offset[1] * 100.0f, offZ = job.offset[2] * 100.0f;
    const float scroll = m.scrollOffset;
    const int octaves = m.octaves;
    const float octaveScale = m.octaveScale, multiplier = m.octaveMultiplier;
    CurveRef strength[3], remap[3], position, rotation;
    strength[0].Prepare(m.strength);
    strength[1].Prepare(Separate ? m.strengthY : m.strength);
    strength[2].Prepare(Separate ? m.strengthZ : m.strength);
    remap[0].Prepare(m.remap);
    remap[1].Prepare(Separate ? m.remapY : m.remap);
    remap[2].Prepare(Separate ? m.remapZ : m.remap);
    position.Prepare(m.positionAmount);
    rotation.Prepare(m.rotationAmount);
    const bool remapOn = m.remapEnabled;
    const bool turn = m.rotationAmount.scalar != 0.0f;
    const bool turn3D = ps.uses3DRotation;
    const bool sum = ps.usesNoiseSum, impulse = ps.usesNoiseImpulse;
    const float kRotationFactor = 0.008726646f;

    // The curl vectors of a block of four (lanes past the end repeat the last particle).
    float curl[3][4];
    auto curlOf = [&](size_t i0) {
        size_t k[4];
        for (size_t j = 0; j < 4; ++j)
            k[j] = std::min(i0 + j, job.end - 1);
#if defined(__SSE2__)
        if constexpr (Dim == 3)
        {
            alignas(16) float px[4], py[4], pz[4];
            for (size_t j = 0; j < 4; ++j)
            {
                px[j] = ps.position[0][k[j]] + offX;
                py[j] = ps.position[1][k[j]] + offY;
                pz[j] = ps.position[2][k[j]] + offZ;
            }
            const __m128 x = _mm_load_ps(px), y = _mm_load_ps(py), z = _mm_load_ps(pz);
            const __m128 hundred = _mm_set1_ps(100.0f), sc = _mm_set1_ps(scroll);
            const Derivatives4 a = Sample3x4<Fractal>(z, y, _mm_add_ps(x, sc), f, octaves, octaveScale, multiplier);
            const Derivatives4 b =
                Sample3x4<Fractal>(_mm_add_ps(x, hundred), z, _mm_add_ps(y, sc), f, octaves, octaveScale, multiplier);
            const Derivatives4 c =
                Sample3x4<Fractal>(y, _mm_add_ps(x, hundred), _mm_add_ps(z, sc), f, octaves, octaveScale, multiplier);
            _mm_storeu_ps(curl[0], _mm_sub_ps(c.d0, b.d1));
            _mm_storeu_ps(curl[1], _mm_sub_ps(a.d0, c.d1));
            _mm_storeu_ps(curl[2], _mm_sub_ps(b.d0, a.d1));
            return;
        }
#endif
        for (size_t j = 0; j < 4; ++j)
        {
            const size_t i = k[j];
            const float x = ps.position[0][i] + offX, y = ps.position[1][i] + offY, z = ps.position[2][i] + offZ;
            float A[3] = {z, y, x}, B[3] = {x + 100.0f, z, y}, C[3] = {y, x + 100.0f, z};
            A[Dim - 1] += scroll;
            B[Dim - 1] += scroll;
            C[Dim - 1] += scroll;
            const ParticleNoiseDerivatives a = Sample<Dim, Fractal>(A, f, octaves, octaveScale, multiplier);
            const ParticleNoiseDerivatives b = Sample<Dim, Fractal>(B, f, octaves, octaveScale, multiplier);
            const ParticleNoiseDerivatives c = Sample<Dim, Fractal>(C, f, octaves, octaveScale, multiplier);
            curl[0][j] = c.d0 - b.d1;
            curl[1][j] = a.d0 - c.d1;
            curl[2][j] = b.d0 - a.d1;
        }
    };

    for (size_t i = job.first; i < job.end; ++i)
    {
        const size_t lane = (i - job.first) & 3;
        if (lane == 0)
            curlOf(i);
        const float t = ps.lifetimePercent[i] * 0.01f;
        const uint32_t seed = ps.randomSeed[i];
        float r[3];
        if constexpr (Separate)
            ParticleRandomStream3(seed, kStrengthRandom, r[0], r[1], r[2]);
        else
            r[0] = r[1] = r[2] = ParticleRandom01(seed, kStrengthRandom);
        const float S[3] = {strength[0](t, r[0]), Separate ? strength[1](t, r[1]) : 0.0f,
                            Separate ? strength[2](t, r[2]) : 0.0f};
        float N[3] = {curl[0][lane], curl[1][lane], curl[2][lane]};
        if (remapOn)
            for (int k = 0; k < 3; ++k)
            {
                const float u = std::min(std::max(N[k] * (0.5f * invF) * 0.5f + 0.5f, 0.0f), 1.0f);
                N[k] = remap[k](u, 1.0f) * 2.0f * f;
            }
        for (int k = 0; k < 3; ++k)
            N[k] *= q * (Separate ? S[k] : S[0]);
        const float p = position(t, ParticleRandom01(seed, kPositionAmountRandom));
        for (int k = 0; k < 3; ++k)
            ps.animatedVelocity[k][i] += p * N[k];
        const float dt = job.ages == nullptr ? job.step : job.ages[i - job.agesFirst];
        if (turn)
        {
            const float w = dt * kRotationFactor * rotation(t, ParticleRandom01(seed, kRotationAmountRandom));
            if (turn3D)
            {
                ps.rotation[0][i] += w * N[0];
                ps.rotation[1][i] += w * N[1];
            }
            ps.rotation[2][i] += w * N[2];
        }
        if (sum)
            for (int k = 0; k < 3; ++k)
                ps.noiseSum[k][i] += dt * N[k];
        if (impulse)
            for (int k = 0; k < 3; ++k)
                ps.noiseImpulse[k][i] = N[k];
    }
}

// The split: one job inline, two or more as one group on the job system, waited for here.
template <int Dim, bool Fractal, bool Separate>
void ScheduleNoiseJobs(const NoiseModule& module, ParticleBuffer& ps, const ParticleSystemSettings& settings,
                       size_t first, size_t end, float step, const float* ages)
{
    size_t jobs = 0, length = 0;
    GetParticleNoiseJobSplit(end - first, jobs, length);
    if (jobs == 0)
        return;
    XorShift128 random(settings.randomSeed);
    float offset[3];
    for (float& o : offset)
        o = random.GetFloat();
    NoiseJob stackJobs[kStackJobs];
    JobDescription stackDescriptions[kStackJobs];
    NoiseJob* records = jobs <= kStackJobs
                            ? stackJobs
                            : static_cast<NoiseJob*>(QUARN_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(NoiseJob) * jobs, 16));
    JobDescription* descriptions =
        jobs <= kStackJobs ? stackDescriptions
                           : static_cast<JobDescription*>(QUARN_MALLOC(kMemTempJobAlloc, sizeof(JobDescription) * jobs));
    uint32_t count = 0;
    for (size_t i = 0; i < jobs; ++i)
    {
        const size_t b = first + i * length;
        const size_t e = std::min(end, b + length);
        if (b >= e)
            break;
        NoiseJob& job = records[count];
        job.module = &module;
        job.particles = &ps;
        job.first = b;
        job.end = e;
        for (int k = 0; k < 3; ++k)
            job.offset[k] = offset[k];
        job.step = step;
        job.ages = ages;
        job.agesFirst = first;
        descriptions[count].function = &NoiseKernel<Dim, Fractal, Separate>;
        descriptions[count].userData = &job;
        ++count;
    }
    if (count == 1 || GetJobQueueThreadCount() == 0)
        for (uint32_t i = 0; i < count; ++i)
            NoiseKernel<Dim, Fractal, Separate>(&records[i]);
    else
    {
        JobFence fence;
        ScheduleJobs(fence, descriptions, count);
        SyncFence(fence);
    }
    if (records != stackJobs)
        QUARN_FREE(kMemTempJobAlloc, records);
    if (descriptions != stackDescriptions)
        QUARN_FREE(kMemTempJobAlloc, descriptions);
}

typedef void (*ScheduleFunc)(const NoiseModule&, ParticleBuffer&, const ParticleSystemSettings&, size_t, size_t,
                             float, const float*);

// [dimension - 1][fractal][separate]
const ScheduleFunc kVariants[3][2][2] = {
    {{&ScheduleNoiseJobs<1, false, false>, &ScheduleNoiseJobs<1, false, true>},
     {&ScheduleNoiseJobs<1, true, false>, &ScheduleNoiseJobs<1, true, true>}},
    {{&ScheduleNoiseJobs<2, false, false>, &ScheduleNoiseJobs<2, false, true>},
     {&ScheduleNoiseJobs<2, true, false>, &ScheduleNoiseJobs<2, true, true>}},
    {{&ScheduleNoiseJobs<3, false, false>, &ScheduleNoiseJobs<3, false, true>},
     {&ScheduleNoiseJobs<3, true, false>, &ScheduleNoiseJobs<3, true, true>}},
};
} // namespace particlenoise_detail

void GetParticleNoiseJobSplit(size_t count, size_t& jobs, size_t& length)
{
    const size_t perJob = particlenoise_detail::kParticlesPerJob;
    jobs = (count + perJob - 1) / perJob;
    length = jobs == 0 ? 0 : ((count + jobs - 1) / jobs + 3) & ~size_t(3);
}

const int* GetParticleNoisePermutation()
{
    return particlenoise_detail::g_Tables.perm;
}

ParticleNoiseDerivatives ParticleGradientNoise1D(float c0, float f)
{
    return particlenoise_detail::Noise1(c0, f);
}

ParticleNoiseDerivatives ParticleGradientNoise2D(float c0, float c1, float f)
{
    return particlenoise_detail::Noise2(c0, c1, f);
}

ParticleNoiseDerivatives ParticleGradientNoise3D(float c0, float c1, float c2, float f)
{
    return particlenoise_detail::Noise3(c0, c1, c2, f);
}

ParticleNoiseDerivatives ParticleFractalNoise(int dimensions, float c0, float c1, float c2, float f, int octaves,
                                              float octaveScale, float octaveMultiplier)
{
    namespace d = particlenoise_detail;
    const float c[3] = {c0, c1, c2};
    if (dimensions <= 1)
        return d::Sample<1, true>(c, f, octaves, octaveScale, octaveMultiplier);
    if (dimensions == 2)
        return d::Sample<2, true>(c, f, octaves, octaveScale, octaveMultiplier);
    return d::Sample<3, true>(c, f, octaves, octaveScale, octaveMultiplier);
}

void NoiseModule::Update(const ParticleSystemSettings& settings, ParticleBuffer& ps, size_t first, size_t end,
                         float step, const float* ages, bool regularUpdate, float systemTime)
{
    namespace d = particlenoise_detail;
    if (regularUpdate)
    {
        const float t = settings.lengthInSec > 0.0f ? systemTime / settings.lengthInSec : 0.0f;
        scrollOffset += step * scrollSpeed.Evaluate(t, 1.0f);
    }
    if (quality < 0 || quality > 2)
    {
        WriteLogEntry("Unexpected number of dimensions passed to particle noise", 0, __FILE__, __LINE__, kLogModeError,
                      0);
        return;
    }
    end = std::min(end, ps.GetCount());
    if (first >= end)
        return;
    d::kVariants[quality][octaves >= 2 ? 1 : 0][separateAxes ? 1 : 0](*this, ps, settings, first, end, step, ages);
}

void NoiseModule::ApplySizeAmount(ParticleBuffer& ps, bool sizeWrittenThisStep, size_t first, size_t end) const
{
    namespace d = particlenoise_detail;
    end = std::min(end, ps.GetCount());
    if (sizeAmount.scalar == 0.0f || !ps.usesNoiseImpulse || !ps.usesCurrentSize || first >= end)
        return;
    ParticleCurveLanes amount;
    amount.Prepare(sizeAmount);
    const int body = ParticleCurveBodyOf(sizeAmount);
    const int axes = ps.uses3DSize ? 3 : 1;
    for (size_t i = first; i < end; ++i)
    {
        const float A = ParticleCurveValue(amount, body, ps.lifetimePercent[i] * 0.01f,
                                           ParticleRandom01(ps.randomSeed[i], d::kSizeAmountRandom));
        for (int a = 0; a < axes; ++a)
        {
            const float base = sizeWrittenThisStep ? ps.size[a][i] : ps.startSize[a][i];
            ps.size[a][i] = base * std::max(0.0f, 0.5f * A * ps.noiseImpulse[a][i] + 1.0f);
        }
    }
}
