#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/player/settings/PlayerSettings.h"
#include "tests/engine/player/PlayerTestSupport.h"
#include "tests/engine/object/serialize/ReadObjectWithTree.h"

namespace
{
PlayerSettings* MakeSettings()
{
    return static_cast<PlayerSettings*>(
        Object::Produce(&TypeStorage::PlayerSettings, 0, kMemBaseObject, kCreateObjectDefault));
}

std::vector<std::string> ChildNames(const TypeTreeIterator& node)
{
    std::vector<std::string> names;
    for (TypeTreeIterator c = node.Children(); !c.IsNull(); c = c.Next())
        names.push_back(c.Name());
    return names;
}
} // namespace

TEST(PlayerSettings, ResetDefaults)
{
    PlayerSettings* s = MakeSettings();
    const bool kTrueAfterReset[] = {s->m_SupportedAspectRatios.others,      s->m_SupportedAspectRatios.aspect4by3,
                                    s->m_SupportedAspectRatios.aspect5by4,  s->m_SupportedAspectRatios.aspect16by10,
                                    s->m_SupportedAspectRatios.aspect16by9, s->allowedAutorotateToPortrait,
                                    s->allowedAutorotateToPortraitUpsideDown, s->allowedAutorotateToLandscapeRight,
                                    s->allowedAutorotateToLandscapeLeft,   s->useOSAutorotation,
                                    s->use32BitDisplayBuffer,              s->defaultIsFullScreen,
                                    s->defaultIsNativeResolution,          s->submitAnalytics,
                                    s->usePlayerLog,                       s->visibleInBackground,
                                    s->allowFullscreenSwitch};
    for (size_t i = 0; i < sizeof(kTrueAfterReset); ++i)
        EXPECT_TRUE(kTrueAfterReset[i]) << i;
    EXPECT_EQ(s->m_StackTraceTypes.size(), 6u);
    EXPECT_EQ(s->bundleVersion, "1.0");
    EXPECT_EQ(s->macAppStoreCategory, "public.app-category.games");
    EXPECT_EQ(s->defaultScreenOrientation, 4);
    EXPECT_EQ(s->macFullscreenMode, 2);
    EXPECT_EQ(s->vrSettings.hololens.depthFormat, 1);
    EXPECT_FLOAT_EQ(s->GetSplashScreenSettings().m_SplashScreenBackgroundColor.r, 35.0f / 255.0f);
    EXPECT_EQ(s->GetSplashScreenSettings().GetOwner(), s);
    EXPECT_EQ(s->GetSplashScreenSettings().GetBackgroundLandscapeUvs().width, 1.0f);
    EXPECT_STREQ(s->GetName(), "PlayerSettings");
    DeleteObject(s);
}

TEST(PlayerSettings, ConsistencyClampsColorSpaceAndSizesStackTraceTypes)
{
    PlayerSettings* s = MakeSettings();
    const struct
    {
        int32_t stored, expected;
    } kSpaces[] = {{5, 1}, {-3, 0}, {1, 1}, {0, 0}};
    for (const auto& c : kSpaces)
    {
        s->m_ActiveColorSpace = c.stored;
        s->CheckConsistency();
        EXPECT_EQ(s->GetColorSpace(), c.expected) << c.stored;
    }
    s->m_StackTraceTypes.clear();
    for (int32_t v : {0, 2, 0, 2})
        s->m_StackTraceTypes.push_back(v);
    s->CheckConsistency();
    ASSERT_EQ(s->m_StackTraceTypes.size(), 6u);
    EXPECT_EQ(s->m_StackTraceTypes[1], 2);
    EXPECT_EQ(s->m_StackTraceTypes[4], 1);
    EXPECT_EQ(s->m_StackTraceTypes[5], 1);
    for (int32_t v : {0, 0})
        s->m_StackTraceTypes.push_back(v);
    s->CheckConsistency();
    EXPECT_EQ(s->m_StackTraceTypes.size(), 6u);
    DeleteObject(s);
}

TEST(PlayerSettings, AutorotationOutOfRangeLogsAndAnswersFalse)
{
    PlayerSettings* s = MakeSettings();
    s->allowedAutorotateToLandscapeLeft = false;
    EXPECT_TRUE(s->GetAutorotationAllowed(0));
    EXPECT_FALSE(s->GetAutorotationAllowed(3));
    LogCapture capture;
    EXPECT_FALSE(s->GetAutorotationAllowed(4));
    EXPECT_FALSE(s->GetAutorotationAllowed(-1));
    ASSERT_EQ(capture.entries.size(), 2u);
    EXPECT_EQ(capture.entries[0].message, "orientation out of range");
    EXPECT_EQ(capture.entries[0].type, LogType_Error);
    DeleteObject(s);
}

