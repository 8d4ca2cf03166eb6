#include "engine/player/input/TimeManager.h"

#include <time.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/CommandLine.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/object/ClassTypes.h"

namespace
{
// Uptime including suspended time, from a clock no one can set. The wall clock (which the
// uptime used to be derived from) jumps when the user or the network changes the date.
double ReadBootClock()
{
    timespec now;
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0 && clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return 0.0;
    return double(now.tv_sec) + double(now.tv_nsec) * 0.000000001;
}

std::atomic<int> s_StartupOriginState{0}; // 0 unset, 1 being set, 2 set
double s_StartupOrigin = 0.0;

Object* ProduceTimeManager(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) TimeManager(label);
}
} // namespace

namespace timemanager_detail
{
constexpr float kDefaultFixedStep = 0.02f;
constexpr float kDefaultMaximumStep = 1.0f / 3.0f;
constexpr float kDefaultParticleStep = 0.03f;
constexpr float kSmallestFixedStep = 0.0001f;
// What the first frame after a pause or a scene load advances (times the scale), whatever the
// maximum timestep.
constexpr float kPauseFrameStep = 0.02f;
// Past this many fixed steps in one frame the rest of the backlog is dropped: a frame would last
// seconds to minutes, and the game would never catch up.
constexpr int32_t kMostFixedStepsAFrame = 10000;
// Also the largest maximum timestep: a frame needs no more than its largest fixed step, and an
// unbounded maximum would let one frame after a stall catch up hours in fixed steps.
constexpr float kLargestStep = 10.0f;

// NaN would stop every fixed step for good; it is treated as the smallest step.
float ClampFixedStep(float value)
{
    if (!(value >= kSmallestFixedStep))
        return kSmallestFixedStep;
    return value > kLargestStep ? kLargestStep : value;
}

// The maximum asked for, before the fixed step raises it; NaN asks for no more than the step.
float ClampRequestedMaximum(float value, float fixedStep)
{
    if (std::isnan(value))
        return fixedStep;
    return value > kLargestStep ? kLargestStep : value;
}
} // namespace timemanager_detail

// The class's factory is handed over when the runtime initialises, which is before the
// engine registers its classes (a static initialiser could run before the implementation
// table's own initialisation and be wiped by it).
static void RegisterTimeManagerClass(void*)
{
    TimeManager::RegisterClassImplementation();
}
static RegisterRuntimeInitializeAndCleanup s_TimeManagerClassRegistration(RegisterTimeManagerClass, nullptr);

