// Built with every estimate at the inner point of its bound (see EstimateLowSetting.cpp).
// Its own setting whatever the tree's (a whole-tree QUARN_ESTIMATE_BOUND build defines one too).
#undef QUARN_ESTIMATE_BOUND
#define QUARN_ESTIMATE_BOUND -2
#include "engine/core/math/SimdEstimate.h"

namespace estimatesettings
{
float InnerSettingRsqrtOfOne()
{
    __m128 (*volatile estimate)(__m128) = &quarn::simd::RsqrtEstimate;
    return _mm_cvtss_f32(estimate(_mm_set1_ps(1.0f)));
}
} // namespace estimatesettings
