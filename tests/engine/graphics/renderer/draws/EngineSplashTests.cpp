// The start-up splash on a test clock: logo phases and the total, the engine logo alone or in a
// line, the fade-out, pausing, logo and fade alphas, the background tint; and on the OpenGL ES
// device, its first frame shows the background colour and a frame past the fade the scene.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/renderer/EngineSplash.h"
#include "engine/player/settings/PlayerSettings.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"
#include "tests/engine/graphics/shaders/objects/ShaderObjectTestSupport.h"

namespace enginesplash_tests
{
double g_Now = 100.0;
int g_FakeTextureStorage = 0;
const int32_t kEngineLogo = 900;

double Now()
{
    return g_Now;
}
int32_t EngineLogo()
{
    return kEngineLogo;
}
bool Resolve(int32_t id, EngineSplashSprite& out)
{
    if (id < 900 || id > 910)
        return false;
    // Never drawn in the timing tests: any non-null texture stands for a resolved sprite.
    out.texture = reinterpret_cast<Texture*>(&g_FakeTextureStorage);
    out.aspect = 2.0f;
    return true;
}

class EngineSplashTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Now = 100.0;
        settings.Reset();
        settings.m_SplashScreenLogos.clear();
        hooks = GetEngineSplashHooks();
        GetEngineSplashHooks() = EngineSplashHooks();
        GetEngineSplashHooks().now = &Now;
        GetEngineSplashHooks().engineLogoSprite = &EngineLogo;
        GetEngineSplashHooks().resolveSprite = &Resolve;
        splash().SetSettingsForTests(&settings);
        splash().ResetForTests();
    }
    void TearDown() override
    {
        splash().SetSettingsForTests(nullptr);
        splash().ResetForTests();
        GetEngineSplashHooks() = hooks;
    }
    static EngineSplash& splash() { return EngineSplash::Get(); }
    void AddLogo(int32_t id, float duration)
    {
        SplashScreenLogo logo;
        logo.logo = id;
        logo.duration = duration;
        settings.m_SplashScreenLogos.push_back(logo);
    }
    SplashScreenSettings settings{nullptr};
    EngineSplashHooks hooks;
};

TEST_F(EngineSplashTest, LogoPhasesRunForAtLeastTwoSecondsThenFadeOut)
{
    AddLogo(901, 1.0f);
    AddLogo(902, 5.0f);
    splash().Begin();
    EXPECT_EQ(splash().GetState(), EngineSplash::kShowingLogos);
    EXPECT_FLOAT_EQ(splash().GetTotalDuration(), 7.0f);
    EXPECT_TRUE(splash().HasEngineLogoLine());
    EXPECT_EQ(splash().GetLogoIndex(), 0);
    EXPECT_DOUBLE_EQ(splash().GetPhaseDuration(), 2.0);
    EXPECT_TRUE(splash().HasCurrentLogo());
    g_Now = 101.9;
    splash().Advance();
    EXPECT_EQ(splash().GetLogoIndex(), 0);
    g_Now = 102.0;
    splash().Advance();
    EXPECT_EQ(splash().GetLogoIndex(), 1);
    EXPECT_DOUBLE_EQ(splash().GetPhaseDuration(), 5.0);
    g_Now = 107.0;
    EXPECT_FALSE(splash().IsFinished());
    EXPECT_EQ(splash().GetState(), EngineSplash::kFadingOut);
    EXPECT_FALSE(splash().HasCurrentLogo());
    EXPECT_TRUE(splash().IsFadingOrDone());
    g_Now = 107.49;
    EXPECT_FALSE(splash().IsFinished());
    g_Now = 107.5;
    EXPECT_TRUE(splash().IsFinished());
}