namespace
{
int gCursorCalls = 0;
bool gHasDevice = false;
bool HasDevice()
{
    return gHasDevice;
}
void SetCursor(Object*, const Vector2f&)
{
    ++gCursorCalls;
}
} // namespace

TEST(PlayerSettings, PostLoadAppliesStackTraceModesAndTheCursorOnlyWithADevice)
{
    PlayerSettingsHooks hooks;
    hooks.hasGraphicsDevice = HasDevice;
    hooks.setDefaultCursor = SetCursor;
    SetPlayerSettingsHooks(hooks);
    PlayerSettings* s = MakeSettings();
    for (int i = 0; i < 6; ++i)
        s->m_StackTraceTypes[i] = i % 3;
    StackTraceLogType saved[6];
    for (int i = 0; i < 6; ++i)
        saved[i] = GetStackTraceLogType(LogType(i));

    gCursorCalls = 0;
    gHasDevice = true;
    s->PostLoad(0);
    EXPECT_EQ(gCursorCalls, 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(GetStackTraceLogType(LogType(i)), StackTraceLogType(i % 3)) << i;
    s->PostLoad(1);
    EXPECT_EQ(gCursorCalls, 1);
    gHasDevice = false;
    s->PostLoad(2);
    EXPECT_EQ(gCursorCalls, 1);

    for (int i = 0; i < 6; ++i)
        SetStackTraceLogType(LogType(i), saved[i]);
    SetPlayerSettingsHooks(PlayerSettingsHooks());
    DeleteObject(s);
}

TEST(PlayerSettings, TableSlotAnswersColorSpaceAndRunInBackground)
{
    ClearManagerTable();
    EXPECT_EQ(GetPlayerSettingsPtr(), nullptr);
    EXPECT_EQ(GetActiveColorSpace(), -1);
    EXPECT_FALSE(GetPlayerRunInBackground());
    PlayerSettings* s = MakeSettings();
    s->m_ActiveColorSpace = 1;
    s->runInBackground = true;
    SetManagerPtr(kPlayerSettingsSlot, s);
    EXPECT_EQ(GetActiveColorSpace(), 1);
    EXPECT_TRUE(GetPlayerRunInBackground());
    DeleteObject(s);
    EXPECT_EQ(GetActiveColorSpace(), -1);
}

TEST(PlayerSettings, BinaryLayoutOfDefaultsAndFullscreenFixUp)
{
    PlayerSettings* s = MakeSettings();
    s->macFullscreenMode = 0;
    dynamic_array<uint8_t> buffer;
    WriteObjectToBuffer(*s, buffer);
    EXPECT_EQ(s->macFullscreenMode, 1);
    // Fixed fields, counts and the alignment marks of the layout; no padding at the end.
    EXPECT_EQ(buffer.size(), 519u);
    EXPECT_EQ(buffer.size() % 4, 3u);

    PlayerSettings* target = MakeSettings();
    target->macFullscreenMode = 7;
    ReadObjectFromBuffer(*target, buffer);
    EXPECT_EQ(target->macFullscreenMode, 1);
    EXPECT_EQ(target->bundleVersion, "1.0");
    EXPECT_EQ(target->m_StackTraceTypes.size(), 6u);
    DeleteObject(s);
    DeleteObject(target);
}

TEST(PlayerSettings, RoundTripsThroughBinaryAndTypeTree)
{
    PlayerSettings* s = MakeSettings();
    s->productName = "Harbour Run";
    s->companyName = "North Quay";
    s->defaultScreenWidthWeb = 1280;
    s->m_ActiveColorSpace = 1;
    s->deferSystemGesturesMode = 5;
    s->m_SupportedAspectRatios.others = false;
    s->m_SupportedAspectRatios.aspect16by9 = false;
    s->vrSettings.daydream.useSustainedPerformanceMode = true;
    s->cursorHotspot = Vector2f(3.0f, 4.0f);
    SplashScreenLogo logo;
    logo.duration = 1.5f;
    s->GetSplashScreenSettingsForWrite().m_SplashScreenLogos.push_back(logo);
    s->GetSplashScreenSettingsForWrite().m_SplashScreenBackgroundPortraitUvs.x = 0.25f;
    s->disableOldInputManagerSupport = true;

    dynamic_array<uint8_t> buffer;
    WriteObjectToBuffer(*s, buffer);
    TypeTree tree;
    GenerateTypeTree(*s, tree, 0);
    for (int viaTree = 0; viaTree < 2; ++viaTree)
    {
        SCOPED_TRACE(viaTree);
        PlayerSettings* t = MakeSettings();
        if (viaTree)
            ReadObjectWithTree(*t, tree, buffer);
        else
            ReadObjectFromBuffer(*t, buffer);
        EXPECT_EQ(t->productName, "Harbour Run");
        EXPECT_EQ(t->companyName, "North Quay");
        EXPECT_EQ(t->defaultScreenWidthWeb, 1280);
        EXPECT_EQ(t->GetColorSpace(), 1);
        EXPECT_EQ(t->deferSystemGesturesMode, 5);
        EXPECT_FALSE(t->m_SupportedAspectRatios.others);
        EXPECT_TRUE(t->m_SupportedAspectRatios.aspect16by10);
        EXPECT_FALSE(t->m_SupportedAspectRatios.aspect16by9);
        EXPECT_TRUE(t->vrSettings.daydream.useSustainedPerformanceMode);
        EXPECT_EQ(t->cursorHotspot, Vector2f(3.0f, 4.0f));
        ASSERT_EQ(t->GetSplashScreenSettings().m_SplashScreenLogos.size(), 1u);
        EXPECT_EQ(t->GetSplashScreenSettings().m_SplashScreenLogos[0].duration, 1.5f);
        EXPECT_EQ(t->GetSplashScreenSettings().GetBackgroundPortraitUvs().x, 0.25f);
        EXPECT_TRUE(t->disableOldInputManagerSupport);
        DeleteObject(t);
    }

    // The tree: version 12, 123 children in order, splash fields inline, sub-structures.
    EXPECT_EQ(tree.Root().GetNode().m_Version, 12);
    std::vector<std::string> names = ChildNames(tree.Root());
    ASSERT_EQ(names.size(), 123u);
    EXPECT_EQ(names[0], "productGUID");
    EXPECT_EQ(names[10], "m_SplashScreenBackgroundColor");
    EXPECT_EQ(names[26], "m_VirtualRealitySplashScreen");
    EXPECT_EQ(names[105], "m_SupportedAspectRatios");
    EXPECT_EQ(names[122], "disableOldInputManagerSupport");
    EXPECT_STREQ(tree.Root().FindChild("defaultCursor").Type(), "PPtr<Texture2D>");
    EXPECT_NE(tree.Root().FindChild("cursorHotspot").GetNode().m_MetaFlag & 0x200000u, 0u);
    EXPECT_EQ(tree.Root().FindChild("m_SplashScreenBackgroundLandscapeUvs").GetNode().m_Version, 2);
    EXPECT_EQ(ChildNames(tree.Root().FindChild("m_SupportedAspectRatios")),
              (std::vector<std::string>{"4:3", "5:4", "16:10", "16:9", "Others"}));
    EXPECT_EQ(ChildNames(tree.Root().FindChild("vrSettings")),
              (std::vector<std::string>{"none", "cardboard", "daydream", "hololens"}));
    DeleteObject(s);
}

TEST(PlayerSettings, FormerFieldNamesAreReadIntoTheCurrentOnes)
{
    PlayerSettings* s = MakeSettings();
    s->defaultScreenWidthWeb = 777;
    s->bundleVersion = "4.2.1";
    dynamic_array<uint8_t> buffer;
    WriteObjectToBuffer(*s, buffer);
    TypeTree tree;
    GenerateTypeTree(*s, tree, 0);
    tree.SetFieldName(tree.Root().FindChild("defaultScreenWidthWeb"), "defaultWebScreenWidth");
    tree.SetFieldName(tree.Root().FindChild("bundleVersion"), "iPhoneBundleVersion");
    ASSERT_TRUE(tree.Root().FindChild("bundleVersion").IsNull());

    PlayerSettings* t = MakeSettings();
    ReadObjectWithTree(*t, tree, buffer);
    EXPECT_EQ(t->defaultScreenWidthWeb, 777);
    EXPECT_EQ(t->bundleVersion, "4.2.1");
    DeleteObject(s);
    DeleteObject(t);
}
