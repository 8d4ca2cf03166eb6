// Which objects the motion-vector pass draws.
#include <gtest/gtest.h>
#include "engine/graphics/renderloops/MotionVectors.h"

TEST(MotionVectors, ObjectsThatMovedOrMustWriteNoMotion)
{
    Matrix4x4f still;
    still.SetIdentity();
    Matrix4x4f nudged = still;
    nudged.m_Data[12] += 0.000005f; // within 0.00001: not moved
    Matrix4x4f moved = still;
    moved.m_Data[12] += 0.01f;
    EXPECT_FALSE(MotionMatricesDiffer(still, nudged));
    EXPECT_TRUE(MotionMatricesDiffer(still, moved));
    struct Case
    {
        uint32_t mode;
        bool ownPass, lastPosition;
        const Matrix4x4f* previous;
        int32_t expected;
    };
    const Case cases[] = {
        {0, true, true, &moved, 0},    // camera motion only: never drawn
        {1, false, false, &still, 0},  // static object with object motion: not drawn
        {1, false, false, &nudged, 0}, // moved by less than the tolerance
        {1, false, false, &moved, 1},  // moved
        {2, false, false, &still, 2},  // forced to write no motion
        {1, true, false, &still, 1},   // a motion pass of its own
        {1, false, true, &still, 1},   // last position data (skinned)
    };
    for (const Case& c : cases)
        EXPECT_EQ(ObjectMotionDraw(c.mode, c.ownPass, c.lastPosition, still, *c.previous), c.expected)
            << c.mode << " " << c.ownPass << " " << c.lastPosition;
}
