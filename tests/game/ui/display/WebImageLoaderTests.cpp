// The web image loader and the asset child loader: a PNG served by the loopback HTTP server lands
// in a raw image (destroying the one it replaces) and the callback runs once; a bare path loads
// the local file; an answer with an error status or bytes no decoder reads is logged and leaves
// the image alone; the addresses kept and prefixed.
#include <gtest/gtest.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include "Classes/Quarn/WebRequestTransportSetup.h"
#include "engine/graphics/textures/imagefile/ImageDecoders.h"
#include "engine/player/jobs/BackgroundWorker.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/ui/images/UIImages.h"
#include "engine/web/scripting/WebRequestScripting.h"
#include "engine/webrequest/QuarnWebRequestManager.h"
#include "framework/scheduling/Scheduler.h"
#include "game/ui/WebImageLoaders.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "tests/game/ui/display/DisplayTestSupport.h"
#include "tests/support/TestHttpServer.h"

namespace webimageloadertests
{
namespace dts = displaytestsupport;
using VelmoraGame::RawImageWebLoader;

std::vector<managed::Ref<managed::IEnumerator>>& Routines()
{
    static auto* list = new std::vector<managed::Ref<managed::IEnumerator>>();
    return *list;
}
managed::Object* StartCoroutine(managed::Object*, managed::Object* routine)
{
    if (auto* e = dynamic_cast<managed::IEnumerator*>(routine))
        Routines().push_back(managed::Ref<managed::IEnumerator>(e));
    return routine;
}

void Append(void* output, const void* bytes, size_t count)
{
    static_cast<std::string*>(output)->append(static_cast<const char*>(bytes), count);
}
// A 2 x 2 PNG of one colour.
std::string Png(uint8_t r, uint8_t g, uint8_t b)
{
    const uint8_t pixels[16] = {r, g, b, 255, r, g, b, 255, r, g, b, 255, r, g, b, 255};
    std::string out;
    EXPECT_EQ(1, EncodePNG(pixels, 2, 2, 8, 4, &out, &Append));
    return out;
}

class Counter : public managed::Object
{
    MANAGED_OBJECT(Counter)
public:
    void Done() { ++calls; }
    int calls = 0;
};

class WebImageLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static bool once = [] {
            managed::RegisterTypedInternalCall("QuarnEngine.ManagedBehaviour::StartCoroutine_Auto_Internal", &StartCoroutine);
            managed::ClassBuilder<Counter>(*managed::GetOrCreateImage("WebImageTests.dll"), "WebImageTests", "Counter")
                .Method("Done", &Counter::Done);
            CreateManagedScriptForClass(VelmoraRuntime::RegisterSchedulerClass());
            RegisterWebRequestScripting();
            CreateJobSystem();
            CreateQuarnWebRequestManager();
            GetQuarnWebRequestManager().Initialize();
            QuarnInstallWebRequestTransport();
            return true;
        }();
        (void)once;
        Routines().clear();
        GameObject* go = ui.MakeUIObject("Picture", nullptr, true);
        raw = ui.Add<UICore::RawImage>(go);
        go->Activate();
        counter = managed::New<Counter>();
        callback = managed::Delegate::Create(managed::Ref<managed::Object>(counter.Get()), managed::FindMethod(counter->GetClass(), "Done", 0));
    }
    void TearDown() override { Routines().clear(); }
    // Frames until the loader's routine ends (or time runs out).
    bool RunRoutines()
    {
        for (int i = 0; i < 5000 && !Routines().empty(); ++i)
        {
            if (BackgroundWorker* worker = GetBackgroundWorker())
                worker->ExecuteMainThreadCallbacks();
            std::vector<managed::Ref<managed::IEnumerator>> running;
            running.swap(Routines());
            for (auto& r : running)
                if (r->MoveNext())
                    Routines().push_back(r);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return Routines().empty();
    }
    void Load(const std::string& address)
    {
        RawImageWebLoader::LoadRawImage(raw, managed::String::NewUTF8(address.c_str()).Get(), callback.Get());
    }
    int32_t Width()
    {
        static managed::InternalCall<int32_t (*)(managed::Object*)> call("QuarnEngine.Texture::Internal_GetWidth");
        return raw->GetTexture() ? call(raw->GetTexture().Get()) : -1;
    }

    bool m_Started = (dts::EnsureStarted(), true);
    uicoretest::UIWorld ui;
    UICore::RawImage* raw = nullptr;
    managed::Ref<Counter> counter;
    managed::Ref<managed::Delegate> callback;
};
} // namespace webimageloadertests

using webimageloadertests::WebImageLoaderTest;
using VelmoraGame::RawImageWebLoader;

TEST_F(WebImageLoaderTest, AddressesWithEitherPrefixStayAndOthersBecomeLocalFiles)
{
    struct Case
    {
        const char* in;
        const char* out;
    } cases[] = {{"http://127.0.0.1/a.png", "http://127.0.0.1/a.png"},
                 {"https://host/a.png", "https://host/a.png"},
                 {"file:///tmp/a.png", "file:///tmp/a.png"},
                 {"/tmp/a.png", "file:///tmp/a.png"},
                 {"ftp://host/a.png", "file://ftp://host/a.png"},
                 {"", "file://"}};
    for (const Case& c : cases)
        EXPECT_EQ(c.out, RawImageWebLoader::NormaliseAddress(c.in)) << c.in;
}

