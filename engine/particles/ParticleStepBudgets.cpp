#include "engine/particles/ParticleStepBudgets.h"

#include <cassert>
#include "engine/core/threads/Thread.h"

namespace particlestepbudgets_detail
{
ParticleStepBudgets g_Budgets;
} // namespace particlestepbudgets_detail

void ParticleStepBudgets::BeginFrame()
{
    prewarm.Begin();
    simulate.Begin();
    // No call is open between frames (the driver's update runs outside any Simulate).
    call.depth = 0;
}

void ParticleStepBudgets::Reset()
{
    prewarm.budget = prewarm.defaultBudget;
    simulate.budget = simulate.defaultBudget;
    updates.budget = kMaxUpdateParticleStepsPerFrame;
    perUpdate = kMaxParticleStepsPerUpdate;
    BeginFrame();
}

ParticleStepBudgets& GetParticleStepBudgets()
{
    // The budgets are plain values: a job reaching them raced the main thread's frame.
    assert(CurrentThreadIsMainThread());
    return particlestepbudgets_detail::g_Budgets;
}

void BoundParticleUpdateSteps(ParticleUpdateContext& context)
{
    context.stepBound = GetParticleStepBudgets().perUpdate;
    context.stepBudget = context.stepBound;
}

void ChargeParticleUpdateJob(uint64_t steps, bool cut)
{
    ParticleStepBudgets::Updates& updates = particlestepbudgets_detail::g_Budgets.updates;
    updates.taken.fetch_add(steps, std::memory_order_relaxed);
    if (cut)
        updates.cut.fetch_add(1, std::memory_order_relaxed);
}
