// The playback manager and the engine clip playback. The decode passes are run by the tests on
// a platform with no decode threads (so nothing races them), except where the threads
// themselves are under test; time comes from a clock the tests set.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>
#include <unistd.h>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/FileSystem.h"
#include "engine/video/manager/VideoClipPlayback.h"
#include "engine/video/manager/VideoPlaybackMgr.h"
#include "engine/video/playback/VideoMediaOutput.h"
#include "engine/video/vp8/VP8VideoMedia.h"
#include "tools/sample/SampleWebmClips.h"

namespace videomanagertests
{
double gNow = 0.0;
double TestNow()
{
    return gNow;
}
int32_t NoThreads()
{
    return 0;
}
int32_t OneThread()
{
    return 1;
}
int32_t FourThreads()
{
    return 4;
}
std::atomic<int> gThreadStarts{0};
void CountStart(const char* name)
{
    if (std::string(name) == "QuarnVideo")
        gThreadStarts.fetch_add(1);
}
void NoStop() {}
const VideoPlatform kNoThreads = {&NoThreads, &CountStart, &NoStop};
const VideoPlatform kOneThread = {&OneThread, &CountStart, &NoStop};
const VideoPlatform kFourThreads = {&FourThreads, &CountStart, &NoStop};
// The bound on a wait for the decode threads to fall asleep: reached only by a build whose
// threads never do.
const double kIdleLimitSeconds = 20.0;

struct Calls
{
    int loopPoints = 0;
    int decodeStarts = 0;
    std::vector<int> seeks;
};
void OnLoopPoint(void* user)
{
    if (user != nullptr)
        static_cast<Calls*>(user)->loopPoints++;
}
void OnDecodeStart(void* user)
{
    if (user != nullptr)
        static_cast<Calls*>(user)->decodeStarts++;
}
Calls* gSeekCalls = nullptr;
void OnSeekA(void*)
{
    gSeekCalls->seeks.push_back(1);
}
void OnSeekB(void*)
{
    gSeekCalls->seeks.push_back(2);
}

class VideoManagerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (GetFileSystemPointer() == nullptr)
            CreateFileSystem();
        char pattern[] = "/tmp/videomgrXXXXXX";
        const char* made = mkdtemp(pattern);
        s_Root = made != nullptr ? made : "/tmp";
        s_Bars = s_Root + "/bars.webm";
        webmtest::WriteFile(s_Bars, webmtest::MakeNamedClip("bars"));
        webmtest::ClipOptions shortClip;
        shortClip.frames = 20;
        s_Short = s_Root + "/short.webm";
        webmtest::WriteFile(s_Short, webmtest::MakeClip(shortClip));
    }
    static void TearDownTestSuite()
    {
        const std::string command = "rm -rf '" + s_Root + "'";
        if (std::system(command.c_str()) != 0)
            return;
    }
    void SetUp() override
    {
        gNow = 0.0;
        SetVideoRealtimeFunction(&TestNow);
        SetVideoPlatform(&kNoThreads);
    }
    void TearDown() override
    {
        SetVideoPlatform(nullptr);
        SetVideoRealtimeFunction(nullptr);
        EXPECT_EQ(VideoPlaybackMgr::Get(), nullptr) << "a test left playbacks behind";
    }
    static VideoClipPlayback* Clip(const std::string& path, Calls* calls = nullptr)
    {
        VideoPlayback* p = VideoPlaybackMgr::CreatePlaybackForClip(path.c_str(), path.c_str(), 0, 0, 4, false, false,
                                                                  nullptr, &OnDecodeStart, &OnLoopPoint, calls);
        return static_cast<VideoClipPlayback*>(p);
    }
    // Decode passes until the pool of every playback is full (or nothing has work).
    static void Fill(VideoDecodeThread* thread)
    {
        for (int i = 0; i < 200 && VideoPlaybackMgr::Get()->RunDecodePass(thread); ++i)
        {
        }
    }

    static std::string s_Root, s_Bars, s_Short;
};
std::string VideoManagerTest::s_Root, VideoManagerTest::s_Bars, VideoManagerTest::s_Short;

