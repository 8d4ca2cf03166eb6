// The UI particle graphic's per-particle arithmetic: texture-sheet frame indices and their uvs
// (rows counted from the top), and the stretched billboard's turn along the velocity.
#include <gtest/gtest.h>
#include "game/ui/UIParticle.h"

using VelmoraGame::UIParticle;

TEST(UIParticleMath, SheetFramesCountRowsFromTheTop)
{
    struct Case
    {
        int32_t type, nx, ny;
        float frame;
        int32_t row, index;
        float left, bottom;
    } cases[] = {
        {0, 4, 2, 0.6f, 0, 4, 0.0f, 0.0f},    // whole sheet: 8 x 0.6 = 4.8, the second row's first tile
        {0, 4, 2, 0.0f, 0, 0, 0.0f, 0.5f},    // the first tile is the top-left one
        {0, 4, 2, 1.0f, 0, 7, 0.75f, 0.0f},   // the end clamps to the last tile
        {0, 4, 2, -3.0f, 0, 0, 0.0f, 0.5f},   // below the start clamps to the first
        {1, 4, 2, 0.5f, 1, 6, 0.5f, 0.0f},    // single row: column 2 of row 1
        {1, 4, 2, 2.0f, 0, 3, 0.75f, 0.5f},   // the column clamps within the row
        {2, 4, 2, 0.5f, 1, 0, 0.0f, 0.5f},    // any other type is frame 0
    };
    for (const Case& c : cases)
    {
        const int32_t index = UIParticle::SheetFrameIndex(c.type, c.nx, c.ny, c.frame, c.row);
        EXPECT_EQ(c.index, index) << "type " << c.type << " frame " << c.frame;
        QuarnEngine::Vector2 uv[4];
        UIParticle::SheetFrameUVs(index, c.nx, c.ny, uv);
        EXPECT_FLOAT_EQ(c.left, uv[0].x) << "index " << index;
        EXPECT_FLOAT_EQ(c.bottom, uv[0].y) << "index " << index;
        EXPECT_FLOAT_EQ(c.bottom + 0.5f, uv[1].y);
        EXPECT_FLOAT_EQ(c.left + 0.25f, uv[2].x);
        EXPECT_FLOAT_EQ(c.bottom, uv[3].y);
    }
}

TEST(UIParticleMath, StretchedBillboardsTurnAlongTheVelocity)
{
    EXPECT_NEAR(180.0f, std::abs(UIParticle::StretchAngle(QuarnEngine::Vector3{0, -3, 0})), 1e-3f) << "straight down";
    EXPECT_NEAR(-90.0f, UIParticle::StretchAngle(QuarnEngine::Vector3{2, 0, 0}), 1e-3f) << "right";
    EXPECT_NEAR(90.0f, UIParticle::StretchAngle(QuarnEngine::Vector3{-2, 0, 0}), 1e-3f) << "left";
    EXPECT_NEAR(0.0f, UIParticle::StretchAngle(QuarnEngine::Vector3{0, 5, 0}), 1e-3f) << "up";
}
