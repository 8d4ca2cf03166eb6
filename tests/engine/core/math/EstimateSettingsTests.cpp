#include <gtest/gtest.h>

namespace estimatesettings
{
float LowSettingRsqrtOfOne();
float InnerSettingRsqrtOfOne();

// Objects built with different estimate settings linked into one program (the estimate variants
// link such copies): each keeps its own estimate, exact * (1 + k * 2^-13), not whichever inline
// definition the linker kept.
TEST(SimdEstimateSettings, ObjectsOfTwoSettingsInOneProgramKeepTheirOwnEstimates)
{
    EXPECT_EQ(LowSettingRsqrtOfOne(), 1.0f - 3.0f / 8192.0f);
    EXPECT_EQ(InnerSettingRsqrtOfOne(), 1.0f - 2.0f / 8192.0f);
}
} // namespace estimatesettings
