#include "Classes/CaptureAuthorization.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "platform/pal/CaptureAuthorization.h"
#include "platform/pal/testing/FakeCaptureAuthorization.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace captureauthorizationtests
{
struct Logged
{
    std::string message;
    int32_t mode;
};
std::vector<Logged> g_Logged;
void RecordLog(const LogEntry& entry, LogType, bool)
{
    g_Logged.push_back({entry.message.c_str(), entry.mode});
}

int g_Resumed = 0;
void CountCleanup(void*)
{
    ++g_Resumed;
}
void NoResume(ManagedBehaviour*, void*) {}

class CaptureAuthorization : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetCaptureAuthorizationForTests();
        pal::SetCaptureAuthorization(&m_Fake);
        g_Logged.clear();
        g_Resumed = 0;
        EngineCallbacks::Get().logEntry().Register(&RecordLog);
    }
    void TearDown() override
    {
        EngineCallbacks::Get().logEntry().Unregister(&RecordLog);
        ResetCaptureAuthorizationForTests();
        pal::SetCaptureAuthorization(nullptr);
    }
    pal::FakeCaptureAuthorization m_Fake;
};

TEST_F(CaptureAuthorization, CombinedStateTable)
{
    struct Case
    {
        int32_t video, audio;
        uint32_t kinds;
        int32_t state;
    };
    const Case cases[] = {
        {0, 0, 0, 1}, {2, 2, 0, 1},                // nothing asked: granted
        {0, 1, 1, 0}, {1, 0, 1, 1}, {2, 1, 1, 2}, // camera alone
        {1, 0, 2, 0}, {0, 1, 2, 1}, {1, 2, 2, 2}, // microphone alone
        {1, 0, 3, 0}, {1, 1, 3, 1}, {0, 0, 3, 0}, // both
        {2, 0, 3, 2}, {0, 2, 3, 2}, {1, 2, 3, 2}, {2, 1, 3, 2},
        {1, 1, 4, 1}, // unknown bits are ignored
    };
    for (const Case& c : cases)
    {
        m_Fake.video = c.video;
        m_Fake.audio = c.audio;
        EXPECT_EQ(c.state, GetCaptureAuthorizationStatus(c.kinds)) << c.video << c.audio << " kinds " << c.kinds;
        EXPECT_EQ(c.state == 1, HasUserAuthorization(c.kinds));
    }
}

TEST_F(CaptureAuthorization, LinuxAnswersRefusedForBothKindsAndRequestsCompleteAtOnce)
{
    pal::SetCaptureAuthorization(nullptr);
    EXPECT_EQ(2, GetCaptureDeviceAuthorizationStatus(kCaptureKindVideo));
    EXPECT_EQ(2, GetCaptureDeviceAuthorizationStatus(kCaptureKindAudio));
    EXPECT_FALSE(HasUserAuthorization(kCaptureKindVideo | kCaptureKindAudio));
    EXPECT_TRUE(HasUserAuthorization(0));
    for (uint32_t kinds : {0u, 1u, 2u, 3u})
    {
        AsyncOperation* op = RequestUserAuthorization(kinds);
        ASSERT_NE(nullptr, op);
        EXPECT_NE(nullptr, dynamic_cast<AVCaptureAuthDoneOperation*>(op));
        EXPECT_TRUE(op->IsDone());
        EXPECT_EQ(0.0f, op->GetProgress());
        EXPECT_EQ(1, op->GetRefCount());
        EXPECT_EQ(kMemDefault, op->GetMemoryLabel());
        op->Release();
    }
    EXPECT_EQ(nullptr, GetPendingCaptureAuthorization());
}

TEST_F(CaptureAuthorization, RefusedCameraCompletesAtOnceWithoutAsking)
{
    m_Fake.video = 2;
    m_Fake.audio = 0;
    AsyncOperation* op = RequestUserAuthorization(kCaptureKindVideo | kCaptureKindAudio);
    ASSERT_NE(nullptr, dynamic_cast<AVCaptureAuthDoneOperation*>(op));
    EXPECT_TRUE(m_Fake.requests.empty());
    op->Release();
}

TEST_F(CaptureAuthorization, OnePendingRequestCompletedOnce)
{
    m_Fake.video = 1;
    m_Fake.audio = 0;
    EXPECT_EQ(1, GetCaptureAuthorizationStatus(kCaptureKindVideo));
    AsyncOperation* op = RequestUserAuthorization(kCaptureKindVideo | kCaptureKindAudio);
    auto* pending = dynamic_cast<AVCaptureAuthOperation*>(op);
    ASSERT_NE(nullptr, pending);
    EXPECT_EQ(pending, GetPendingCaptureAuthorization());
    EXPECT_EQ(2, pending->GetRequestedKindCount());
    EXPECT_EQ(2, pending->GetRefCount()); // the caller's and the pending slot's
    EXPECT_FALSE(pending->IsDone());
    ASSERT_EQ(2u, m_Fake.requests.size());
    EXPECT_EQ(pal::CaptureKind::kVideo, m_Fake.requests[0]);
    EXPECT_EQ(pal::CaptureKind::kAudio, m_Fake.requests[1]);
    int coroutine = 0;
    pending->SetCompletionHook(&NoResume, nullptr, &coroutine, &CountCleanup);

    // A second request while the first waits is refused with the error.
    EXPECT_EQ(nullptr, RequestUserAuthorization(kCaptureKindAudio));
    ASSERT_EQ(1u, g_Logged.size());
    EXPECT_EQ("A RequestUserAuthorization is already pending.", g_Logged[0].message);
    EXPECT_EQ(int32_t(kLogModeError), g_Logged[0].mode);
    EXPECT_EQ(2u, m_Fake.requests.size());

    CaptureAuthorizationFinished();
    EXPECT_TRUE(pending->IsDone());
    EXPECT_EQ(1, g_Resumed);
    EXPECT_EQ(nullptr, GetPendingCaptureAuthorization());
    EXPECT_EQ(1, pending->GetRefCount());
    CaptureAuthorizationFinished(); // nothing pending: the hook does not run again
    EXPECT_EQ(1, g_Resumed);
    pending->Release();

    // Later requests find the finished flag set: done at once, even while asking.
    m_Fake.video = 0;
    AsyncOperation* again = RequestUserAuthorization(kCaptureKindVideo);
    auto* second = dynamic_cast<AVCaptureAuthOperation*>(again);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(1, second->GetRequestedKindCount());
    EXPECT_TRUE(second->IsDone());
    CaptureAuthorizationFinished();
    second->Release();
}

TEST_F(CaptureAuthorization, TheCallerMayDropItsReferenceFirst)
{
    m_Fake.audio = 0;
    AsyncOperation* op = RequestUserAuthorization(kCaptureKindAudio);
    ASSERT_NE(nullptr, dynamic_cast<AVCaptureAuthOperation*>(op));
    EXPECT_EQ(1, dynamic_cast<AVCaptureAuthOperation*>(op)->GetRequestedKindCount());
    op->Release(); // the managed wrapper went away
    EXPECT_EQ(1, GetPendingCaptureAuthorization()->GetRefCount());
    CaptureAuthorizationFinished(); // drops the last reference
    EXPECT_EQ(nullptr, GetPendingCaptureAuthorization());
    EXPECT_TRUE(IsCaptureAuthorizationFinished());
}
} // namespace captureauthorizationtests
