#pragma once
// The project-wide manager of game time: the frame clock, the fixed-timestep clock, the time
// scale, the frame counters and the limits on how far one frame may advance; and the
// process-wide start-up clock every real-time measurement rests on.
#include <atomic>
#include <cstdint>
#include "engine/object/GameManager.h"

struct TimeClock
{
    double time = 0.0;
    double lastTime = 0.0;
    double unscaledTime = 0.0;
    float deltaTime = 0.0f;
    float unscaledDeltaTime = 0.0f;
    float smoothDeltaTime = 0.0f;
    float smoothingWeight = 0.0f;
    float invDeltaTime = 0.0f;
};

// Seconds since the first call (which answers 0), from the boot-time clock.
double GetTimeSinceStartup();
// 1 / dt when dt > 0.00001, else 1.
float CalcInvDeltaTime(float dt);

class TimeManager : public GlobalGameManager
{
public:
    // The clock the manager reads; by default GetTimeSinceStartup. Tests give their own.
    typedef double (*ClockFunction)();

    explicit TimeManager(MemLabelId label, ClockFunction clock = nullptr);
    ~TimeManager() override;

    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    // Each visits TransferFields (TimeManagerTransfer.cpp).
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;

    // The serialized fields, in their order, after the (empty) global manager base.
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    void ResetTime(bool playing);
    void Update();
    bool StepFixedTime();
    bool IsFixedStepDue() const;

    void SetFixedDeltaTime(float value);
    void SetMaximumDeltaTime(float value);
    void SetMaximumParticleDeltaTime(float value);
    void SetTimeScale(float value);
    void NotifySceneLoaded();
    // The time since the level loaded starts again at 0; frame times and their smoothing go on as
    // they were (a load between two frames is not a pause).
    void RestartTimeSinceLevelLoad() { m_LevelLoadOffset = -m_FrameClock.time; }
    void NotifyPauseChanged(bool paused);
    double GetRealtime() const;

    void SetClock(ClockFunction clock);

    // What the scripting API's Time properties read.
    double GetCurTime() const { return m_ActiveClock.time; }
    double GetTimeSinceSceneLoad() const { return m_ActiveClock.time + m_LevelLoadOffset; }
    float GetDeltaTime() const { return m_ActiveClock.deltaTime; }
    double GetUnscaledTime() const { return m_ActiveClock.unscaledTime; }
    float GetUnscaledDeltaTime() const { return m_ActiveClock.unscaledDeltaTime; }
    float GetSmoothDeltaTime() const { return m_ActiveClock.smoothDeltaTime; }
    float GetInvDeltaTime() const { return m_ActiveClock.invDeltaTime; }
    double GetFixedTime() const { return m_FixedClock.time; }
    double GetFixedUnscaledTime() const { return m_FixedClock.unscaledTime; }
    float GetFixedUnscaledDeltaTime() const { return m_FixedClock.unscaledDeltaTime; }
    float GetFixedDeltaTime() const { return m_FixedClock.deltaTime; }
    float GetMaximumDeltaTime() const { return m_MaximumTimestep; }
    float GetMaximumParticleDeltaTime() const { return m_MaximumParticleTimestep; }
    float GetTimeScale() const { return m_TimeScale; }
    // Read from worker threads too (jobs and the loading thread stamp work with it).
    int32_t GetFrameCount() const { return m_FrameCount.load(std::memory_order_relaxed); }
    int32_t GetRenderedFrameCount() const { return m_RenderedFrameCount; }
    int32_t GetCaptureFramerate() const { return m_CaptureFramerate; }
    void SetCaptureFramerate(int32_t value) { m_CaptureFramerate = value; }
    bool IsInFixedTimeStep() const { return m_InFixedTimeStep; }

    const TimeClock& GetFixedClock() const { return m_FixedClock; }
    const TimeClock& GetFrameClock() const { return m_FrameClock; }
    const TimeClock& GetActiveClock() const { return m_ActiveClock; }

    // Registers the class's factory with the type registry's implementations.
    static void RegisterClassImplementation();

private:
    double ReadClock() const;
    // Gives the four stored settings the setters' rules (the default where a setter would
    // refuse the value or it is not a number); every reader of stored settings calls it.
    void BoundStoredSettings();
    // Most fixed steps one frame's fixed sequence may run.
    int32_t FixedStepBudget() const;

    TimeClock m_FixedClock;
    TimeClock m_FrameClock;
    TimeClock m_ActiveClock;
    bool m_FirstFrameAfterReset;
    bool m_FirstFrameAfterPause;
    bool m_FirstFixedFrameAfterReset;
    std::atomic<int32_t> m_FrameCount;
    int32_t m_RenderedFrameCount;
    int32_t m_CaptureFramerate;
    double m_ZeroTime;
    double m_RealZeroTime;
    double m_LevelLoadOffset;
    bool m_InFixedTimeStep;
    float m_TimeScale;
    float m_MaximumTimestep;
    float m_MaximumParticleTimestep;
    ClockFunction m_Clock;
    // The maximum timestep last asked for: m_MaximumTimestep is this, raised to the fixed step
    // while the fixed step is larger.
    float m_RequestedMaximumTimestep;
    int32_t m_FixedStepsThisFrame;
};

template <class TransferFunction>
void TimeManager::TransferFields(TransferFunction& transfer)
{
    transfer.Transfer(m_FixedClock.deltaTime, "Fixed Timestep");
    transfer.Transfer(m_MaximumTimestep, "Maximum Allowed Timestep");
    transfer.Transfer(m_TimeScale, "m_TimeScale");
    transfer.Transfer(m_MaximumParticleTimestep, "Maximum Particle Timestep");
}

// The manager of project-wide slot 7, or null.
inline TimeManager* GetTimeManagerPtr()
{
    return static_cast<TimeManager*>(GetGameManager(kTimeManagerSlot));
}
inline TimeManager& GetTimeManager()
{
    return *GetTimeManagerPtr();
}

// What Time.deltaTime answers: the active clock's step (the frame's, the fixed step's inside the
// fixed sequence) of the manager in slot 7, 0 without one. The manager copies it once per step,
// so per-object readers each frame pay two loads here instead of a call through the registry.
inline float GetActiveDeltaTime()
{
    const TimeManager* t = GetTimeManagerPtr();
    return t != nullptr ? t->GetDeltaTime() : 0.0f;
}
