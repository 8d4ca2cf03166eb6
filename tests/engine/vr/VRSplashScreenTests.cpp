// The VR splash on a test clock: the logo's scale, the hold, fade and end, Escape with allow quit,
// a device that draws the splash itself, and the quad following the head.
#include <gtest/gtest.h>
#include <cmath>
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/input/InputManager.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/vr/VRSplashScreen.h"
#include "tests/engine/vr/VRTestSupport.h"

namespace vrsplashtests
{
double g_Now = 0.0;
double Clock()
{
    return g_Now;
}

int g_Follows = 0;
float g_LastVelocity[3] = {0, 0, 0};
float g_LastOffset[3] = {0, 0, 0};
void OnFollow(const float*, const float* offset, const float* velocity)
{
    ++g_Follows;
    for (int i = 0; i < 3; ++i)
    {
        g_LastOffset[i] = offset[i];
        g_LastVelocity[i] = velocity[i];
    }
}

class SplashTest : public vrtest::VRTest
{
protected:
    void SetUp() override
    {
        VRTest::SetUp();
        g_Now = 100.0;
        g_Follows = 0;
        VRSplashScreen::SetClock(&Clock);
        SetManagerPtr(kPlayerSettingsSlot, &player);
        SetManagerPtr(kInputManagerSlot, &input);
    }
    void TearDown() override
    {
        delete splash;
        splash = nullptr;
        for (int32_t id : objects)
            if (GameObject* go = PPtr<GameObject>(id).Dereference())
                DestroyObjectImmediate(go, true);
        if (GameObject* quad = QuadObject())
            DestroyObjectImmediate(quad, true);
        if (logo != nullptr)
            DestroyObjectImmediate(logo, true);
        VRSplashScreen::SetClock(nullptr);
        SetManagerPtr(kPlayerSettingsSlot, nullptr);
        SetManagerPtr(kInputManagerSlot, nullptr);
        VRTest::TearDown();
    }
    VRSplashScreen& Make(const VRSplashSettings& settings)
    {
        splash = new VRSplashScreen(settings);
        objects.push_back(splash->GetCamera()->GetInstanceID());
        objects.push_back(splash->GetRoot()->GetInstanceID());
        return *splash;
    }
    void UseLogo(int width, int height)
    {
        logo = static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
        logo->Reset();
        ASSERT_TRUE(logo->InitTexture(width, height, kTexFormatRGBA32, 0, 1, -1, 0));
        player.m_SplashScreen.m_VirtualRealitySplashScreen = logo->GetInstanceID();
    }
    static GameObject* QuadObject()
    {
        Transform* quad = FindGameObjectByPath("Quad");
        return quad != nullptr ? quad->GetGameObjectPtr() : nullptr;
    }
    static VRSplashSettings Defaults()
    {
        VRSplashSettings s;
        s.loadFirstScene = 1;
        s.displayDuration = 4.5f;
        s.distance = 1.0f;
        for (int i = 0; i < 3; ++i)
            s.backgroundColor[i] = 0.3f;
        s.backgroundColor[3] = 1.0f;
        return s;
    }

    PlayerSettings player{kMemDefault};
    InputManager input{kMemDefault};
    VRSplashScreen* splash = nullptr;
    Texture2D* logo = nullptr;
    std::vector<int32_t> objects;
};
} // namespace vrsplashtests

using vrsplashtests::SplashTest;

TEST(VRSplashScreen, TheLogoKeepsItsIntegerAspectAndAPortraitLogoItsOwn)
{
    const struct
    {
        int w, h;
        float scale, wf, hf;
    } cases[] = {{512, 256, 1.0f, 1.0f, 0.5f}, {256, 256, 1.0f, 1.0f, 1.0f}, {384, 256, 1.0f, 1.0f, 1.0f},
                 {1024, 256, 2.0f, 2.0f, 0.5f}, {256, 512, 1.0f, 0.5f, 1.0f}};
    for (const auto& c : cases)
    {
        float wf = -1.0f, hf = -1.0f;
        VRSplashScreen::LogoScale(c.w, c.h, c.scale, wf, hf);
        EXPECT_FLOAT_EQ(wf, c.wf) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(hf, c.hf) << c.w << "x" << c.h;
    }
}