TEST_F(VideoManagerTest, MediaTypesComeFromTheExtension)
{
    const std::vector<std::pair<const char*, int32_t>> cases = {
        {"/data/movie.MP4", 0},
        {"/data/a.mov", 0},
        {"/data/a.dv", 0},
        {"/data/a.m4v", 0},
        {"/data/a.mpg", 0},
        {"/data/a.mpeg", 0},
        {"/data/a.ogv", 3},
        {"/data/clip.webm", 4},
        {"/data/clip.VP8", 4},
        {"Data/samplevideo.resource", 4},
        {"https://example.test/clip.webm?token=1", 4},
        {"/data/clip.avi", 6},
        {"file:///data/clip.avi", 6},
        {"FILE:///data/clip.avi", 6},
        {"/data/noextension", 6},
        {"https://example.test/videos/stream", 0},
        {"https://example.test/clip.avi", 0},
        {"https://example.test/a.webm?v=1.2", 0}, // the text after the last dot is "2"
        {"/data.dir/clip", 6},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MediaTypeFromPath(c.first), c.second) << c.first;
    VideoMedia* none = CreateMediaForType(0);
    EXPECT_EQ(none, nullptr);
    VideoMedia* webm = CreateMediaFromPath(s_Bars.c_str());
    ASSERT_NE(webm, nullptr);
    EXPECT_EQ(webm->GetFrameCount(), 90u);
    QUARN_DELETE(webm, kMemVideo);
    EXPECT_EQ(CreateMediaFromPath((s_Root + "/missing.webm").c_str()), nullptr);
    EXPECT_EQ(CreateMediaFromPath((s_Root + "/clip.avi").c_str()), nullptr);
}

