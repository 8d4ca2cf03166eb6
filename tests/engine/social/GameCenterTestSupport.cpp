#include "tests/engine/social/GameCenterTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include "engine/graphics/textures/Texture2D.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/social/GameCenterBridge.h"
#include "platform/gamekit/GameKit.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/pal/Image.h"
#include "platform/pal/Presentation.h"
#include "tests/engine/social/SocialTestSupport.h"

namespace gctest
{
using namespace QuarnEngine::SocialPlatforms;
using namespace QuarnEngine::SocialPlatforms::GameCenter;

void CallbackRecorder::OnBool(bool success)
{
    calls.push_back(success ? "bool:true" : "bool:false");
}
void CallbackRecorder::OnBoolText(bool success, managed::String* error)
{
    calls.push_back(std::string(success ? "auth:true:" : "auth:false:") + socialtest::Utf8(error));
}
void CallbackRecorder::OnArray(managed::Array* items)
{
    lastArray = items;
    calls.push_back("array:" + (items != nullptr ? std::to_string(items->GetLength()) : std::string("null")));
}

namespace support_detail
{
pal::ViewController* g_Root = nullptr;
pal::ViewController* Root()
{
    return g_Root;
}
} // namespace support_detail

void GameCenterWorld::SetUpTestSuite()
{
    static bool started = [] {
        socialtest::EnsureStarted();
        RegisterGameCenterBindings();
        managed::ClassBuilder<CallbackRecorder>(*managed::GetOrCreateImage("QuarnEngine.dll"), "Tests",
                                                "GameCenterCallbackRecorder")
            .Method("OnBool", &CallbackRecorder::OnBool)
            .Method("OnBoolText", &CallbackRecorder::OnBoolText)
            .Method("OnArray", &CallbackRecorder::OnArray);
        return true;
    }();
    (void)started;
}

void GameCenterWorld::SetUp()
{
    char pattern[] = "/tmp/gamecenter-XXXXXX";
    folder = mkdtemp(pattern);
    pal::SetMainBundle(&bundle);
    gamekit::SetManualCompletions(true);
    gamekit::Unload();
    ResetGameCenterBridgeForTests();
    GameCenterPlatform::ResetStatics();
    support_detail::g_Root = &root;
    SetGameCenterRootViewControllerFunction(&support_detail::Root);
    recorder = managed::New<CallbackRecorder>();
    m_Platform = managed::New<GameCenterPlatform>();
}

void GameCenterWorld::TearDown()
{
    // Nothing may stay pending into the next test.
    gamekit::RunCompletions();
    while (Frame())
    {
    }
    pal::DismissModally(root, false);
    ResetGameCenterBridgeForTests();
    GameCenterPlatform::ResetStatics();
    gamekit::Unload();
    SetGameCenterRootViewControllerFunction(nullptr);
    pal::SetMainBundle(nullptr);
    std::string command = "rm -rf " + folder;
    (void)std::system(command.c_str());
}

void GameCenterWorld::Configure(const std::string& dictBody)
{
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + dictBody +
                             "</dict></plist>\n";
    ASSERT_TRUE(gamekit::LoadConfigurationText(text));
}

void GameCenterWorld::AddPhoto(const std::string& file, int width, int height)
{
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4, 200);
    std::vector<uint8_t> png;
    ASSERT_TRUE(pal::EncodePNG(rgba.data(), width, height, &png));
    const std::string path = folder + "/" + file;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    bundle.resources[file] = path;
}

size_t GameCenterWorld::RunKit()
{
    return gamekit::RunCompletions();
}

bool GameCenterWorld::Frame()
{
    const size_t before = GetGameCenterQueuedCallCount();
    PumpGameCenterCallbacks();
    return before != 0;
}

void GameCenterWorld::Frames(int n)
{
    for (int i = 0; i < n; ++i)
        Frame();
}

namespace support_detail
{
managed::Ref<managed::Delegate> Make(CallbackRecorder* target, const char* method, int params)
{
    return managed::Delegate::Create(managed::Ref<managed::Object>(target),
                                     managed::FindMethod(CallbackRecorder::StaticClass(), method, params));
}
} // namespace support_detail

managed::Ref<managed::Delegate> GameCenterWorld::BoolCallback()
{
    return support_detail::Make(recorder.Get(), "OnBool", 1);
}
managed::Ref<managed::Delegate> GameCenterWorld::BoolTextCallback()
{
    return support_detail::Make(recorder.Get(), "OnBoolText", 2);
}
managed::Ref<managed::Delegate> GameCenterWorld::ArrayCallback()
{
    return support_detail::Make(recorder.Get(), "OnArray", 1);
}

std::string GameCenterWorld::Calls() const
{
    std::string out;
    for (const std::string& c : recorder->calls)
        out += (out.empty() ? "" : " ") + c;
    return out;
}

managed::Ref<managed::Array> GameCenterWorld::Strings(const std::vector<const char*>& items)
{
    managed::Ref<managed::Array> array = managed::Array::New(managed::Corlib().string, items.size());
    for (size_t i = 0; i < items.size(); ++i)
        static_cast<managed::Object**>(array->GetData())[i] = socialtest::Str(items[i]).Detach();
    return array;
}

void GameCenterWorld::SignIn()
{
    managed::Ref<managed::Delegate> cb = BoolTextCallback();
    Platform().AuthenticateWithError(Platform().GetLocalUser().Get(), cb.Get());
    ASSERT_TRUE(Platform().GetLocalUser()->get_authenticated());
    recorder->calls.clear();
}

std::string Profiles(managed::Array* profiles)
{
    if (profiles == nullptr)
        return "<null>";
    std::string out;
    for (uint64_t i = 0; i < profiles->GetLength(); ++i)
    {
        auto* p = static_cast<UserProfile*>(static_cast<managed::Object**>(profiles->GetData())[i]);
        if (!out.empty())
            out += " ";
        if (p == nullptr)
        {
            out += "<empty>";
            continue;
        }
        out += socialtest::Utf8(p->get_id()) + "/" + socialtest::Utf8(p->get_userName()) + "/" +
               (p->get_isFriend() ? "friend" : "other");
    }
    return out;
}

int32_t NativeWidth(managed::Object* texture)
{
    auto* native = static_cast<::Texture2D*>(ScriptingObjectGetCachedPtr(texture));
    return native != nullptr ? native->GetDataWidth() : -1;
}
} // namespace gctest

namespace gctest
{
int32_t NativeFormat(managed::Object* texture)
{
    auto* native = static_cast<::Texture2D*>(ScriptingObjectGetCachedPtr(texture));
    return native != nullptr ? native->GetTextureFormat() : -1;
}
int32_t NativeMipCount(managed::Object* texture)
{
    auto* native = static_cast<::Texture2D*>(ScriptingObjectGetCachedPtr(texture));
    return native != nullptr ? native->CountDataMipmaps() : -1;
}
} // namespace gctest
