// Per-camera LOD selection on hand-made manager entries: the distance metric, distance-band,
// percentage and animated fading, fading to and from culled, and the renderer fade values.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/graphics/lod/LODGroupManager.h"

namespace lodselectiontests
{
// The group of the selection cases: world size 2, heights 0.6, 0.3 and 0.1.
LODGroupEntry ThreeLevels(uint32_t code0 = 0, uint32_t code1 = 0, uint32_t code2 = 0)
{
    LODGroupEntry e;
    e.worldSize = 2.0f;
    e.lodCount = 3;
    const float heights[3] = {0.6f, 0.3f, 0.1f};
    for (int j = 0; j < 3; ++j)
        e.switchDistances[j] = e.worldSize / heights[j];
    e.largestDistance = e.switchDistances[2];
    e.fadeCodes[0] = code0;
    e.fadeCodes[1] = code1;
    e.fadeCodes[2] = code2;
    return e;
}

// k = 2 tan(fov / 2) / bias for fov 60 and bias 1.
float K()
{
    const float angle = 60.0f / 360.0f * 2.0f * 3.1415927f * 0.5f;
    return 2.0f * float(std::tan(double(angle)));
}

struct SelectionCase
{
    const char* name;
    float distance;
    int32_t startLOD;
    uint8_t previousMask;
    float previousFade;
    uint32_t lastCode;
    float step;
    uint8_t mask;
    float fade;
};

TEST(LODSelection, DistanceValueAndLevelChoiceTable)
{
    EXPECT_NEAR(K(), 1.1547f, 1e-4f);
    const SelectionCase cases[] = {
        {"far level", 10.0f, 0, 0, 0.0f, 0, 0.1f, 0b100, 0.0f},
        {"search starts at the maximum level", 2.0f, 1, 0, 0.0f, 0, 0.1f, 0b010, 0.0f},
        {"nearest level", 2.0f, 0, 0, 0.0f, 0, 0.1f, 0b001, 0.0f},
        {"beyond the last distance, no animation", 30.0f, 0, 0b100, 0.0f, 0, 0.1f, 0, 0.0f},
        {"start fading to culled", 30.0f, 0, 0b100, 0.0f, kLODFadeAnimatedBothTag, 0.1f, 0b1100, 1.0f},
        {"fading to culled goes on", 30.0f, 0, 0b1100, 0.5f, kLODFadeAnimatedBothTag, 0.1f, 0b1100, 0.4f},
        {"fading to culled ends", 30.0f, 0, 0b1100, 0.05f, kLODFadeAnimatedBothTag, 0.1f, 0b1000, 0.0f},
        {"paused: culled at once", 30.0f, 0, 0b100, 0.0f, kLODFadeAnimatedBothTag, 0.0f, 0b1000, 0.0f},
        {"from another level: culled at once", 30.0f, 0, 0b001, 0.0f, kLODFadeAnimatedBothTag, 0.1f, 0b1000, 0.0f},
        {"back from culled fades in", 10.0f, 0, 0b1000, 0.0f, kLODFadeAnimatedBothTag, 0.1f, 0b1100, 0.0f},
        {"fading in goes on", 10.0f, 0, 0b1100, 0.5f, kLODFadeAnimatedBothTag, 0.1f, 0b1100, 0.6f},
        {"start beyond the levels", 1.0f, 3, 0b001, 0.0f, 0, 0.1f, 0, 0.0f},
    };
    for (const SelectionCase& c : cases)
    {
        const LODGroupEntry entry = ThreeLevels(0, 0, c.lastCode);
        uint8_t mask = c.previousMask;
        float fade = c.previousFade;
        CalculateLODMaskAndFade(entry, c.startLOD, 1u << c.startLOD, mask, fade, K() * c.distance, c.step);
        EXPECT_EQ(int(mask), int(c.mask)) << c.name;
        EXPECT_NEAR(fade, c.fade, 1e-5f) << c.name;
    }
}

TEST(LODSelection, FadingToCulledTakesTheCrossFadeDuration)
{
    // 0.5 seconds of 1/8 s steps at duration 0.5 (a quarter each) fade out completely.
    const LODGroupEntry entry = ThreeLevels(0, 0, kLODFadeAnimatedBothTag);
    uint8_t mask = 0b100;
    float fade = 0.0f;
    const float step = 0.125f / 0.5f;
    CalculateLODMaskAndFade(entry, 0, 1, mask, fade, K() * 30.0f, step);
    EXPECT_EQ(mask, 0b1100);
    int passes = 0;
    while (mask == 0b1100 && passes < 100)
    {
        CalculateLODMaskAndFade(entry, 0, 1, mask, fade, K() * 30.0f, step);
        ++passes;
    }
    EXPECT_EQ(mask, 0b1000);
    EXPECT_EQ(passes, 4);
}

TEST(LODSelection, AnimatedCrossFadesBetweenNeighbours)
{
    const LODGroupEntry entry = ThreeLevels(kLODFadeAnimatedTag, kLODFadeAnimatedBothTag, kLODFadeAnimatedBothTag);
    const float nearC = K() * 2.0f, middleC = K() * 4.0f;
    uint8_t mask = 0b001;
    float fade = 0.0f;
    // Towards the less detailed level: weight 1 for the old level, falling.
    CalculateLODMaskAndFade(entry, 0, 1, mask, fade, middleC, 0.25f);
    EXPECT_EQ(mask, 0b011);
    EXPECT_EQ(fade, 1.0f);
    CalculateLODMaskAndFade(entry, 0, 1, mask, fade, middleC, 0.25f);
    CalculateLODMaskAndFade(entry, 0, 1, mask, fade, middleC, 0.25f);
    EXPECT_EQ(fade, 0.5f);
    // Back towards the more detailed one before the end: rising from where it is, then done.
    CalculateLODMaskAndFade(entry, 0, 1, mask, fade, nearC, 0.25f);
    EXPECT_EQ(mask, 0b011);
    EXPECT_EQ(fade, 0.75f);
    CalculateLODMaskAndFade(entry, 0, 1, mask, fade, nearC, 0.25f);
    EXPECT_EQ(mask, 0b001);
    EXPECT_EQ(fade, 0.0f);
    // From the less detailed level: weight 0 for the new level, rising.
    mask = 0b010;
    CalculateLODMaskAndFade(entry, 0, 1, mask, fade, nearC, 0.25f);
    EXPECT_EQ(mask, 0b011);
    EXPECT_EQ(fade, 0.0f);
    CalculateLODMaskAndFade(entry, 0, 1, mask, fade, nearC, 0.25f);
    EXPECT_EQ(fade, 0.25f);
    // A zero step (paused) snaps to the target level.
    CalculateLODMaskAndFade(entry, 0, 1, mask, fade, middleC, 0.0f);
    EXPECT_EQ(mask, 0b010);
    EXPECT_EQ(fade, 0.0f);
    // LOD 7 never starts a cross-fade towards a next level.
    uint8_t m7 = 0x40;
    float f7 = 0.0f;
    EXPECT_FALSE(AdvanceLODCrossFade(kLODFadeAnimatedTag, 0x80, m7, f7, 0.1f));
}

TEST(LODSelection, DistanceBandsAndPercentages)
{
    // Band of width 1 before LOD 0's switch distance (3.333).
    LODGroupEntry band = ThreeLevels(LODFadeBits(1.0f));
    uint8_t mask = 0;
    float fade = 0.0f;
    CalculateLODMaskAndFade(band, 0, 1, mask, fade, 3.0f, 0.1f);
    EXPECT_EQ(mask, 0b011);
    EXPECT_NEAR(fade, (10.0f / 3.0f - 3.0f) / 1.0f, 1e-5f);
    CalculateLODMaskAndFade(band, 0, 1, mask, fade, 2.0f, 0.1f);
    EXPECT_EQ(mask, 0b001);
    EXPECT_EQ(fade, 0.0f);

    // Percentage: the position within the level's range, from the world size for LOD 0.
    LODGroupEntry percent = ThreeLevels(kLODFadePercentageTag, kLODFadePercentageTag);
    CalculateLODMaskAndFade(percent, 0, 1, mask, fade, 2.0f + (10.0f / 3.0f - 2.0f) * 0.25f, 0.1f);
    EXPECT_EQ(mask, 0b001);
    EXPECT_NEAR(fade, 0.25f, 1e-5f);
    CalculateLODMaskAndFade(percent, 0, 1, mask, fade, 5.0f, 0.1f);
    EXPECT_EQ(mask, 0b010);
    EXPECT_NEAR(fade, (5.0f - 10.0f / 3.0f) / (20.0f / 3.0f - 10.0f / 3.0f), 1e-5f);
    // Two levels of one height leave no range: 0, not a division by zero.
    percent.switchDistances[1] = percent.switchDistances[0];
    CalculateLODMaskAndFade(percent, 1, 2, mask, fade, 3.0f, 0.1f);
    EXPECT_EQ(fade, 0.0f);
}

TEST(LODSelection, RendererFadeTable)
{
    struct Case
    {
        uint8_t renderer, camera;
        float fade, expected;
    };
    const Case cases[] = {
        {0b001, 0b011, 0.3f, 0.3f},    {0b010, 0b011, 0.3f, 0.7f},     {0b011, 0b011, 0.3f, 0.0f},
        {0b001, 0b011, 0.5f, 0.499f},  {0b010, 0b011, 0.5f, 0.501f},   {0b001, 0b011, 0.0f, 0.001f},
        {0b010, 0b011, 0.0f, 0.999f},  {0b010, 0b010, 0.25f, -0.25f},  {0b001, 0b010, 0.0f, 0.0f},
        {0b001, 0b111, 0.3f, 0.0f},    {0b001, 0, 0.3f, 0.0f},         {0b001, 0b011, 0.8f, 0.8f},
        {0b100, 0b1100, 0.6f, 0.6f},   {0b001, 0b011, 1.5f, 0.999f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(CalculateLODFade(c.renderer, c.camera, c.fade), c.expected, 1e-6f)
            << int(c.renderer) << " " << int(c.camera) << " " << c.fade;
}
} // namespace lodselectiontests
