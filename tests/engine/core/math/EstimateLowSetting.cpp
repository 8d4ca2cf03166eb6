// Built with every estimate at the low end of its bound, beside a file built at the inner point
// (EstimateInnerSetting.cpp): the two settings' inline functions must stay apart in one program.
// Its own setting whatever the tree's (a whole-tree QUARN_ESTIMATE_BOUND build defines one too).
#undef QUARN_ESTIMATE_BOUND
#define QUARN_ESTIMATE_BOUND -3
#include "engine/core/math/SimdEstimate.h"

namespace estimatesettings
{
float LowSettingRsqrtOfOne()
{
    // Through the out-of-line definition, as a call the compiler does not inline takes it.
    __m128 (*volatile estimate)(__m128) = &quarn::simd::RsqrtEstimate;
    return _mm_cvtss_f32(estimate(_mm_set1_ps(1.0f)));
}
} // namespace estimatesettings