TEST_F(EngineSplashTest, EngineLogoAloneOrNoLogoAtAll)
{
    // No logos, engine logo on: the engine logo alone for two seconds, tinted by the style.
    settings.m_ShowQuarnSplashLogo = true;
    settings.m_SplashScreenLogoStyle = 0;
    splash().Begin();
    EXPECT_FALSE(splash().HasEngineLogoLine());
    EXPECT_TRUE(splash().IsShowingEngineLogo());
    EXPECT_DOUBLE_EQ(splash().GetPhaseDuration(), 2.0);
    EXPECT_FLOAT_EQ(splash().GetLogoTint().r, 0.0f);
    g_Now = 102.0;
    splash().Advance();
    EXPECT_EQ(splash().GetState(), EngineSplash::kFadingOut);

    // A list naming the engine logo shows it in its turn and has no engine-logo line.
    splash().ResetForTests();
    AddLogo(kEngineLogo, 3.0f);
    settings.m_SplashScreenLogoStyle = 1;
    g_Now = 200.0;
    splash().Begin();
    EXPECT_FALSE(splash().HasEngineLogoLine());
    EXPECT_TRUE(splash().IsShowingEngineLogo());
    EXPECT_FLOAT_EQ(splash().GetLogoTint().r, 1.0f);
    EXPECT_DOUBLE_EQ(splash().GetPhaseDuration(), 3.0);

    // No logos, engine logo off: no logo, and the next step starts the fade.
    splash().ResetForTests();
    settings.m_SplashScreenLogos.clear();
    settings.m_ShowQuarnSplashLogo = false;
    splash().Begin();
    EXPECT_FALSE(splash().HasCurrentLogo());
    splash().Advance();
    EXPECT_EQ(splash().GetState(), EngineSplash::kFadingOut);
}

TEST_F(EngineSplashTest, PausingFreezesThePhaseClockAndFadeOutCanBeForced)
{
    AddLogo(901, 4.0f);
    splash().Begin();
    g_Now = 101.0;
    splash().SetPaused(true);
    g_Now = 150.0;
    splash().Advance();
    EXPECT_EQ(splash().GetLogoIndex(), 0);
    splash().SetPaused(false);
    EXPECT_DOUBLE_EQ(splash().GetPhaseStart(), 149.0);
    g_Now = 152.9;
    splash().Advance();
    EXPECT_EQ(splash().GetState(), EngineSplash::kShowingLogos);
    splash().BeginFadeOut();
    EXPECT_EQ(splash().GetState(), EngineSplash::kFadingOut);
    EXPECT_DOUBLE_EQ(splash().GetPhaseDuration(), 0.5);
    // Before Begin, finished means switched off.
    splash().ResetForTests();
    settings.m_ShowQuarnSplashScreen = false;
    EXPECT_TRUE(splash().IsFinished());
    settings.m_ShowQuarnSplashScreen = true;
    EXPECT_FALSE(splash().IsFinished());
}

TEST_F(EngineSplashTest, AlphasAndBackgroundTint)
{
    // A logo is opaque from 0.8 s after its phase starts until 0.8 s before it ends.
    EXPECT_FLOAT_EQ(EngineSplash::LogoAlpha(10.0, 10.0, 15.0), 0.0f);
    EXPECT_FLOAT_EQ(EngineSplash::LogoAlpha(10.4, 10.0, 15.0), 0.5f);
    EXPECT_FLOAT_EQ(EngineSplash::LogoAlpha(10.8, 10.0, 15.0), 1.0f);
    EXPECT_FLOAT_EQ(EngineSplash::LogoAlpha(14.2, 10.0, 15.0), 1.0f);
    EXPECT_NEAR(EngineSplash::LogoAlpha(14.6, 10.0, 15.0), 0.5f, 1e-5f);
    // The fade-out reaches 0 after half a second along a smooth step.
    EXPECT_FLOAT_EQ(EngineSplash::FadeOutAlpha(0.0), 1.0f);
    EXPECT_FLOAT_EQ(EngineSplash::FadeOutAlpha(0.25), 0.5f);
    EXPECT_FLOAT_EQ(EngineSplash::FadeOutAlpha(0.5), 0.0f);
    EXPECT_FLOAT_EQ(EngineSplash::FadeOutAlpha(3.0), 0.0f);

    settings.m_SplashScreenOverlayOpacity = 1.0f;
    settings.m_SplashScreenLogoStyle = 1; // light logos darken a bright background
    settings.m_SplashScreenBackgroundColor = ColorRGBAf(0.8f, 0.8f, 0.8f, 1.0f);
    ColorRGBAf c = splash().ComputeBackgroundTint(false);
    EXPECT_NEAR(c.r, 0.5f, 1e-5f);
    EXPECT_NEAR(c.a, 1.0f, 1e-5f);
    settings.m_SplashScreenLogoStyle = 0; // dark logos lighten a dark background
    settings.m_SplashScreenBackgroundColor = ColorRGBAf(0.2f, 0.2f, 0.2f, 1.0f);
    c = splash().ComputeBackgroundTint(false);
    EXPECT_NEAR(c.g, 0.5f, 1e-5f);
    settings.m_SplashScreenOverlayOpacity = -2.0f; // negative counts as none
    c = splash().ComputeBackgroundTint(false);
    EXPECT_NEAR(c.g, 0.2f, 1e-5f);
    c = splash().ComputeBackgroundTint(true);
    EXPECT_FLOAT_EQ(c.r, 1.0f);
}

