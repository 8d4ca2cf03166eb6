#pragma once
// The box of the live particles' positions in four running lanes per axis: whole groups of four
// from particle 0, folded, then the last particles one by one. The bounds walk and the one-pass
// step share it, so a box taken while the step moves the particles is the walk's to the bit.
#include <cstddef>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

// Always inlined: the step's loop holds the lanes in registers only when these are not calls.
#if defined(__GNUC__) || defined(__clang__)
#define PARTICLE_BOX_INLINE inline __attribute__((always_inline))
#else
#define PARTICLE_BOX_INLINE inline
#endif

struct ParticleBoxLanes
{
#if defined(__SSE2__)
    // minps(x, m) is x < m ? x : m, so minps(b, a) is std::min(a, b) to the bit (NaN and signed
    // zeros included), and the folds keep the scalar order.
    __m128 loX, hiX, loY, hiY, loZ, hiZ;
    PARTICLE_BOX_INLINE ParticleBoxLanes(const float lo[3], const float hi[3])
        : loX(_mm_set1_ps(lo[0])), hiX(_mm_set1_ps(hi[0])), loY(_mm_set1_ps(lo[1])), hiY(_mm_set1_ps(hi[1])),
          loZ(_mm_set1_ps(lo[2])), hiZ(_mm_set1_ps(hi[2]))
    {
    }
    PARTICLE_BOX_INLINE void Group(const float* px, const float* py, const float* pz)
    {
        const __m128 x = _mm_loadu_ps(px), y = _mm_loadu_ps(py), z = _mm_loadu_ps(pz);
        loX = _mm_min_ps(x, loX), hiX = _mm_max_ps(x, hiX);
        loY = _mm_min_ps(y, loY), hiY = _mm_max_ps(y, hiY);
        loZ = _mm_min_ps(z, loZ), hiZ = _mm_max_ps(z, hiZ);
    }
    // min(min(l0, l1), min(l2, l3)) into lane 0; after it only One and Result.
    PARTICLE_BOX_INLINE void Fold()
    {
        loX = FoldMin(loX), hiX = FoldMax(hiX);
        loY = FoldMin(loY), hiY = FoldMax(hiY);
        loZ = FoldMin(loZ), hiZ = FoldMax(hiZ);
    }
    PARTICLE_BOX_INLINE void One(const float* px, const float* py, const float* pz)
    {
        const __m128 x = _mm_load_ss(px), y = _mm_load_ss(py), z = _mm_load_ss(pz);
        loX = _mm_min_ss(x, loX), hiX = _mm_max_ss(x, hiX);
        loY = _mm_min_ss(y, loY), hiY = _mm_max_ss(y, hiY);
        loZ = _mm_min_ss(z, loZ), hiZ = _mm_max_ss(z, hiZ);
    }
    PARTICLE_BOX_INLINE void Result(float lo[3], float hi[3]) const
    {
        lo[0] = _mm_cvtss_f32(loX), lo[1] = _mm_cvtss_f32(loY), lo[2] = _mm_cvtss_f32(loZ);
        hi[0] = _mm_cvtss_f32(hiX), hi[1] = _mm_cvtss_f32(hiY), hi[2] = _mm_cvtss_f32(hiZ);
    }

private:
    static PARTICLE_BOX_INLINE __m128 FoldMin(__m128 v)
    {
        const __m128 pairs = _mm_min_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)), v);
        return _mm_min_ss(_mm_movehl_ps(pairs, pairs), pairs);
    }
    static PARTICLE_BOX_INLINE __m128 FoldMax(__m128 v)
    {
        const __m128 pairs = _mm_max_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)), v);
        return _mm_max_ss(_mm_movehl_ps(pairs, pairs), pairs);
    }
#else
    float lanesLo[3][4], lanesHi[3][4];
    float foldLo[3], foldHi[3];
    PARTICLE_BOX_INLINE ParticleBoxLanes(const float lo[3], const float hi[3])
    {
        for (int a = 0; a < 3; ++a)
            for (int j = 0; j < 4; ++j)
                lanesLo[a][j] = lo[a], lanesHi[a][j] = hi[a];
    }
    PARTICLE_BOX_INLINE void Group(const float* px, const float* py, const float* pz)
    {
        const float* p[3] = {px, py, pz};
        for (int a = 0; a < 3; ++a)
            for (int j = 0; j < 4; ++j)
            {
                lanesLo[a][j] = p[a][j] < lanesLo[a][j] ? p[a][j] : lanesLo[a][j];
                lanesHi[a][j] = p[a][j] > lanesHi[a][j] ? p[a][j] : lanesHi[a][j];
            }
    }
    PARTICLE_BOX_INLINE void Fold()
    {
        const auto mn = [](float a, float b) { return b < a ? b : a; };
        const auto mx = [](float a, float b) { return a < b ? b : a; };
        for (int a = 0; a < 3; ++a)
        {
            foldLo[a] = mn(mn(lanesLo[a][0], lanesLo[a][1]), mn(lanesLo[a][2], lanesLo[a][3]));
            foldHi[a] = mx(mx(lanesHi[a][0], lanesHi[a][1]), mx(lanesHi[a][2], lanesHi[a][3]));
        }
    }
    PARTICLE_BOX_INLINE void One(const float* px, const float* py, const float* pz)
    {
        const float* p[3] = {px, py, pz};
        for (int a = 0; a < 3; ++a)
        {
            foldLo[a] = *p[a] < foldLo[a] ? *p[a] : foldLo[a];
            foldHi[a] = foldHi[a] < *p[a] ? *p[a] : foldHi[a];
        }
    }
    PARTICLE_BOX_INLINE void Result(float lo[3], float hi[3]) const
    {
        for (int a = 0; a < 3; ++a)
            lo[a] = foldLo[a], hi[a] = foldHi[a];
    }
#endif
};