TEST_F(WebImageLoaderTest, ServedImageLandsOnceReplacesTheLastAndFailuresLeaveTheImage)
{
    const std::string red = webimageloadertests::Png(255, 0, 0);
    testsupport::TestHttpServer server([&](const testsupport::TestHttpRequest& request) {
        testsupport::TestHttpResponse response;
        if (request.target == "/red.png")
            response.body = red;
        else if (request.target == "/missing.png")
        {
            response.status = 404;
            response.reason = "Not Found";
        }
        else
            response.body = "not an image";
        return response;
    });
    Load(server.Url("/red.png"));
    ASSERT_TRUE(RunRoutines());
    EXPECT_EQ(1, counter->calls);
    ASSERT_TRUE(raw->GetTexture());
    EXPECT_EQ(2, Width());
    managed::Ref<QuarnEngine::Texture> first = raw->GetTexture();
    // A second image destroys the first downloaded one.
    Load(server.Url("/red.png"));
    ASSERT_TRUE(RunRoutines());
    EXPECT_EQ(2, counter->calls);
    EXPECT_NE(first.Get(), raw->GetTexture().Get());
    ui.Frame();
    EXPECT_FALSE(QuarnEngine::ObjectIdentity::IsAlive(first.Get()));
    // An error status and undecodable bytes: logged, no callback, the image keeps its texture.
    managed::Ref<QuarnEngine::Texture> shown = raw->GetTexture();
    behaviourtest::Logged().clear();
    Load(server.Url("/missing.png"));
    ASSERT_TRUE(RunRoutines());
    EXPECT_TRUE(behaviourtest::LogContains("failed: 404")) << "the download error";
    Load(server.Url("/garbage"));
    ASSERT_TRUE(RunRoutines());
    EXPECT_TRUE(behaviourtest::LogContains("gave no texture"));
    EXPECT_EQ(2, counter->calls);
    EXPECT_EQ(shown.Get(), raw->GetTexture().Get());
}

TEST_F(WebImageLoaderTest, BarePathLoadsTheLocalFile)
{
    namespace fs = std::filesystem;
    const fs::path file = fs::temp_directory_path() / ("webimage_" + std::to_string(::getpid()) + ".png");
    std::ofstream(file, std::ios::binary) << webimageloadertests::Png(0, 0, 255);
    Load(file.string());
    ASSERT_TRUE(RunRoutines());
    fs::remove(file);
    EXPECT_EQ(1, counter->calls);
    EXPECT_EQ(2, Width());
}

namespace webimageloadertests
{
class InstanceCounter : public managed::Object
{
    MANAGED_OBJECT(InstanceCounter)
public:
    void Got(QuarnEngine::GameObject* go)
    {
        ++calls;
        last = managed::Ref<QuarnEngine::GameObject>(go);
    }
    int calls = 0;
    managed::Ref<QuarnEngine::GameObject> last;
};

class AssetChildLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static bool once = [] {
            managed::ClassBuilder<InstanceCounter>(*managed::GetOrCreateImage("WebImageTests.dll"), "WebImageTests",
                                                   "InstanceCounter")
                .Method("Got", &InstanceCounter::Got);
            return true;
        }();
        (void)once;
    }
    managed::Ref<managed::Delegate> Callback(managed::Ref<InstanceCounter>& counter)
    {
        counter = managed::New<InstanceCounter>();
        return managed::Delegate::Create(managed::Ref<managed::Object>(counter.Get()), managed::FindMethod(counter->GetClass(), "Got", 1));
    }
    static QuarnEngine::GameObject* M(GameObject* go) { return dynamic_cast<QuarnEngine::GameObject*>(uicoretest::UIWorld::Wrap(go)); }

    bool m_Started = (dts::EnsureStarted(), true);
    uicoretest::UIWorld ui;
};
} // namespace webimageloadertests

using webimageloadertests::AssetChildLoaderTest;

TEST_F(AssetChildLoaderTest, TheLastWaitingCallbackGetsTheChildOnceAndLaterOnesAtOnce)
{
    GameObject* host = ui.MakeUIObject("Host");
    host->Activate();
    auto* loader = ui.Add<VelmoraGame::AssetChildLoader>(host);
    GameObject* prefab = ui.MakeUIObject("Prefab");
    managed::Ref<webimageloadertests::InstanceCounter> early, waiting, late;
    loader->GetInstance(Callback(early).Get());
    loader->GetInstance(Callback(waiting).Get()); // replaces the earlier one
    // Nothing that is a game object: the engine's instantiation reports it, nobody is answered.
    EXPECT_ANY_THROW(loader->Adopt(nullptr));
    EXPECT_EQ(0, waiting->calls);
    loader->Adopt(M(prefab));
    EXPECT_EQ(0, early->calls);
    ASSERT_EQ(1, waiting->calls);
    ASSERT_TRUE(waiting->last);
    EXPECT_NE(M(prefab), waiting->last.Get());
    // The instance is the loader's child.
    auto* made = static_cast<GameObject*>(ScriptingObjectGetCachedPtr(waiting->last.Get()));
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(&host->GetTransform(), made->GetTransform().GetParent());
    loader->GetInstance(Callback(late).Get());
    EXPECT_EQ(1, late->calls);
    EXPECT_EQ(waiting->last.Get(), late->last.Get());
    EXPECT_EQ(1, waiting->calls);
}
