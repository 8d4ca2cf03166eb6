#pragma once
// The Game Center tests' world: the social classes and the bridge registered, the kit stand-in
// in manual mode over a fake bundle holding photo PNGs, a root view controller, and callback
// delegates that record what scripts would receive. Frames are runs of the pump.
#include <memory>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "engine/social/GameCenterPlatform.h"
#include "platform/pal/View.h"
#include "platform/pal/testing/FakeMainBundle.h"

namespace gctest
{
// The target of the test's callbacks: each call appends a line.
class CallbackRecorder : public managed::Object
{
    MANAGED_OBJECT(CallbackRecorder)
public:
    std::vector<std::string> calls;
    managed::Ref<managed::Array> lastArray;
    void OnBool(bool success);
    void OnBoolText(bool success, managed::String* error);
    void OnArray(managed::Array* items);
};

class GameCenterWorld : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Loads the kit's configuration from the plist dictionary body (the keys inside <dict>).
    void Configure(const std::string& dictBody);
    // A PNG of that size in the fake bundle under the file name.
    void AddPhoto(const std::string& file, int width, int height);
    // The kit's pending completions, all of them (including those they post).
    size_t RunKit();
    // One frame's run of the pump; answers whether a call was waiting.
    bool Frame();
    void Frames(int n);

    managed::Ref<managed::Delegate> BoolCallback();
    managed::Ref<managed::Delegate> BoolTextCallback();
    managed::Ref<managed::Delegate> ArrayCallback();
    std::string Calls() const;

    QuarnEngine::SocialPlatforms::GameCenter::GameCenterPlatform& Platform() { return *m_Platform; }
    managed::Ref<managed::Array> Strings(const std::vector<const char*>& items);
    // Signs the local player in (configured as already authenticated) and fills the local user.
    void SignIn();

    managed::Ref<CallbackRecorder> recorder;
    pal::FakeMainBundle bundle;
    pal::ViewController root;
    std::string folder;

private:
    managed::Ref<QuarnEngine::SocialPlatforms::GameCenter::GameCenterPlatform> m_Platform;
};

// The UTF-8 texts of the profiles in an array of UserProfile: "id/name/friend".
std::string Profiles(managed::Array* profiles);
int32_t NativeWidth(managed::Object* texture);
int32_t NativeFormat(managed::Object* texture);
int32_t NativeMipCount(managed::Object* texture);
} // namespace gctest
