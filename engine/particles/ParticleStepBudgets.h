#pragma once
// The particle-step budgets a frame shares over the process (the prewarms', the Simulate calls'
// and the driver's updates'), the open Simulate call over a hierarchy, and the frames each cut:
// one object, owned by the main thread (Play, scripts' Simulate, visibility and the driver's
// update run there; GetParticleStepBudgets checks it in debug builds). The driver's update jobs
// reach only what they charge (ChargeParticleUpdateJob).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>
#include "engine/core/log/RepeatCounter.h"
#include "engine/particles/ParticleSystemUpdate.h"

class ParticleSystem;

struct ParticleStepBudgets
{
    // A budget the main thread charges: what a frame may take, what it took so far, the frames it
    // cut (said at the first, then at the 10th, 100th...) and whether this frame is one of them.
    struct Frame
    {
        explicit Frame(uint64_t steps) : budget(steps), defaultBudget(steps) {}
        uint64_t budget;
        const uint64_t defaultBudget;
        uint64_t taken = 0;
        core::LogRepeatCounter cutFrames;
        bool cutThisFrame = false;

        uint64_t Left() const { return budget > taken ? budget - taken : 0; }
        void Begin()
        {
            taken = 0;
            cutThisFrame = false;
        }
    };

    // The open Simulate call over a hierarchy (calls opened within it join it): what is left of its
    // budget, the systems it has yet to simulate, and whether a share of it cut one. What it keeps
    // for its systems yet to come (their shares of it, reckoned from what each is expected to
    // take), in the order it simulates them: a large system early in a hierarchy of small ones
    // takes what they will not need, a hostile one early takes no more than its equal part.
    struct Call
    {
        int depth = 0;
        uint64_t left = 0;
        size_t systems = 0;
        bool reached = false;
        std::vector<const ParticleSystem*> order;
        std::vector<uint64_t> kept;
        size_t next = 0;
        uint64_t keptLater = 0;
    };

    // The driver's updates: their budget (main thread), what the frame's jobs took and how many a
    // share cut (written by the jobs), what the last completed frame's took, the frames one was cut.
    struct Updates
    {
        uint64_t budget = kMaxUpdateParticleStepsPerFrame;
        uint64_t takenLastFrame = 0;
        std::atomic<uint64_t> taken{0};
        std::atomic<uint32_t> cut{0};
        core::LogRepeatCounter cutFrames;
    };

    // The particle-steps one update may take (its own bound, under any share of the above): read
    // into each update's context on the main thread as the context is made, so a job never reads it.
    uint64_t perUpdate = kMaxParticleStepsPerUpdate;
    Frame prewarm{kMaxPrewarmParticleStepsPerFrame};
    Frame simulate{kMaxSimulateParticleStepsPerFrame};
    Call call;
    Updates updates;

    // A frame's start for the prewarms and the Simulate calls (the driver's update calls it, and
    // starts its updates' own count); no call is open between frames.
    void BeginFrame();
    // Every budget back to its default and a frame begun (tests: one that set a budget and stopped
    // on a failed assertion leaves none to the next). The frames cut are the process's count and
    // stay.
    void Reset();
};

// The process's budgets; main thread only.
ParticleStepBudgets& GetParticleStepBudgets();
// The context's own bound (and budget) made the budgets' per-update one: an update's maker calls
// it on the main thread, so its job never reads the budgets.
void BoundParticleUpdateSteps(ParticleUpdateContext& context);
// What one driver update job took of the frame's update budget and whether its share cut it
// (any thread).
void ChargeParticleUpdateJob(uint64_t steps, bool cut);
