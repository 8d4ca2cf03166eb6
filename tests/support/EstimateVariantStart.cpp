// Linked into every estimate variant program (cmake/Quarn.cmake, quarn_estimate_variants): the
// run's estimate setting is read as the program starts, so a run that names none stops before any
// test, not at the first one that reaches an estimate (a filter leaving those out would pass).
#include "engine/core/math/SimdEstimate.h"

#if !defined(QUARN_ESTIMATE_RUN_TIME)
#error "for the estimate variants only, which build with QUARN_ESTIMATE_RUN_TIME"
#endif

namespace
{
[[maybe_unused]] const bool estimateVariantSettingRead = (quarn::simd::EstimateRunSetting(), true);
} // namespace
