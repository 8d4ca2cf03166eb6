#pragma once
// The presentation clocks of video playback: the abstract clock that keeps the play state and
// follows an optional reference clock (to measure drift), the engine back end's clock on real
// time with a speed factor, and the reference clock record the video manager and player drive.
#include <atomic>
#include <cstdint>

// A plain reference clock: state 1 holds it, any other state lets `Advance` run it.
struct VideoReferenceClock
{
    int32_t state = 2;
    double time = 0.0;

    void Init()
    {
        state = 2;
        time = 0.0;
    }
    void Resume() { state = 2; }
    double GetTime() const { return time; }
    void SetTime(double t) { time = t; }
    void Advance(double dt)
    {
        if (state != 1)
            time += dt;
    }
};

class VideoPresentationClock
{
public:
    enum State : int32_t
    {
        kStopped = 0,
        kPaused = 1,
        kPlaying = 2,
    };

    virtual ~VideoPresentationClock() {}
    virtual double GetTime() = 0;
    virtual double GetSpeed() = 0;
    virtual void OnStart(int32_t previous) = 0;
    virtual void OnPause(int32_t previous) = 0;
    virtual void OnStop(int32_t previous) = 0;
    // The video time set (not scaled by the speed).
    virtual void OnSetTime(double time) = 0;

    void Start();
    void Pause();
    void Stop();
    void SetTime(double time);
    void SetReference(VideoReferenceClock* reference);
    // Reference time scaled by the speed (0 without a reference, unless paused).
    double GetReferenceTime();
    // Drift of the video time from the reference time: false while a seek or resync is in
    // flight or without a reference clock. Looping video measures across the wrap.
    bool ComputeDrift(bool loop, double& drift, double duration);

    int32_t GetState() const { return m_State.load(std::memory_order_acquire); }
    VideoReferenceClock* GetReference() const { return m_Reference; }
    bool IsResyncPending() const { return m_ResyncPending; }
    void SetResyncPending(bool pending) { m_ResyncPending = pending; }
    bool IsSeekInProgress() const { return m_SeekInProgress; }
    void SetSeekInProgress(bool inProgress) { m_SeekInProgress = inProgress; }

private:
    double ReferenceNow() const { return m_Reference != nullptr ? m_Reference->GetTime() : 0.0; }

    // Atomic: the engine back end's decode threads ask whether it plays.
    std::atomic<int32_t> m_State{kStopped};
    VideoReferenceClock* m_Reference = nullptr;
    double m_ReferenceStart = 0.0;
    double m_ReferencePause = 0.0;
    bool m_ResyncPending = false;
    bool m_SeekInProgress = false;
};

// Where the clip clock reads real time: the project's time manager (0 without one). Tests put
// their own clock here; null restores the default.
typedef double (*VideoRealtimeFunction)();
// A playback speed as a clock runs it: positive as given (an endless one as the largest float),
// 0 for 0, negative and NaN.
double SanitizedVideoSpeed(double speed);
void SetVideoRealtimeFunction(VideoRealtimeFunction function);
double GetVideoRealtime();

// The engine back end's clock: real time times the speed.
class VideoClipPresentationClock : public VideoPresentationClock
{
public:
    double GetTime() override;
    double GetSpeed() override { return m_Speed; }
    void OnStart(int32_t previous) override;
    void OnPause(int32_t previous) override;
    void OnStop(int32_t) override;
    void OnSetTime(double time) override;

    // Keeps the time reached; a negative or NaN speed holds the clock (SanitizedVideoSpeed).
    void SetSpeed(double speed);

private:
    // Time = m_Offset + m_Speed x (real time since m_Start): a speed change or a time set while
    // stopped, paused or held keeps its place.
    double m_Offset = 0.0;
    double m_Start = 0.0;
    double m_PauseTime = 0.0;
    double m_Speed = 1.0;
};
