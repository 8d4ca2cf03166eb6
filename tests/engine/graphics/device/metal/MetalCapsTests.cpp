#include "engine/graphics/device/metal/MetalCaps.h"
#include "tests/engine/graphics/device/metal/MetalTestSupport.h"

#include <cstdarg>
#include <cstdio>
#include "engine/core/log/Log.h"

namespace metal_caps_tests
{
std::string& ConsoleText()
{
    static std::string text;
    return text;
}
bool CaptureConsole(int, const char* format, va_list args)
{
    char line[512];
    std::vsnprintf(line, sizeof(line), format, args);
    ConsoleText() += line;
    return false;
}

class MetalCapsTest : public metal_tests::MetalTest
{
protected:
    GraphicsCaps& InitWith(const mtl::DeviceProfile& profile, int32_t osVersion = 100000)
    {
        MakePlatform(profile);
        m_Platform.osVersion = osVersion;
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.ResetToDefaults();
        InitMetalCaps(caps, m_Platform.device);
        return caps;
    }
};

TEST_F(MetalCapsTest, FamilyRulesAcrossProfiles)
{
    struct Case
    {
        const char* name;
        uint64_t sets;
        int maxMRTs;
        bool astc, bit21, storeResolve, depthResolve, resetFlags;
    };
    const Case cases[] = {
        {"no family", 0, 4, false, false, false, false, true},
        {"family 2", metal_tests::kFamily2, 8, true, true, false, false, true},
        {"family 3 v1", metal_tests::kFamily2 | metal_tests::kFamily3, 8, true, true, false, true, false},
        {"family 3 v2", metal_tests::kFamily2 | metal_tests::kFamily3 | metal_tests::kFamily3v2, 8, true, true, true,
         true, false},
    };
    for (const Case& c : cases)
    {
        mtl::DeviceProfile p;
        p.featureSets = c.sets;
        GraphicsCaps& caps = InitWith(p);
        const MetalCapsData& m = GetMetalCapsData(caps);
        EXPECT_EQ(c.maxMRTs, caps.maxMRTs) << c.name;
        EXPECT_EQ(c.astc, caps.supportsTextureFormat[48]) << c.name;
        EXPECT_EQ(c.astc, caps.supportsTextureFormat[59]) << c.name;
        EXPECT_EQ(c.bit21, (caps.shaderCaps & 0x200000u) != 0) << c.name;
        EXPECT_EQ(0xcff7u, caps.shaderCaps & ~0x200000u) << c.name;
        EXPECT_EQ(c.storeResolve, m.hasStoreAndMultisampleResolve != 0) << c.name;
        EXPECT_EQ(c.depthResolve, m.hasDepthResolve != 0) << c.name;
        EXPECT_EQ(c.depthResolve, m.hasIndirectDraw != 0) << c.name;
        EXPECT_EQ(c.resetFlags, m.resetMSAASurfaceFlagsOnSwitch != 0) << c.name;
        EXPECT_EQ(c.sets & metal_tests::kFamily2 ? 1 : 0, m.metalIsGPUFamily2) << c.name;
    }
}

TEST_F(MetalCapsTest, FixedFieldsFormatsAndMessage)
{
    mtl::DeviceProfile p;
    p.name = "Stand-in A9";
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.supportsTextureFormat[23] = true; // not written by the routine: kept
    MakePlatform(p);
    ConsoleText().clear();
    SetConsoleHook(&CaptureConsole);
    InitMetalCaps(caps, m_Platform.device);
    SetConsoleHook(nullptr);
    EXPECT_EQ("Initializing Metal device caps: Stand-in A9\n", ConsoleText());
    EXPECT_STREQ("Stand-in A9", caps.rendererString.c_str());
    EXPECT_STREQ("Apple", caps.vendorString.c_str());
    EXPECT_STREQ("Metal", caps.driverVersionString.c_str());
    EXPECT_STREQ("Metal", GetMetalDriverInfo().versionString.c_str());
    EXPECT_EQ(31, caps.maxTexUnits);
    EXPECT_EQ(4096, caps.maxTextureSize);
    EXPECT_EQ(2048, caps.maxTextureArraySlices);
    EXPECT_EQ(8, caps.maxRandomWrite);
    EXPECT_TRUE(caps.usesReverseZ);
    EXPECT_EQ(512.0f, GetMetalDriverInfo().videoMemoryMB);
    EXPECT_EQ(15, GetMetalDriverInfo().vertexFormatDimensionMasks[0]);
    EXPECT_EQ(14, GetMetalDriverInfo().vertexFormatDimensionMasks[1]);
    EXPECT_EQ(15, GetMetalDriverInfo().vertexFormatDimensionMasks[12]);
    for (int f : {1, 9, 13, 22, 30, 33, 41, 47, 62, 63})
        EXPECT_TRUE(caps.supportsTextureFormat[f]) << f;
    for (int f : {10, 11, 12, 24, 27})
        EXPECT_FALSE(caps.supportsTextureFormat[f]) << f;
    EXPECT_TRUE(caps.supportsTextureFormat[23]);
    for (int f : {0, 6, 8, 10, 19, 22, 25})
        EXPECT_TRUE(caps.supportsRenderTextureFormat[f]) << f;
    EXPECT_FALSE(caps.supportsRenderTextureFormat[7]);
    EXPECT_FALSE(caps.supportsRenderTextureFormat[21]);
}

TEST_F(MetalCapsTest, SampleCountMasksAndOSVersionRules)
{
    mtl::DeviceProfile p;
    p.sampleCounts = (1u << 1) | (1u << 4);
    GraphicsCaps& caps = InitWith(p, 80005);
    EXPECT_EQ((uint64_t(1) << 1) | (uint64_t(1) << 4), GetMetalDriverInfo().msaaSampleCountMasks[0]);
    EXPECT_EQ(GetMetalDriverInfo().msaaSampleCountMasks[0], GetMetalDriverInfo().msaaDepthSampleCountMasks[2]);
    EXPECT_FALSE(caps.hasMemorylessRenderTextures);
    EXPECT_EQ(1, GetMetalCapsData(caps).swapStencilFacesOnFlip);

    p.answersSampleCountQuery = false;
    GraphicsCaps& older = InitWith(p, 100000);
    uint64_t all = 0;
    for (int n = 1; n <= 32; ++n)
        all |= uint64_t(1) << n;
    EXPECT_EQ(all, GetMetalDriverInfo().msaaSampleCountMasks[25]);
    EXPECT_TRUE(older.hasMemorylessRenderTextures);
    EXPECT_EQ(0, GetMetalCapsData(older).swapStencilFacesOnFlip);
}

TEST_F(MetalCapsTest, VendorNamesAndIntrospection)
{
    mtl::DeviceProfile p;
    p.name = "APPLE A10 GPU";
    p.textureDescriptorHasUsage = false;
    p.textureHasViewSliceLevel = false;
    p.renderEncoderHasSetBufferOffset = true;
    const MetalCapsData& m = GetMetalCapsData(InitWith(p));
    EXPECT_EQ(1, m.metalIsApple);
    EXPECT_EQ(0, m.metalIsAMD + m.metalIsIntel + m.metalIsNVIDIA);
    EXPECT_EQ(0, m.hasTextureUsage);
    EXPECT_EQ(0, m.hasTextureViewSliceLevel);
    EXPECT_EQ(1, m.hasSetBufferOffset);
    p.name = "Intel Iris";
    p.textureDescriptorHasUsage = true;
    const MetalCapsData& n = GetMetalCapsData(InitWith(p));
    EXPECT_EQ(1, n.metalIsIntel);
    EXPECT_EQ(0, n.metalIsApple);
    EXPECT_EQ(1, n.hasTextureUsage);
}
} // namespace metal_caps_tests
