#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "tests/engine/graphics/GraphicsTestSupport.h"

namespace graphicscaps_tests
{
using graphics_tests::GfxTest;

class GraphicsCapsTest : public GfxTest
{
};

TEST_F(GraphicsCapsTest, DefaultsAndClearStrings)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    EXPECT_EQ(&caps, &GetGraphicsCaps());
    EXPECT_EQ(caps.activeTier, 2);
    EXPECT_EQ(caps.maxTexUnits, 8);
    EXPECT_EQ(caps.maxRandomWrite, 0);
    EXPECT_EQ(caps.maxMRTs, 1);
    EXPECT_EQ(caps.featureFlags & kGraphicsCapsComputeFeature, 0);
    EXPECT_FALSE(caps.hasSRGBReadWrite);
    EXPECT_EQ(caps.glLevel, 0);
    for (uint8_t b : caps.gles.data)
        EXPECT_EQ(b, 0);
    for (uint32_t w : caps.formatUsage)
        EXPECT_EQ(w, 0u);
    caps.rendererString = "Renderer";
    caps.vendorString = "Vendor";
    caps.driverLibraryString = "Library";
    ClearGraphicsCapsStrings();
    EXPECT_TRUE(caps.rendererString.empty());
    EXPECT_TRUE(caps.vendorString.empty());
    EXPECT_TRUE(caps.driverLibraryString.empty());
}

struct GPUCase
{
    int32_t renderer;
    int32_t level, major, minor;
    bool linearSupported;
    int32_t colorSpace;
    const char* message; // "" when accepted
};

TEST_F(GraphicsCapsTest, CheckGPUSupportedMessages)
{
    const GPUCase cases[] = {
        {8, 1, 2, 0, true, 0, ""},
        {8, 1, 1, 9, true, 0,
         "OpenGL ES 2.0 is required. Your GPU (Adreno) or OpenGL ES drivers only supports OpenGL 1.9"},
        {11, 2, 3, 0, true, 0, ""},
        {11, 2, 2, 9, true, 0,
         "OpenGL ES 3.0 is required. Your GPU (Adreno) or OpenGL ES drivers only supports OpenGL 2.9"},
        {11, 2, 0, 0, true, 0, "Your GPU (Adreno) or driver doesn't support OpenGL ES 3"},
        {11, 3, 3, 0, true, 0,
         "OpenGL ES 3.1 is required. Your GPU (Adreno) or OpenGL ES drivers only supports OpenGL 3.0"},
        {11, 4, 3, 1, true, 0, ""},
        {17, 5, 3, 1, true, 0, "OpenGL 3.2 is required. Your GPU (Adreno) or OpenGL drivers only supports OpenGL 3.1"},
        {17, 5, 3, 2, true, 0, ""},
        {16, 0, 0, 0, true, 0, ""},
        {16, 0, 0, 0, false, 1, "Your GPU (Adreno) or driver doesn't support linear rendering"},
        {8, 1, 1, 0, false, 1, "Your GPU (Adreno) or driver doesn't support linear rendering"},
        {4, 0, 0, 0, false, 1, ""}, // the null device never fails the linear check
        {16, 0, 0, 0, false, 0, ""},
    };
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.rendererString = "Adreno";
    for (const GPUCase& c : cases)
    {
        caps.glLevel = c.level;
        caps.glMajorVersion = c.major;
        caps.glMinorVersion = c.minor;
        caps.hasSRGBReadWrite = c.linearSupported;
        EXPECT_STREQ(caps.CheckGPUSupportedFor(c.renderer, c.colorSpace).c_str(), c.message)
            << "renderer " << c.renderer << " level " << c.level << " " << c.major << "." << c.minor;
    }
    // Without a device or settings: the null renderer, no colour space.
    caps.hasSRGBReadWrite = false;
    EXPECT_TRUE(caps.CheckGPUSupported().empty());
}

std::vector<int> g_CapsReadyCalls;
void OnCapsReady()
{
    g_CapsReadyCalls.push_back(1);
}
int32_t g_MemoryMB = 0;

