#pragma once
// Convergence of the kit's solve. The solver is an iteration: each tick computes every system's
// radiance from the one the tick before left, so once nothing it reads changes, the radiance
// settles and further ticks redo the same work for the same output. After a tick the kit's worker
// compares each system's radiance with the last tick's; the run-time manager stops ticking while
// the latest check found every change under the threshold and no input has changed since.
#include <atomic>
#include <cstdint>
#include <map>
#include <vector>
#include "platform/gikit/GiSolver.h"

// The largest change of a point's radiance in one tick, relative to the system's largest radiance,
// under which a system counts as converged: far below what the output's RGB9e5 or RGBM texels
// show, far above float rounding.
constexpr float kGIConvergenceThreshold = 1e-5f;

class GIConvergenceTracker
{
public:
    // Queues the check of the tick just queued on `manager` (behind it in the worker's command
    // stream, or at once while no worker thread runs). `systems` are the kit systems the tick
    // solved; `generation` is the caller's count of input changes the tick was queued under.
    void EnqueueCheck(Enlighten::BaseUpdateManager& manager, const std::vector<Geo::GeoGuid>& systems, uint64_t generation);
    // The generation of the latest check when that check found every system converged, else 0.
    uint64_t ConvergedGeneration() const { return m_ConvergedGeneration.load(std::memory_order_acquire); }
    // Checks run so far.
    uint64_t Checks() const { return m_Checks.load(std::memory_order_acquire); }
    // Forgets every system's radiance and the result. Only while no check can run (no worker, or
    // its thread stopped).
    void Reset();

    // The check on the worker: a system converged when its radiance of the last finished update is
    // within the threshold of the radiance this tracker kept from the update before it. A system
    // seen for the first time, one that is a new object under its GUID, or one that had more than
    // one update since the last check has not converged.
    void Check(Enlighten::MultithreadCpuWorker& worker, const Geo::GeoGuid* systems, size_t count, uint64_t generation);

private:
    struct Kept
    {
        const Enlighten::CpuSystem* system = nullptr;
        uint64_t updateCount = 0;
        uint64_t check = 0;
        std::vector<float> radiance;
    };
    // Worker side only (commands run one after the other).
    std::map<Geo::GeoGuid, Kept> m_Kept;
    std::atomic<uint64_t> m_ConvergedGeneration{0};
    std::atomic<uint64_t> m_Checks{0};
};
