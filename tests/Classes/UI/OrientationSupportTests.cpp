#include "Classes/UI/OrientationSupport.h"
#include "engine/core/log/Log.h"
#include "platform/pal/FeatureVersion.h"
#include "platform/pal/View.h"
#include "platform/pal/testing/RecordingAssertionHandler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace orientation_tests
{
std::string g_Console;

bool CaptureConsole(int, const char* format, va_list args)
{
    char line[256];
    std::vsnprintf(line, sizeof(line), format, args);
    g_Console += line;
    return true;
}

TEST(OrientationSupport, ConversionsKeepZeroToFourAndMapEverythingElseToPortrait)
{
    const int64_t cases[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 1}, {-1, 1}, {1000, 1}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(ConvertToQuarnOrientation(c[0]), c[1]) << c[0];
        EXPECT_EQ(ConvertToIosOrientation(static_cast<int32_t>(c[0])), c[1]) << c[0];
    }
}

TEST(OrientationSupport, ControllerOrientationIsTheInterfaceOrientationConverted)
{
    pal::ViewController controller;
    pal::SetStatusBarOrientation(4);
    EXPECT_EQ(ViewControllerOrientation(&controller), 4);
    pal::SetStatusBarOrientation(7);
    EXPECT_EQ(ViewControllerOrientation(&controller), 1);
    EXPECT_EQ(ViewControllerOrientation(nullptr), 0);
    pal::SetStatusBarOrientation(0);
}

TEST(OrientationSupport, TransformsAreTheRotationsOfEachOrientation)
{
    struct Case
    {
        int32_t orientation;
        double a, b;
    };
    const Case cases[] = {{1, 1, 0}, {2, -1, 0}, {3, 0, 1}, {4, 0, -1}, {0, 1, 0}, {9, 1, 0}};
    for (const Case& c : cases)
    {
        pal::AffineTransform t = TransformForOrientation(c.orientation);
        EXPECT_NEAR(t.a, c.a, 1e-12) << c.orientation;
        EXPECT_NEAR(t.b, c.b, 1e-12) << c.orientation;
        EXPECT_NEAR(t.c, -c.b, 1e-12) << c.orientation;
        EXPECT_NEAR(t.d, c.a, 1e-12) << c.orientation;
    }
    // From landscape (3) to portrait upside down (2) is one more quarter turn.
    pal::AffineTransform between = TransformBetweenOrientations(3, 2);
    EXPECT_NEAR(between.a, 0.0, 1e-12);
    EXPECT_NEAR(between.b, 1.0, 1e-12);
}

TEST(OrientationSupport, OrientationAfterEachRotationFollowsTheTables)
{
    const pal::AffineTransform quarter = TransformForOrientation(3);
    const pal::AffineTransform half = TransformForOrientation(2);
    const pal::AffineTransform otherQuarter = TransformForOrientation(4);
    const int32_t afterQuarter[] = {3, 4, 2, 1};
    const int32_t afterHalf[] = {2, 1, 4, 3};
    const int32_t afterOther[] = {4, 3, 1, 2};
    for (int32_t o = 1; o <= 4; ++o)
    {
        EXPECT_EQ(OrientationAfterTransform(o, pal::AffineTransform::Identity()), o);
        EXPECT_EQ(OrientationAfterTransform(o, quarter), afterQuarter[o - 1]) << o;
        EXPECT_EQ(OrientationAfterTransform(o, half), afterHalf[o - 1]) << o;
        EXPECT_EQ(OrientationAfterTransform(o, otherQuarter), afterOther[o - 1]) << o;
        // Every orientation's transform between any two lands on the target.
        for (int32_t to = 1; to <= 4; ++to)
            EXPECT_EQ(OrientationAfterTransform(o, TransformBetweenOrientations(o, to)), to) << o << "->" << to;
    }
    // A half turn with b a hair below zero reads as -180, the same table.
    pal::AffineTransform minusHalf = half;
    minusHalf.b = -1e-9;
    EXPECT_EQ(OrientationAfterTransform(3, minusHalf), 4);
    // A zero transform (no coordinator) is angle 0.
    pal::AffineTransform zero;
    zero.a = zero.d = 0.0;
    EXPECT_EQ(OrientationAfterTransform(2, zero), 2);
}

TEST(OrientationSupport, UnhandledOrientationIsPrintedAndOddAnglesAreAssertionsThatKeepTheOrientation)
{
    g_Console.clear();
    SetConsoleHook(&CaptureConsole);
    pal::RecordingAssertionHandler assertions;
    EXPECT_EQ(OrientationAfterTransform(5, TransformForOrientation(4)), 5);
    EXPECT_EQ(OrientationAfterTransform(0, TransformForOrientation(2)), 0);
    EXPECT_EQ(OrientationAfterTransform(1, pal::AffineTransform::MakeRotation(0.5)), 1);
    SetConsoleHook(nullptr);
    EXPECT_NE(g_Console.find("rotation unhandled: -90\n"), std::string::npos) << g_Console;
    EXPECT_TRUE(g_Console.find("rotation unhandled: 180\n") != std::string::npos ||
                g_Console.find("rotation unhandled: -180\n") != std::string::npos)
        << g_Console;
    auto failures = assertions.Failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].file, "Classes/UI/OrientationSupport");
    EXPECT_EQ(failures[0].description,
              "rotDeg == 0 || rotDeg == 90 || rotDeg == -90 || rotDeg == 180 || rotDeg == -180");
}

TEST(OrientationSupport, OrientViewSwapsBoundsForAQuarterTurnAndIsStableWhenRepeated)
{
    pal::SetStatusBarOrientation(1);
    pal::ViewController controller;
    pal::View view(pal::MakeRect(0, 0, 320, 480));
    OrientView(&controller, &view, 3);
    EXPECT_NEAR(view.Bounds().size.width, 480.0, 1e-9);
    EXPECT_NEAR(view.Bounds().size.height, 320.0, 1e-9);
    EXPECT_EQ(OrientationAfterTransform(1, view.Transform()), 3);
    OrientView(&controller, &view, 3);
    EXPECT_NEAR(view.Bounds().size.width, 480.0, 1e-9);
    EXPECT_NEAR(view.Bounds().size.height, 320.0, 1e-9);
    // Back to the controller's own orientation: identity, and the original shape.
    OrientView(&controller, &view, 1);
    EXPECT_NEAR(view.Transform().a, 1.0, 1e-12);
    EXPECT_NEAR(view.Bounds().size.width, 320.0, 1e-9);
    EXPECT_NEAR(view.Bounds().size.height, 480.0, 1e-9);
    OrientView(&controller, nullptr, 3); // no view: nothing
    pal::SetStatusBarOrientation(0);
}

TEST(OrientationSupport, OrientViewBeforeVersionEightUsesTheOrientationsOwnTransform)
{
    pal::SetFeatureVersion("7.1");
    pal::SetStatusBarOrientation(3);
    pal::ViewController controller;
    pal::View view(pal::MakeRect(0, 0, 100, 50));
    OrientView(&controller, &view, 3);
    // Between 3 and 3 would be the identity; the old rule turns it a quarter.
    EXPECT_NEAR(view.Transform().b, 1.0, 1e-12);
    EXPECT_NEAR(view.Bounds().size.width, 50.0, 1e-9);
    pal::SetFeatureVersion(nullptr);
    pal::SetStatusBarOrientation(0);
}
} // namespace orientation_tests
