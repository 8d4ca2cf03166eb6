#include <gtest/gtest.h>

namespace estimatesettings
{
float LowSettingRsqrtOfOne();
float InnerSettingRsqrtOfOne();
float RunTimeLowRsqrtOfOne();

// Objects built with different estimate settings linked into one program: each keeps its own
// estimate, exact * (1 + k * 2^-13), not whichever inline definition the linker kept; and the
// setting chosen at run time gives what its compile-time form gives.
TEST(SimdEstimateSettings, ObjectsOfTwoSettingsInOneProgramKeepTheirOwnEstimates)
{
    EXPECT_EQ(LowSettingRsqrtOfOne(), 1.0f - 3.0f / 8192.0f);
    EXPECT_EQ(InnerSettingRsqrtOfOne(), 1.0f - 2.0f / 8192.0f);
    EXPECT_EQ(RunTimeLowRsqrtOfOne(), LowSettingRsqrtOfOne());
}
} // namespace estimatesettings