TEST_F(GraphicsCapsTest, DeferredFlagsFromMemoryTargetsAndRenderer)
{
    struct Case
    {
        bool feature, targets;
        int32_t memoryMB, mrts, renderer;
        bool metalFlag;
        bool prePass, deferred;
    };
    const Case cases[] = {
        {true, true, 400, 8, 11, false, false, false},  // small memory
        {true, true, 0, 8, 11, false, true, true},      // unknown memory counts as enough
        {true, true, 450, 8, 11, false, true, true},
        {true, true, 2048, 3, 11, false, true, false},  // three targets are not enough
        {false, true, 2048, 8, 11, false, false, false},
        {true, false, 2048, 8, 11, false, false, false},
        {true, true, 2048, 8, 16, false, true, false},  // Metal needs its own flag
        {true, true, 2048, 8, 16, true, true, true},
    };
    GfxPlatformFunctions platform;
    platform.getPhysicalMemoryMB = [] { return g_MemoryMB; };
    SetGfxPlatformFunctions(platform);
    EngineCallbacks::Get()[kGraphicsCapsReadyCallbacks].Register(&OnCapsReady);
    g_CapsReadyCalls.clear();
    GraphicsCaps& caps = GetGraphicsCaps();
    for (const Case& c : cases)
    {
        caps.hasDeferredFeature = c.feature;
        caps.hasDeferredTargets = c.targets;
        caps.hasMetalDeferredSupport = c.metalFlag;
        caps.maxMRTs = c.mrts;
        g_MemoryMB = c.memoryMB;
        caps.SharedCapsPostInit(c.renderer);
        EXPECT_EQ(caps.hasPrePassRenderLoop, c.prePass) << c.memoryMB << " " << c.renderer;
        EXPECT_EQ(caps.hasDeferredRenderLoop, c.deferred) << c.memoryMB << " " << c.renderer;
    }
    EXPECT_EQ(g_CapsReadyCalls.size(), sizeof(cases) / sizeof(cases[0]));
    EngineCallbacks::Get()[kGraphicsCapsReadyCallbacks].Unregister(&OnCapsReady);
}

TEST_F(GraphicsCapsTest, FormatSupportFollowsTheFallbackChain)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    // RGB8 sRGB (3) falls back to RGBA8 sRGB (4); only the latter is usable.
    caps.formatUsage[4] = 0x2 | 0x4 | (1u << 5);
    EXPECT_FALSE(caps.IsFormatSupported(3, 0));
    EXPECT_TRUE(caps.IsFormatSupported(3, 1));
    EXPECT_FALSE(caps.IsFormatSupported(3, 2));
    EXPECT_TRUE(caps.IsFormatSupported(4, 2));
    EXPECT_EQ(caps.GetCompatibleFormat(3, 0x2), 4u);
    EXPECT_EQ(caps.FindFormatWithUsage(4, 0x2), 4u);
    EXPECT_EQ(caps.GetCompatibleFormat(3, 0x100), 0u);
    EXPECT_TRUE(caps.IsFormatSupportedSecondUsage(3, 1));
    EXPECT_FALSE(caps.IsFormatSupportedSecondUsage(3, 0));
    // Usage 2 is capability bit 5.
    EXPECT_TRUE(caps.IsFormatSupportedForUsage(3, 2, 1));
    EXPECT_FALSE(caps.IsFormatSupportedForUsage(3, 2, 0));
    EXPECT_FALSE(caps.IsFormatSupportedForUsage(3, 1, 1));
    EXPECT_FALSE(caps.IsFormatSupportedForUsage(4, 4, 1)); // no usage 4
    // Chains ending in 0 and ids outside the table.
    EXPECT_EQ(caps.GetCompatibleFormat(40, 0x2), 0u);
    EXPECT_FALSE(caps.IsFormatSupported(500, 1));
    EXPECT_EQ(caps.GetFormatCapabilities(142), 0u);

    caps.formatUsage[8] = kFormatUsageSample | kFormatUsageRender;
    EXPECT_TRUE(IsFormatSampleable(8, 0));
    EXPECT_TRUE(IsFormatRenderable(8, 0, 0));
    EXPECT_FALSE(IsFormatRandomWritable(8, 0));
    EXPECT_FALSE(IsFormatSampleable(200, 0));
}
} // namespace graphicscaps_tests