// ---- on the OpenGL ES device

class EngineSplashGLES : public shaderobject_tests::ShaderObjectTest
{
protected:
    static const int kSize = 16;
    void SetUp() override
    {
        ShaderObjectTest::SetUp();
        gles_tests::Egl();
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        CreateTextureIdMap();
        headlessgles::Install();
        RegisterGLESDevice();
        device = static_cast<GfxDeviceGLES*>(InitializeGfxDevice(kGfxCreateDirect));
        ASSERT_NE(device, nullptr);
        GlobalShaderState::Create();
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
        g_Now = 10.0;
        settings.Reset();
        settings.m_SplashScreenLogos.clear();
        settings.m_SplashScreenBackgroundColor = ColorRGBAf(1.0f, 0.0f, 1.0f, 1.0f);
        savedHooks = GetEngineSplashHooks();
        GetEngineSplashHooks() = EngineSplashHooks();
        GetEngineSplashHooks().now = &Now;
        EngineSplash::Get().SetSettingsForTests(&settings);
        EngineSplash::Get().ResetForTests();
    }
    void BeforeDeviceRelease() override
    {
        EngineSplash::Get().SetSettingsForTests(nullptr);
        EngineSplash::Get().ResetForTests();
        GetEngineSplashHooks() = savedHooks;
        if (device == nullptr)
            return;
        headlessgles::DestroyBackBuffer(*device, backBuffer);
        GlobalShaderState::Destroy();
        device = nullptr;
    }
    // The frame's scene: the back buffer cleared to green.
    void RenderScene()
    {
        RenderTargetSetup setup;
        std::memset(&setup, 0, sizeof(setup));
        setup.color[0] = backBuffer.color;
        setup.colorCount = 1;
        setup.depth = backBuffer.depth;
        setup.cubemapFace = -1;
        device->SetRenderTargets(setup);
        device->SetViewport(RectInt{0, 0, kSize, kSize});
        const float green[4] = {0, 1, 0, 1};
        device->Clear(7, green, 1.0f, 0);
    }
    std::vector<int> Pixel()
    {
        std::vector<uint8_t> p(4, 0xCD);
        EXPECT_TRUE(device->CaptureScreenshot(kSize / 2, kSize / 2, 1, 1, p.data()));
        return {p[0], p[1], p[2]};
    }
    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    SplashScreenSettings settings{nullptr};
    EngineSplashHooks savedHooks;
};

TEST_F(EngineSplashGLES, FirstFrameShowsTheBackgroundAndAFramePastTheFadeTheScene)
{
    SplashScreenLogo logo;
    logo.logo = 0; // no sprite (and no engine logo): the phase still runs
    logo.duration = 2.0f;
    settings.m_SplashScreenLogos.push_back(logo);
    EngineSplash::Get().Begin();
    RenderScene();
    EngineSplash::Get().DrawFrame();
    EXPECT_EQ(Pixel(), (std::vector<int>{255, 0, 255}));
    // Past the logo and the half-second fade: the scene stays as drawn.
    g_Now = 12.0;
    RenderScene();
    EngineSplash::Get().DrawFrame();
    g_Now = 12.6;
    RenderScene();
    EngineSplash::Get().DrawFrame();
    EXPECT_EQ(EngineSplash::Get().GetState(), EngineSplash::kFinished);
    EXPECT_EQ(Pixel(), (std::vector<int>{0, 255, 0}));
}
} // namespace enginesplash_tests