TEST_F(SplashTest, TheSplashHoldsForItsDurationThenEnds)
{
    scriptedvr::GetState().splashPose = 0;
    MakeDevice();
    ASSERT_TRUE(device->Initialize(true));
    device->CreateVRWindow();
    VRSplashScreen& s = Make(Defaults());
    Camera* camera = s.GetCamera()->QueryComponent<Camera>();
    EXPECT_EQ(camera->GetClearFlags(), 2u);
    EXPECT_FLOAT_EQ(camera->GetBackgroundColor().r, 0.3f);
    EXPECT_TRUE(s.Update(nullptr));
    EXPECT_TRUE(s.IsStarted());
    EXPECT_DOUBLE_EQ(s.GetFadeStartTime(), 104.5);
    EXPECT_DOUBLE_EQ(s.GetEndTime(), 104.5);
    vrsplashtests::g_Now = 104.49;
    EXPECT_TRUE(s.Update(nullptr));
    EXPECT_TRUE(s.IsShowing());
    EXPECT_TRUE(s.GetRoot()->IsActive());
    vrsplashtests::g_Now = 104.5;
    EXPECT_TRUE(s.Update(nullptr)); // the quad goes, the first scene is waited for
    EXPECT_FALSE(s.IsShowing());
    EXPECT_FALSE(s.GetRoot()->IsActive());
    EXPECT_EQ(scriptedvr::GetState().splashQueries, 0);
    EXPECT_FALSE(s.Update(nullptr));
    EXPECT_EQ(scriptedvr::GetState().splashQueries, 1);
    EXPECT_EQ(s.GetCamera(), nullptr);
}

TEST_F(SplashTest, AFadeStartsOneFadeDurationBeforeTheEnd)
{
    UseLogo(512, 256);
    VRSplashSettings settings = Defaults();
    settings.fadeDuration = 1.0f;
    VRSplashScreen& s = Make(settings);
    // A logo of the project's own is shown on a clear background.
    EXPECT_FLOAT_EQ(s.GetCamera()->QueryComponent<Camera>()->GetBackgroundColor().a, 0.0f);
    EXPECT_TRUE(s.Update(nullptr));
    EXPECT_DOUBLE_EQ(s.GetFadeStartTime(), 103.5);
    EXPECT_DOUBLE_EQ(s.GetEndTime(), 104.5);
    GameObject* quad = QuadObject();
    ASSERT_NE(quad, nullptr);
    Transform* transform = quad->QueryComponent<Transform>();
    EXPECT_EQ(transform->GetParent(), s.GetRoot()->QueryComponent<Transform>());
    EXPECT_FLOAT_EQ(transform->GetLocalScale().x, 1.0f);
    EXPECT_FLOAT_EQ(transform->GetLocalScale().y, 0.5f);
    EXPECT_FLOAT_EQ(transform->GetLocalPosition().z, 1.0f);
    ASSERT_NE(quad->QueryComponent<MeshRenderer>(), nullptr);
    vrsplashtests::g_Now = 104.0;
    EXPECT_TRUE(s.Update(nullptr));
    EXPECT_TRUE(s.IsShowing());
    vrsplashtests::g_Now = 104.5;
    EXPECT_TRUE(s.Update(nullptr)); // alpha 1: still fading
    EXPECT_TRUE(s.IsShowing());
    vrsplashtests::g_Now = 104.6;
    EXPECT_TRUE(s.Update(nullptr));
    EXPECT_FALSE(s.IsShowing());
}

