#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include "Classes/Quarn/WebRequestTransportSetup.h"
#include "engine/object/GameObject.h"
#include "engine/player/jobs/BackgroundWorker.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/player/services/AsyncOperation.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/EngineRecords.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/webrequest/QuarnWebRequestManager.h"
#include "engine/web/scripting/ManagedWebRequest.h"
#include "engine/web/scripting/WebDownload.h"
#include "engine/web/scripting/WebRequestScripting.h"
#include "platform/managed/Format.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"
#include "tests/support/TestHttpServer.h"

namespace coroutinewaittests
{
namespace net = QuarnEngine::Networking;
using behaviourtest::Calls;

std::string Utf8(const managed::String* s)
{
    return s != nullptr ? managed::Utf8Of(managed::ViewOf(s)) : std::string("<null>");
}

namespace coroutinewait_detail
{
void DestroyOperation(QuarnEngine::AsyncOperation* self)
{
    if (self == nullptr || self->m_Ptr == nullptr)
        return;
    ::AsyncOperation* operation = static_cast<::AsyncOperation*>(self->m_Ptr);
    self->m_Ptr = nullptr;
    operation->Release();
}
} // namespace coroutinewait_detail

testsupport::TestHttpResponse Route(const testsupport::TestHttpRequest& request)
{
    testsupport::TestHttpResponse response;
    response.body = request.target == "/greeting" ? "hello from the server" : "other";
    response.delayMilliseconds = 20;
    return response;
}

// A behaviour on an active game object, the engine side of requests and a server.
class CoroutineWaitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterWebRequestScripting();
        if (managed::FindInternalCall("QuarnEngine.AsyncOperation::InternalDestroy") == nullptr)
            managed::RegisterTypedInternalCall("QuarnEngine.AsyncOperation::InternalDestroy",
                                               &coroutinewait_detail::DestroyOperation);
        CreateJobSystem();
        CreateQuarnWebRequestManager();
        GetQuarnWebRequestManager().Initialize();
        QuarnInstallWebRequestTransport();
        go = world.MakeGameObject("fetcher");
        behaviour = world.AddScript(*go, behaviourtest::SteeredClass());
        go->Activate();
        world.Frame();
        Calls().clear();
    }
    void TearDown() override
    {
        behaviourtest::Steered::asyncOperationObject = nullptr;
        behaviourtest::Steered::awaitedCoroutine = nullptr;
        ScriptingGarbageCollect();
        GetQuarnWebRequestManager().Cleanup();
        if (BackgroundWorker* worker = GetBackgroundWorker())
            worker->ExecuteMainThreadCallbacks();
        DestroyJobSystem();
        ScriptingGarbageCollect();
    }
    // Frames, with the main-thread queue served between them, until the call is seen.
    bool RunFramesUntil(const std::string& call)
    {
        for (int i = 0; i < 10000; ++i)
        {
            for (const std::string& c : Calls())
                if (c == call)
                    return true;
            if (BackgroundWorker* worker = GetBackgroundWorker())
                worker->ExecuteMainThreadCallbacks();
            world.Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    behaviourtest::World world;
    testsupport::TestHttpServer server{&Route};
    GameObject* go = nullptr;
    ManagedBehaviour* behaviour = nullptr;
};

TEST_F(CoroutineWaitTest, ACoroutineWaitsOnBeginSendAndReadsTheText)
{
    managed::Ref<net::QuarnWebRequest> request =
        net::QuarnWebRequest::Get(managed::String::NewUTF8(server.Url("/greeting").c_str()).Get());
    managed::Ref<QuarnEngine::AsyncOperation> operation = request->BeginSend();
    behaviourtest::Steered::asyncOperationObject = operation.Get();
    behaviour->StartCoroutineByName("YieldAsync", nullptr);
    EXPECT_FALSE(request->get_isDone());
    world.Frame();
    EXPECT_EQ(std::count(Calls().begin(), Calls().end(), "async:after"), 0);
    ASSERT_TRUE(RunFramesUntil("async:after"));
    EXPECT_TRUE(request->get_isDone());
    EXPECT_EQ(Utf8(request->get_downloadHandler()->get_text().Get()), "hello from the server");
    request->Dispose();
}

TEST_F(CoroutineWaitTest, ACoroutineYieldsAWebDownloadUntilItIsDone)
{
    managed::Ref<QuarnEngine::WebDownload> download =
        managed::New<QuarnEngine::WebDownload>(managed::String::NewUTF8(server.Url("/greeting").c_str()).Get());
    behaviourtest::Steered::awaitedCoroutine = download.Get();
    behaviour->StartCoroutineByName("WaitOther", nullptr);
    EXPECT_TRUE(download->get_keepWaiting());
    world.Frame();
    EXPECT_EQ(std::count(Calls().begin(), Calls().end(), "wait:after"), 0);
    ASSERT_TRUE(RunFramesUntil("wait:after"));
    EXPECT_TRUE(download->get_isDone());
    EXPECT_EQ(Utf8(download->get_text().Get()), "hello from the server");
    download->Dispose();
}
} // namespace coroutinewaittests