TEST_F(VideoManagerTest, TheManagerLivesFromTheFirstPlaybackToTheLast)
{
    EXPECT_EQ(VideoPlaybackMgr::Get(), nullptr);
    // Refused: no source for the type, a platform type without the platform player, an empty path.
    EXPECT_EQ(VideoPlaybackMgr::CreatePlaybackForClip((s_Root + "/a.avi").c_str(), "", 0, 0, 6, false, false, nullptr,
                                                      nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(VideoPlaybackMgr::CreatePlaybackForUrl("https://example.test/a.mp4", false, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(VideoPlaybackMgr::CreatePlaybackForUrl("https://example.test/a.mp4", true, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(Clip(""), nullptr);
    EXPECT_EQ(Clip(s_Root + "/missing.webm"), nullptr);
    EXPECT_EQ(VideoPlaybackMgr::Get(), nullptr);

    VideoClipPlayback* a = Clip(s_Bars);
    ASSERT_NE(a, nullptr);
    VideoPlaybackMgr* first = VideoPlaybackMgr::Get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(a->GetStatus(), 0);
    EXPECT_TRUE(a->IsPrepared());
    EXPECT_EQ(a->GetWidth(), 160u);
    EXPECT_EQ(a->GetFrameCount(), 90u);
    EXPECT_NEAR(a->GetDuration(), 3.0f, 1e-5f);
    VideoClipPlayback* b = Clip(s_Short);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(first->GetEnginePlaybacks().size(), 2u);
    VideoPlaybackMgr::DestroyPlayback(a);
    EXPECT_EQ(VideoPlaybackMgr::Get(), first);
    VideoPlaybackMgr::DestroyPlayback(b);
    EXPECT_EQ(VideoPlaybackMgr::Get(), nullptr);
    VideoPlaybackMgr::DestroyPlayback(nullptr);
}

TEST_F(VideoManagerTest, FourDecodeThreadsServeThePlaybacksAndStopWithTheManager)
{
    SetVideoPlatform(&kFourThreads);
    gThreadStarts = 0;
    Calls calls;
    VideoClipPlayback* p = Clip(s_Bars, &calls);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(VideoPlaybackMgr::Get()->GetDecodeThreadCount(), 4u);
    p->PlayWithClock();
    // The threads fill the pool and fall asleep.
    ASSERT_TRUE(VideoPlaybackMgr::Get()->WaitUntilDecodeIdle(kIdleLimitSeconds));
    EXPECT_TRUE(p->IsReady());
    p->GetLock().Lock();
    const int starts = calls.decodeStarts;
    p->GetLock().Unlock();
    EXPECT_EQ(starts, 1);
    VideoPlaybackMgr::DestroyPlayback(p);
    EXPECT_EQ(VideoPlaybackMgr::Get(), nullptr);
    EXPECT_EQ(gThreadStarts.load(), 4);
}

// The World screen's case: the Video screen hidden, its clip playing and nothing presented. The
// decode thread sleeps until a frame leaves the pool (or another cause of work), however many
// frames go by; each cause wakes it and it fills the pool again.
TEST_F(VideoManagerTest, TheDecodeThreadSleepsUntilSomethingGivesItWork)
{
    SetVideoPlatform(&kOneThread);
    VideoClipPlayback* p = Clip(s_Bars);
    ASSERT_NE(p, nullptr);
    VideoPlaybackMgr* m = VideoPlaybackMgr::Get();
    ASSERT_EQ(m->GetDecodeThreadCount(), 1u);
    p->PlayWithClock();
    VideoClipImagePool& pool = static_cast<VideoMediaMemoryOutput*>(p->GetOutput())->GetPool();
    const uint32_t poolSize = pool.GetCount();
    ASSERT_EQ(poolSize, 16u);
    ASSERT_TRUE(m->WaitUntilDecodeIdle(kIdleLimitSeconds));
    EXPECT_EQ(pool.CountDecoded(), poolSize);

    // 300 frames within the first frame's time: the clock moves, nothing leaves the pool.
    const uint64_t asleep = m->GetDecodeWakeCount();
    for (int frame = 1; frame <= 300; ++frame)
    {
        gNow = frame * 1e-4;
        VideoPlaybackMgr::UpdateAllPlaybacks();
        ASSERT_TRUE(m->WaitUntilDecodeIdle(kIdleLimitSeconds)) << frame;
    }
    EXPECT_EQ(m->GetDecodeWakeCount(), asleep) << "the decode thread woke with nothing to do";

    struct Cause
    {
        const char* name;
        std::function<void()> act;
        double firstFrameTime; // of the pool once the thread is asleep again
    };
    const std::vector<Cause> causes = {
        // Frame 7 is due: frames 0 to 7 leave, 16 to 23 come in.
        {"frames presented", [&] { gNow = 0.25; int64_t i = -1; EXPECT_TRUE(p->UpdateTexture(nullptr, i)); }, 8.0 / 30.0},
        // The second step passes frame 8.
        {"steps forward", [&] { p->StepForward(); p->StepForward(); }, 9.0 / 30.0},
        // The pool emptied, the source goes on from frame 25.
        {"a stop", [&] { p->Stop(); }, 25.0 / 30.0},
        {"a seek", [&] { p->SeekToFrame(60, nullptr, nullptr); }, 2.0},
    };
    for (const Cause& c : causes)
    {
        const uint64_t before = m->GetDecodeWakeCount();
        c.act();
        ASSERT_TRUE(m->WaitUntilDecodeIdle(kIdleLimitSeconds)) << c.name;
        EXPECT_GT(m->GetDecodeWakeCount(), before) << c.name;
        EXPECT_EQ(pool.CountDecoded(), poolSize) << c.name;
        double first = 0.0;
        ASSERT_TRUE(p->GetOutput()->GetNextFrameTime(first)) << c.name;
        EXPECT_NEAR(first, c.firstFrameTime, 1e-6) << c.name;
    }
    // A playback added is filled too.
    VideoClipPlayback* second = Clip(s_Short);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(m->WaitUntilDecodeIdle(kIdleLimitSeconds));
    EXPECT_EQ(second->GetOutput()->GetReadyFrameCount(), 16u);
    VideoPlaybackMgr::DestroyPlayback(second);
    VideoPlaybackMgr::DestroyPlayback(p);
}

// The causes of work the main thread gives a clip after its end, each with a real decode thread
// asleep before it: a frame is presented at every step where one is due, and none stays frozen.
TEST_F(VideoManagerTest, AClipAtItsEndDecodesAgainForEveryLaterCauseOfWork)
{
    SetVideoPlatform(&kOneThread);
    VideoClipPlayback* p = Clip(s_Short);
    ASSERT_NE(p, nullptr);
    VideoPlaybackMgr* m = VideoPlaybackMgr::Get();
    const double frame = 1.0 / 30.0;
    // One frame of the game at `now`: the playbacks updated, the due frame shown (-1 for none),
    // and the thread asleep again.
    auto step = [&](VideoClipPlayback* playback, double now) {
        gNow = now;
        VideoPlaybackMgr::UpdateAllPlaybacks();
        int64_t index = -1;
        if (!playback->UpdateTexture(nullptr, index))
            index = -1;
        else
        {
            // No texture to show on: the frame shown is the one before the pool's first, or
            // the clip's last once the pool is empty.
            double next = 0.0;
            index = playback->GetOutput()->GetNextFrameTime(next) ? int64_t(std::lround(next * 30.0)) - 1
                                                                   : int64_t(playback->GetFrameCount()) - 1;
        }
        EXPECT_TRUE(m->WaitUntilDecodeIdle(kIdleLimitSeconds)) << now;
        return index;
    };
    p->PlayWithClock();
    ASSERT_TRUE(m->WaitUntilDecodeIdle(kIdleLimitSeconds));
    int64_t last = -1;
    double now = 0.0;
    for (int i = 0; i < 40; ++i)
        last = std::max(last, step(p, now += frame));
    // (The reader hands out frames past the clip's stated end: at least its last is shown.)
    EXPECT_GE(last, int64_t(p->GetFrameCount()) - 1) << "the clip played to its end";
    EXPECT_FALSE(p->IsPlaying());

    struct Cause
    {
        const char* name;
        std::function<void()> act;
        int frames;             // game frames stepped after it
        int64_t firstPresented; // the first frame shown after it
    };
    const std::vector<Cause> causes = {
        {"looping set at the end, then played", [&] { p->SetLoop(true); p->PlayWithClock(); }, 45, -2},
        // Paused, the frame shown stays in the pool: the one before the frame at 0.3 s is named.
        {"paused, then time set", [&] { p->PauseWithClock(); p->SeekWithClock(0.3, nullptr, nullptr); }, 3, 8},
        {"played again after the pause", [&] { p->PlayWithClock(); }, 30, -2},
        {"twice the speed", [&] { p->SetPlaybackSpeedKeepTime(2.0f); }, 30, -2},
        {"looping cleared, played to the end and from the start", [&] {
             p->SetLoop(false);
             for (int i = 0; i < 40; ++i)
                 step(p, now += frame);
             p->PlayWithClock();
             p->SeekWithClock(0.0, nullptr, nullptr);
         }, 10, 0},
    };
    for (const Cause& c : causes)
    {
        c.act();
        std::vector<int64_t> shown;
        for (int i = 0; i < c.frames; ++i)
        {
            const int64_t index = step(p, now += frame);
            if (index >= 0 && (shown.empty() || shown.back() != index))
                shown.push_back(index);
        }
        EXPECT_FALSE(shown.empty()) << c.name << ": nothing shown";
        if (shown.empty())
            continue;
        if (c.firstPresented >= 0)
        {
            EXPECT_EQ(shown.front(), c.firstPresented) << c.name;
        }
        // Frames kept coming: as many distinct frames as the steps could show, give or take a skip.
        if (c.firstPresented < 0)
        {
            EXPECT_GE(shown.size(), size_t(std::min(c.frames, 20) / 2)) << c.name << ": shown " << shown.size();
        }
    }

    // Two playbacks on the thread, one at its end: the other goes on.
    p->SetLoop(false);
    for (int i = 0; i < 40; ++i)
        step(p, now += frame);
    ASSERT_FALSE(p->IsPlaying());
    VideoClipPlayback* bars = Clip(s_Bars);
    ASSERT_NE(bars, nullptr);
    bars->PlayWithClock();
    ASSERT_TRUE(m->WaitUntilDecodeIdle(kIdleLimitSeconds));
    std::vector<int64_t> shown;
    for (int i = 0; i < 60; ++i)
    {
        const int64_t index = step(bars, now += frame);
        if (index >= 0 && (shown.empty() || shown.back() != index))
            shown.push_back(index);
    }
    EXPECT_GE(shown.size(), 50u) << "the playing clip beside an ended one";
    VideoPlaybackMgr::DestroyPlayback(bars);
    VideoPlaybackMgr::DestroyPlayback(p);
}

TEST_F(VideoManagerTest, PicksAlternateBetweenEquallyBufferedPlaybacks)
{
    VideoClipPlayback* a = Clip(s_Bars);
    ASSERT_NE(a, nullptr);
    VideoPlaybackMgr* m = VideoPlaybackMgr::Get();
    VideoDecodeThread thread(m);
    a->PlayWithClock();
    // One playback: no history.
    ASSERT_TRUE(m->RunDecodePass(&thread));
    EXPECT_TRUE(m->GetDecodeHistory().empty());
    EXPECT_EQ(a->m_PickCount, 0);
    a->SeekToFrame(0, nullptr, nullptr);
    ASSERT_TRUE(m->RunDecodePass(&thread)); // the seek empties the pool again

    VideoClipPlayback* b = Clip(s_Bars);
    ASSERT_NE(b, nullptr);
    b->PlayWithClock();
    std::vector<VideoClipPlayback*> order;
    for (int i = 0; i < 8; ++i)
    {
        VideoClipPlayback* picked = m->PickPlaybackToDecode(&thread);
        ASSERT_NE(picked, nullptr);
        EXPECT_EQ(picked->m_ServingThread.load(), &thread);
        // A playback being served is not picked by another thread.
        VideoDecodeThread other(m);
        VideoClipPlayback* second = m->PickPlaybackToDecode(&other);
        EXPECT_NE(second, picked);
        if (second != nullptr)
            second->m_ServingThread = nullptr;
        picked->GetLock().Lock();
        picked->DecodeStep();
        picked->m_ServingThread = nullptr;
        picked->GetLock().Unlock();
        order.push_back(picked);
    }
    for (size_t i = 1; i < order.size(); ++i)
        EXPECT_NE(order[i], order[i - 1]) << i;
    EXPECT_EQ(a->m_PickCount + b->m_PickCount, int(m->GetDecodeHistory().size()));
    VideoPlaybackMgr::DestroyPlayback(a);
    EXPECT_TRUE(m->GetDecodeHistory().empty() || m->GetDecodeHistory()[0] == b);
    for (VideoClipPlayback* h : m->GetDecodeHistory())
        EXPECT_EQ(h, b);
    VideoPlaybackMgr::DestroyPlayback(b);
}

TEST_F(VideoManagerTest, PausingTwiceStepsEveryPlaybackOnce)
{
    VideoClipPlayback* p = Clip(s_Bars);
    ASSERT_NE(p, nullptr);
    VideoPlaybackMgr* m = VideoPlaybackMgr::Get();
    VideoDecodeThread thread(m);
    Fill(&thread);
    p->PlayWithClock();
    gNow = 0.5;
    p->PauseWithClock();
    VideoPlaybackMgr::NotifyPlayerPaused();
    EXPECT_FALSE(m->IsStepRequested());
    VideoPlaybackMgr::NotifyPlayerPaused();
    EXPECT_TRUE(m->IsStepRequested());
    const double before = p->GetPresentationClock()->GetTime();
    VideoPlaybackMgr::UpdateAllPlaybacks();
    EXPECT_FALSE(m->IsStepRequested());
    EXPECT_NEAR(p->GetPresentationClock()->GetTime(), before + 1.0 / 30.0, 1e-6);
    VideoPlaybackMgr::UpdateAllPlaybacks();
    EXPECT_NEAR(p->GetPresentationClock()->GetTime(), before + 1.0 / 30.0, 1e-6);
    VideoPlaybackMgr::NotifyPlayerResumed();
    EXPECT_FALSE(m->IsPaused());
    VideoPlaybackMgr::DestroyPlayback(p);
}

TEST_F(VideoManagerTest, TheDueFrameIsPresentedAndTheEndCallsTheLoopPointOnce)
{
    Calls calls;
    VideoClipPlayback* p = Clip(s_Short, &calls);
    ASSERT_NE(p, nullptr);
    VideoPlaybackMgr* m = VideoPlaybackMgr::Get();
    VideoDecodeThread thread(m);
    p->PlayWithClock();
    Fill(&thread);
    EXPECT_EQ(calls.decodeStarts, 1);
    EXPECT_TRUE(p->IsReady());
    // At 0.25 s frame 7 is due: it and the frames before it leave the pool.
    gNow = 0.25;
    int64_t index = -1;
    EXPECT_TRUE(p->UpdateTexture(nullptr, index));
    double next = 0.0;
    ASSERT_TRUE(p->GetOutput()->GetNextFrameTime(next));
    EXPECT_NEAR(next, 8.0 / 30.0, 1e-6);
    p->Update();
    EXPECT_EQ(calls.loopPoints, 0);
    // The end (20 frames, 0.667 s): paused, one loop point, however often it updates.
    gNow = 5.0;
    p->Update();
    EXPECT_EQ(calls.loopPoints, 1);
    EXPECT_FALSE(p->IsPlaying());
    p->Update();
    p->Update();
    EXPECT_EQ(calls.loopPoints, 1);
    VideoPlaybackMgr::DestroyPlayback(p);
}

TEST_F(VideoManagerTest, ALoopingClipCallsTheLoopPointAtEachWrapAndRestartsItsSource)
{
    Calls calls;
    VideoClipPlayback* p = Clip(s_Short, &calls);
    ASSERT_NE(p, nullptr);
    VideoPlaybackMgr* m = VideoPlaybackMgr::Get();
    VideoDecodeThread thread(m);
    p->SetLoop(true);
    p->PlayWithClock();
    const double duration = double(p->GetDuration()); // the float the playback wraps at
    int wraps = 0;
    for (int step = 1; step <= 60; ++step)
    {
        gNow = step * 0.05;
        Fill(&thread);
        int64_t index = -1;
        p->UpdateTexture(nullptr, index);
        p->Update();
        wraps = int(gNow / duration);
        EXPECT_EQ(calls.loopPoints, wraps) << gNow;
        EXPECT_LT(p->GetTime(), duration);
    }
    EXPECT_GE(wraps, 4);
    VideoPlaybackMgr::DestroyPlayback(p);
}

TEST_F(VideoManagerTest, SeeksAreClampedAndOnlyTheLastPendingOneCompletes)
{
    Calls calls;
    gSeekCalls = &calls;
    VideoClipPlayback* p = Clip(s_Bars, &calls);
    ASSERT_NE(p, nullptr);
    VideoPlaybackMgr* m = VideoPlaybackMgr::Get();
    VideoDecodeThread thread(m);
    p->PlayWithClock();
    Fill(&thread);

    p->SeekToFrame(-5, &OnSeekA, nullptr);
    p->SeekToFrame(1000, &OnSeekB, nullptr);
    EXPECT_TRUE(p->HasPendingSeek());
    int64_t index = 0;
    EXPECT_FALSE(p->UpdateTexture(nullptr, index)); // nothing is shown while a seek is pending
    ASSERT_TRUE(m->RunDecodePass(&thread));
    EXPECT_FALSE(p->HasPendingSeek());
    p->Update();
    EXPECT_EQ(calls.seeks, std::vector<int>({2}));
    EXPECT_NEAR(p->GetPresentationClock()->GetTime(), 89.0 / 30.0, 1e-6);

    p->SeekToFrame(-5, &OnSeekA, nullptr);
    ASSERT_TRUE(m->RunDecodePass(&thread));
    p->Update();
    EXPECT_EQ(calls.seeks, std::vector<int>({2, 1}));
    EXPECT_NEAR(p->GetPresentationClock()->GetTime(), 0.0, 1e-6);

    // Keeping the clock: the seek completes and the clock stays.
    gNow = 1.0;
    const double clockBefore = p->GetPresentationClock()->GetTime();
    p->SeekToTimeKeepClock(&OnSeekB, nullptr, 2.0);
    ASSERT_TRUE(m->RunDecodePass(&thread));
    p->Update();
    EXPECT_EQ(calls.seeks.size(), 3u);
    EXPECT_NEAR(p->GetPresentationClock()->GetTime(), clockBefore, 1e-6);
    Fill(&thread);
    double next = 0.0;
    ASSERT_TRUE(p->GetOutput()->GetNextFrameTime(next));
    EXPECT_NEAR(next, 2.0, 1e-6);
    VideoPlaybackMgr::DestroyPlayback(p);
    gSeekCalls = nullptr;
}

TEST_F(VideoManagerTest, ALoopingPlaybackWithoutDurationAnswersTimeZero)
{
    // No duration, and no rate to estimate a length by (every frame at 0).
    webmtest::ClipOptions o;
    o.frames = 5;
    o.writeDuration = false;
    o.defaultDuration = false;
    o.videoTimesMs = {0, 0, 0, 0, 0};
    const std::string path = s_Root + "/noduration.webm";
    webmtest::WriteFile(path, webmtest::MakeClip(o));
    VideoClipPlayback playback(path.c_str(), path.c_str(), 0, 0, 16, 4, false, false, nullptr, nullptr, nullptr);
    ASSERT_EQ(playback.GetStatus(), 0);
    EXPECT_EQ(playback.GetDuration(), 0.0f);
    playback.SetLoop(true);
    playback.PlayWithClock();
    gNow = 3.0;
    EXPECT_EQ(playback.GetTime(), 0.0);
}
} // namespace videomanagertests