TEST_F(SplashTest, EscapeEndsASplashThatAllowsQuitting)
{
    VRSplashSettings settings = Defaults();
    settings.allowQuit = 1;
    VRSplashScreen& s = Make(settings);
    EXPECT_TRUE(s.Update(nullptr));
    input.SetKeyState(27, true);
    EXPECT_FALSE(s.Update(nullptr));
    EXPECT_TRUE(input.GetQuitRequested());
    input.CancelQuit();
    settings.allowQuit = 0;
    VRSplashScreen other(settings);
    objects.push_back(other.GetCamera()->GetInstanceID());
    objects.push_back(other.GetRoot()->GetInstanceID());
    EXPECT_TRUE(other.Update(nullptr));
    EXPECT_TRUE(other.Update(nullptr));
    EXPECT_FALSE(input.GetQuitRequested());
}

TEST_F(SplashTest, ADeviceThatDrawsTheSplashGetsAHalfWidthQuadAndADetachedCamera)
{
    UseLogo(256, 256);
    scriptedvr::GetState().splashPose = 1;
    MakeDevice();
    ASSERT_TRUE(device->Initialize(true));
    device->CreateVRWindow();
    VRSplashScreen& s = Make(Defaults());
    Camera* camera = s.GetCamera()->QueryComponent<Camera>();
    camera->SetStereoTargetEye(3);
    EXPECT_TRUE(s.Update(nullptr));
    GameObject* quad = QuadObject();
    ASSERT_NE(quad, nullptr);
    EXPECT_FLOAT_EQ(quad->QueryComponent<Transform>()->GetLocalScale().x, 0.5f);
    EXPECT_FLOAT_EQ(quad->QueryComponent<Transform>()->GetLocalScale().y, 1.0f);
    EXPECT_EQ(camera->GetStereoTargetEye(), 0);
}

TEST_F(SplashTest, TheQuadFollowsTheHeadLazilyWithoutRoll)
{
    VRSplashSettings settings = Defaults();
    settings.followHeadMode = 1;
    settings.distance = 2.0f;
    VRSplashScreen& s = Make(settings);
    EXPECT_TRUE(s.Update(&vrsplashtests::OnFollow));
    Transform* head = s.GetCamera()->QueryComponent<Transform>();
    Transform* root = s.GetRoot()->QueryComponent<Transform>();
    // Head turned 90 degrees to the right, rolled a little.
    head->SetRotation(EulerToQuaternion(Vector3f(0.0f, 1.5707964f, 0.3f), 4));
    vrsplashtests::g_Now += 0.1;
    EXPECT_TRUE(s.Update(&vrsplashtests::OnFollow));
    EXPECT_EQ(vrsplashtests::g_Follows, 1);
    // The first follow snaps to the head: the quad 2 m along the head's forward, level.
    EXPECT_NEAR(root->GetPosition().x, 2.0f, 1e-4f);
    EXPECT_NEAR(root->GetPosition().z, 0.0f, 1e-4f);
    EXPECT_NEAR(QuaternionToEuler(root->GetRotation(), 4).z, 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(vrsplashtests::g_LastVelocity[0], 0.0f);
    // Turned back: the quad lags, speeding up by 0.05 per second while far off.
    head->SetRotation(Quaternionf(0.0f, 0.0f, 0.0f, 1.0f));
    vrsplashtests::g_Now += 0.5;
    EXPECT_TRUE(s.Update(&vrsplashtests::OnFollow));
    EXPECT_NEAR(s.GetFollowSpeed(), 0.025f, 1e-6f);
    EXPECT_NEAR(s.GetFollowFraction(), 0.0125f, 1e-6f);
    EXPECT_GT(root->GetPosition().x, 1.9f);
    EXPECT_NE(vrsplashtests::g_LastVelocity[2], 0.0f);
    for (int i = 0; i < 40; ++i)
    {
        vrsplashtests::g_Now += 0.5;
        s.Update(&vrsplashtests::OnFollow);
    }
    EXPECT_LE(s.GetFollowFraction(), 0.05f);
    EXPECT_LT(root->GetPosition().x, 1.9f);
}