double GetTimeSinceStartup()
{
    double reading = ReadBootClock();
    if (s_StartupOriginState.load(std::memory_order_acquire) == 2)
        return reading - s_StartupOrigin;
    int expected = 0;
    if (s_StartupOriginState.compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
    {
        s_StartupOrigin = reading;
        s_StartupOriginState.store(2, std::memory_order_release);
        return 0.0;
    }
    while (s_StartupOriginState.load(std::memory_order_acquire) != 2)
    {
    }
    double result = reading - s_StartupOrigin;
    return result > 0.0 ? result : 0.0;
}

float CalcInvDeltaTime(float dt)
{
    return dt > 0.00001f ? 1.0f / dt : 1.0f;
}

TimeManager::TimeManager(MemLabelId label, ClockFunction clock)
    : GlobalGameManager(label), m_FirstFrameAfterReset(false), m_FirstFrameAfterPause(false),
      m_FirstFixedFrameAfterReset(false), m_FrameCount(0), m_RenderedFrameCount(0), m_CaptureFramerate(0),
      m_ZeroTime(0.0), m_RealZeroTime(0.0), m_LevelLoadOffset(0.0), m_InFixedTimeStep(false), m_TimeScale(0.0f),
      m_MaximumTimestep(0.0f), m_MaximumParticleTimestep(0.0f), m_Clock(clock != nullptr ? clock : GetTimeSinceStartup),
      m_RequestedMaximumTimestep(0.0f), m_FixedStepsThisFrame(0)
{
    m_FixedClock.deltaTime = 0.02f;
    ResetTime(IsPlayMode());
}

TimeManager::~TimeManager() {}

const Type* TimeManager::GetTypeRecord() const
{
    return &TypeStorage::TimeManager;
}

const Type* TimeManager::GetTypeStatic()
{
    return &TypeStorage::TimeManager;
}

void TimeManager::RegisterClassImplementation()
{
    ClassImplementation implementation;
    implementation.factory = ProduceTimeManager;
    implementation.size = int32_t(sizeof(TimeManager));
    SetClassImplementation(TypeStorage::TimeManager, implementation);
}

void TimeManager::SetClock(ClockFunction clock)
{
    m_Clock = clock != nullptr ? clock : GetTimeSinceStartup;
}

double TimeManager::ReadClock() const
{
    return m_Clock();
}

void TimeManager::PostLoad(int /*mode*/)
{
    BoundStoredSettings();
    m_FixedClock.invDeltaTime = 1.0f / m_FixedClock.deltaTime;
    m_FixedClock.smoothDeltaTime = m_FixedClock.deltaTime;
}

void TimeManager::CheckConsistency()
{
    BoundStoredSettings();
}

void TimeManager::BoundStoredSettings()
{
    namespace d = timemanager_detail;
    const float fixedStep =
        d::ClampFixedStep(std::isnan(m_FixedClock.deltaTime) ? d::kDefaultFixedStep : m_FixedClock.deltaTime);
    m_FixedClock.deltaTime = fixedStep;
    m_RequestedMaximumTimestep =
        d::ClampRequestedMaximum(std::isnan(m_MaximumTimestep) ? d::kDefaultMaximumStep : m_MaximumTimestep, fixedStep);
    m_MaximumTimestep = std::max(m_RequestedMaximumTimestep, fixedStep);
    if (std::isnan(m_MaximumParticleTimestep))
        m_MaximumParticleTimestep = d::kDefaultParticleStep;
    m_MaximumParticleTimestep = std::max(m_MaximumParticleTimestep, fixedStep);
    // The setter refuses a scale out of range and keeps the one it had: a stored one gets the default.
    if (!(m_TimeScale >= 0.0f && m_TimeScale <= 100.0f))
        m_TimeScale = 1.0f;
}

void TimeManager::Reset()
{
    namespace d = timemanager_detail;
    m_FixedClock.deltaTime = d::kDefaultFixedStep;
    m_TimeScale = 1.0f;
    m_MaximumTimestep = d::kDefaultMaximumStep;
    m_RequestedMaximumTimestep = d::kDefaultMaximumStep;
    m_MaximumParticleTimestep = d::kDefaultParticleStep;
}

void TimeManager::ResetTime(bool playing)
{
    m_FrameClock.time = 0.0;
    m_FrameClock.lastTime = 0.0;
    m_FrameClock.unscaledTime = 0.0;
    m_FrameClock.smoothDeltaTime = 0.0f;
    m_FrameClock.smoothingWeight = 0.0f;
    if (playing)
    {
        m_FrameClock.deltaTime = 0.02f;
        m_FrameClock.unscaledDeltaTime = 0.02f;
        m_FrameClock.invDeltaTime = 50.0f;
    }
    else
    {
        m_FrameClock.deltaTime = 0.0f;
        m_FrameClock.invDeltaTime = 0.0f;
    }

    m_FixedClock.time = 0.0;
    m_FixedClock.lastTime = 0.0;
    m_FixedClock.unscaledTime = 0.0;
    m_FixedClock.unscaledDeltaTime = m_FixedClock.deltaTime;
    m_FixedClock.invDeltaTime = 1.0f / m_FixedClock.deltaTime;

    m_ActiveClock = m_FrameClock;

    m_FirstFrameAfterReset = true;
    m_FirstFrameAfterPause = true;
    m_FirstFixedFrameAfterReset = true;
    m_FrameCount.store(0, std::memory_order_relaxed);
    m_RenderedFrameCount = 0;
    m_FixedStepsThisFrame = 0;
    // "-capture-framerate N" (1 to 1000): game time steps 1/N s a frame from the first frame,
    // so what a captured picture shows does not depend on the machine's speed.
    const char* capture = GetFirstRawValueForCommandLineArgument("capture-framerate");
    const long rate = capture != nullptr ? std::strtol(capture, nullptr, 10) : 0;
    m_CaptureFramerate = rate >= 1 && rate <= 1000 ? int32_t(rate) : 0;
    m_LevelLoadOffset = 0.0;

    double reading = ReadClock();
    m_ZeroTime = reading;
    m_RealZeroTime = reading;
}

void TimeManager::Update()
{
    m_FrameCount.fetch_add(1, std::memory_order_relaxed);
    ++m_RenderedFrameCount;
    m_FixedStepsThisFrame = 0;

    const double now = ReadClock();
    const double unscaled = now - m_RealZeroTime;
    m_FrameClock.unscaledDeltaTime = float(unscaled - m_FrameClock.unscaledTime);
    m_FrameClock.unscaledTime = unscaled;

    const double t0 = m_FrameClock.time;
    double t;
    bool pauseConsumed = false;
    if (m_CaptureFramerate >= 1)
    {
        // A capture frame advances its step whatever the maximum: what is recorded runs at the
        // game's speed (the fixed steps' budget below still bounds what it asks for).
        t = t0 + double(m_TimeScale / float(m_CaptureFramerate));
        pauseConsumed = m_FirstFrameAfterPause;
    }
    else if (m_FirstFrameAfterReset)
    {
        m_FirstFrameAfterReset = false;
        return;
    }
    else if (m_FirstFrameAfterPause)
    {
        t = t0 + double(m_TimeScale * timemanager_detail::kPauseFrameStep);
        pauseConsumed = true;
    }
    else
    {
        const double elapsed = now - m_ZeroTime - t0;
        if (elapsed > double(m_MaximumTimestep))
            t = t0 + double(m_MaximumTimestep * m_TimeScale);
        else if (elapsed < 0.00001)
            t = t0 + double(m_TimeScale * 0.00001f);
        else if (std::fabs(double(m_TimeScale) - 1.0) <= 0.000001)
            t = now - m_ZeroTime;
        else
            t = t0 + double(float(elapsed) * m_TimeScale);
    }

    m_FrameClock.lastTime = t0;
    m_FrameClock.time = t;
    m_FrameClock.deltaTime = float(t - t0);
    m_FrameClock.invDeltaTime = CalcInvDeltaTime(m_FrameClock.deltaTime);
    m_FrameClock.smoothingWeight = m_FrameClock.smoothingWeight * 0.8f + 0.2f;
    const float k = 0.2f / m_FrameClock.smoothingWeight;
    m_FrameClock.smoothDeltaTime = m_FrameClock.deltaTime * k + m_FrameClock.smoothDeltaTime * (1.0f - k);

    m_ActiveClock = m_FrameClock;
    m_ZeroTime = now - t;

    if (pauseConsumed)
    {
        m_FirstFrameAfterPause = false;
        m_FrameClock.smoothingWeight = 0.0f;
    }
}

// The fixed sequence of a frame catches up the game time a frame may advance (the maximum
// timestep, a capture step or a pause frame's constant, times the scale) plus the step the
// fraction left from the frame before needs, so fixed time keeps pace with game time; but never
// more than kMostFixedStepsAFrame, which a tiny step at scale 100 asked for hundreds of times over.
int32_t TimeManager::FixedStepBudget() const
{
    const float perFrame = m_CaptureFramerate >= 1 ? 1.0f / float(m_CaptureFramerate)
                                                   : std::max(m_MaximumTimestep, timemanager_detail::kPauseFrameStep);
    const double steps = std::floor(double(perFrame) * double(m_TimeScale) / double(m_FixedClock.deltaTime));
    const double most = double(timemanager_detail::kMostFixedStepsAFrame);
    // Written so that a NaN reads as one step.
    return steps >= 0.0 ? int32_t(std::min(steps + 1.0, most)) : 1;
}

bool TimeManager::IsFixedStepDue() const
{
    if (m_FixedStepsThisFrame >= FixedStepBudget())
        return false;
    return m_FixedClock.time + double(m_FixedClock.deltaTime) <= m_FrameClock.time || m_FirstFixedFrameAfterReset;
}

bool TimeManager::StepFixedTime()
{
    const double next = m_FixedClock.time + double(m_FixedClock.deltaTime);
    const bool due = next <= m_FrameClock.time || m_FirstFixedFrameAfterReset;
    if (due && m_FixedStepsThisFrame >= FixedStepBudget())
    {
        // What the budget left behind is dropped, whole steps at a time, so the fixed clock does
        // not fall further behind every frame; it keeps its phase and ends within one step.
        const double step = double(m_FixedClock.deltaTime);
        const double kept = std::fmod(m_FrameClock.time - m_FixedClock.time, step);
        m_FixedClock.time = m_FrameClock.time - kept;
        if (m_TimeScale != 0.0f)
            m_FixedClock.unscaledTime = m_FrameClock.unscaledTime - kept / double(m_TimeScale);
        m_FirstFixedFrameAfterReset = false;
    }
    else if (due)
    {
        ++m_FixedStepsThisFrame;
        m_FixedClock.lastTime = m_FixedClock.time;
        if (!m_FirstFixedFrameAfterReset)
        {
            m_FixedClock.time = next;
            if (m_TimeScale != 0.0f)
            {
                const double v = m_FrameClock.unscaledTime + (next - m_FrameClock.time) / double(m_TimeScale);
                m_FixedClock.unscaledDeltaTime = float(v - m_FixedClock.unscaledTime);
                m_FixedClock.unscaledTime = v;
            }
        }
        m_ActiveClock = m_FixedClock;
        m_InFixedTimeStep = true;
        m_FirstFixedFrameAfterReset = false;
        return true;
    }
    m_ActiveClock = m_FrameClock;
    m_InFixedTimeStep = false;
    return false;
}

void TimeManager::SetFixedDeltaTime(float value)
{
    value = timemanager_detail::ClampFixedStep(value);
    m_FixedClock.deltaTime = value;
    m_FixedClock.invDeltaTime = 1.0f / value;
    m_FixedClock.smoothDeltaTime = value;
    // A larger step raises the maximum only while it is set: a smaller one gives back the maximum
    // asked for (a step of 10 s once left every later frame free to catch up 10 s).
    m_MaximumTimestep = std::max(m_RequestedMaximumTimestep, value);
}

void TimeManager::SetMaximumDeltaTime(float value)
{
    m_RequestedMaximumTimestep = timemanager_detail::ClampRequestedMaximum(value, m_FixedClock.deltaTime);
    m_MaximumTimestep = std::max(m_RequestedMaximumTimestep, m_FixedClock.deltaTime);
}

void TimeManager::SetMaximumParticleDeltaTime(float value)
{
    m_MaximumParticleTimestep = value > m_FixedClock.deltaTime ? value : m_FixedClock.deltaTime;
}

void TimeManager::SetTimeScale(float value)
{
    if (value >= 0.0f && value <= 100.0f)
        m_TimeScale = value;
    else
        ErrorString("Time.timeScale is out of range. Needs to be between 0 and 100.");
}

void TimeManager::NotifySceneLoaded()
{
    m_LevelLoadOffset = -m_FrameClock.time;
    m_FirstFrameAfterReset = true;
    m_FirstFrameAfterPause = true;
}

void TimeManager::NotifyPauseChanged(bool /*paused*/)
{
    m_FirstFrameAfterPause = true;
}

double TimeManager::GetRealtime() const
{
    return ReadClock() - m_RealZeroTime;
}
