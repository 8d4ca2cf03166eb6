// The masking walk: chains of rect masks and stencil masks nested up to six deep, offset, shrunk,
// disjoint, empty, pushed off the target and given non-finite sizes, with a graphic far larger
// than the target in the innermost. Every pixel of the 64 x 64 target is held to the model: a
// pixel shows the graphic exactly when its centre lies inside every mask's rect (the visible rect
// is the intersection of the chain's rects; a stencil mask of an opaque image is its rect).
#include "tests/engine/ui/images/draw/ImageDrawFixture.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace maskwalk
{
using imagedrawgles_tests::kBackground;

struct Level
{
    bool stencil;
    float x, y, w, h; // centre from the parent's centre, size
};

struct Chain
{
    const char* name;
    std::vector<Level> levels;
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

const std::vector<Chain>& Chains()
{
    static const std::vector<Chain> chains = {
        {"one rect mask", {{false, 0, 0, 40, 40}}},
        {"three rect masks offset", {{false, 0, 0, 40, 40}, {false, 16, 0, 40, 40}, {false, 0, 10, 30, 30}}},
        {"five rect masks shrinking and shifting",
         {{false, 4, 2, 60, 50}, {false, -6, 4, 50, 40}, {false, 5, -5, 44, 36}, {false, -3, 3, 40, 30},
          {false, 2, -2, 36, 26}}},
        {"six rect masks, the inner ones larger than the outer",
         {{false, 0, 0, 30, 30}, {false, 2, 2, 60, 60}, {false, -4, 0, 64, 20}, {false, 0, 0, 100, 100},
          {false, 6, 0, 10, 64}, {false, 0, 0, 64, 64}}},
        {"two disjoint rect masks", {{false, -16, 0, 20, 20}, {false, 30, 0, 20, 20}}},
        {"an empty rect mask inside", {{false, 0, 0, 40, 40}, {false, 0, 0, 0, 10}}},
        {"a rect mask half off the target", {{false, 40, 0, 60, 20}}},
        {"a stencil mask holding a rect mask", {{true, 0, 0, 40, 40}, {false, 10, 10, 40, 40}}},
        {"rect, stencil, stencil, rect",
         {{false, 0, 0, 48, 48}, {true, 8, -8, 40, 40}, {true, -4, 4, 30, 30}, {false, 6, 0, 30, 40}}},
        {"three stencil masks", {{true, -4, 0, 44, 40}, {true, 4, 4, 40, 40}, {true, 0, -6, 36, 20}}},
        // The values a damaged file or a script's 0/0 gives a mask's size: a mask whose rect is
        // not finite shows nothing of what it holds (a rect from minus to plus infinity has no
        // position and width that add up).
        {"a NaN-sized rect mask inside a rect mask", {{false, 0, 0, 40, 40}, {false, 0, 0, kNaN, kNaN}}},
        {"a rect mask NaN wide alone", {{false, 0, 0, kNaN, 20}}},
        {"an infinitely large rect mask inside a rect mask", {{false, 0, 0, 40, 40}, {false, 0, 0, kInf, kInf}}},
    };
    return chains;
}

// The model: the intersection of the levels' screen rects (centre of the target at 32, 32); a
// non-finite extent is an empty rect.
bool Shown(const Chain& c, double px, double py)
{
    double cx = 32, cy = 32;
    for (const Level& l : c.levels)
    {
        cx += l.x;
        cy += l.y;
        if (!std::isfinite(l.w) || !std::isfinite(l.h))
            return false;
        if (!(std::fabs(px - cx) < double(l.w) / 2 && std::fabs(py - cy) < double(l.h) / 2))
            return false;
    }
    return true;
}

class MaskWalk : public imagedrawgles_tests::ImageDraw, public ::testing::WithParamInterface<int>
{
};
} // namespace maskwalk

using maskwalk::MaskWalk;

TEST_P(MaskWalk, EveryPixelShowsTheGraphicExactlyInsideTheIntersectionOfTheChain)
{
    const maskwalk::Chain& c = maskwalk::Chains()[size_t(GetParam())];
    GameObject* parent = root;
    float sx = 0, sy = 0;
    for (const maskwalk::Level& l : c.levels)
    {
        GameObject* go = Place(l.stencil ? "StencilLevel" : "RectLevel", parent, l.x, l.y, l.w, l.h);
        if (l.stencil)
        {
            AddTinted(go, QuarnEngine::Color(1, 1, 1, 1));
            Add<UICore::Mask>(go)->SetDrawMaskGraphic(false);
        }
        else
            Add<UICore::RectMask2D>(go);
        sx += l.x;
        sy += l.y;
        parent = go;
    }
    // Centred on the target whatever the chain's offsets, and far larger than it.
    GameObject* quad = Place("Quad", parent, -sx, -sy, 400, 400);
    AddTinted(quad, QuarnEngine::Color(0, 1, 0, 1));
    root->Activate();
    Render();
    std::vector<uint8_t> pixels(size_t(imagedrawgles_tests::kSize) * imagedrawgles_tests::kSize * 4, 0xCD);
    ASSERT_TRUE(device->CaptureScreenshot(0, 0, imagedrawgles_tests::kSize, imagedrawgles_tests::kSize, pixels.data()));
    int wrong = 0, shown = 0;
    for (int y = 0; y < imagedrawgles_tests::kSize; ++y)
        for (int x = 0; x < imagedrawgles_tests::kSize; ++x)
        {
            const bool in = maskwalk::Shown(c, x + 0.5, y + 0.5);
            shown += in ? 1 : 0;
            const uint8_t* p = &pixels[(size_t(y) * imagedrawgles_tests::kSize + size_t(x)) * 4];
            const std::vector<int> want = in ? std::vector<int>{0, 255, 0, 255} : kBackground;
            bool ok = true;
            for (int i = 0; i < 4; ++i)
                ok = ok && std::abs(int(p[i]) - want[size_t(i)]) <= 2;
            if (!ok && ++wrong <= 5)
            {
                ADD_FAILURE() << c.name << ": pixel (" << x << ", " << y << ") is " << int(p[0]) << " " << int(p[1])
                              << " " << int(p[2]) << " " << int(p[3]) << ", the model " << (in ? "shows" : "hides")
                              << " it";
            }
        }
    EXPECT_EQ(0, wrong) << c.name << " (" << shown << " pixels shown by the model)";
}

INSTANTIATE_TEST_SUITE_P(Chains, MaskWalk, ::testing::Range(0, int(maskwalk::Chains().size())));
