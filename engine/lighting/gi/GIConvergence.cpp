#include "engine/lighting/gi/GIConvergence.h"

#include <cmath>
#include <iterator>

namespace giconvergence_detail
{
// Runs the tracker's check where the kit runs its commands: right after the tick before it.
class CheckCommand : public Enlighten::Command
{
public:
    // Reads the radiance the tick left; changes nothing the solver reads.
    static constexpr bool kChangesSolverInput = false;
    CheckCommand(GIConvergenceTracker* tracker, const std::vector<Geo::GeoGuid>& systems, uint64_t generation)
        : m_Tracker(tracker), m_Systems(systems), m_Generation(generation)
    {
    }
    void Execute(Enlighten::MultithreadCpuWorker& worker) override
    {
        m_Tracker->Check(worker, m_Systems.data(), m_Systems.size(), m_Generation);
    }

private:
    GIConvergenceTracker* m_Tracker;
    std::vector<Geo::GeoGuid> m_Systems;
    uint64_t m_Generation;
};
} // namespace giconvergence_detail

void GIConvergenceTracker::EnqueueCheck(Enlighten::BaseUpdateManager& manager, const std::vector<Geo::GeoGuid>& systems, uint64_t generation)
{
    manager.Enqueue<giconvergence_detail::CheckCommand>(this, systems, generation);
}

void GIConvergenceTracker::Reset()
{
    m_Kept.clear();
    m_ConvergedGeneration.store(0, std::memory_order_release);
}

void GIConvergenceTracker::Check(Enlighten::MultithreadCpuWorker& worker, const Geo::GeoGuid* systems, size_t count, uint64_t generation)
{
    const uint64_t check = m_Checks.load(std::memory_order_relaxed) + 1;
    bool converged = true;
    for (size_t i = 0; i < count; ++i)
    {
        const Enlighten::CpuSystem* system = static_cast<const Enlighten::CpuSystem*>(worker.FindSystem(systems[i]));
        if (system == nullptr)
            continue; // removed after the tick was queued: the removal is an input change of its own
        const size_t floats = size_t(system->GetNumPoints()) * 4;
        const float* radiance = system->GetBounce();
        const uint64_t updates = system->GetUpdateCount();
        Kept& kept = m_Kept[systems[i]];
        // Only two consecutive updates of the same object tell how far the iteration still moves.
        const bool comparable = kept.system == system && kept.updateCount + 1 == updates && kept.radiance.size() == floats;
        if (comparable)
        {
            float largest = 0.0f, change = 0.0f;
            bool finite = true;
            for (size_t k = 0; k < floats; ++k)
            {
                const float value = radiance[k];
                const float step = std::fabs(value - kept.radiance[k]);
                finite = finite && std::isfinite(value);
                largest = std::fabs(value) > largest ? std::fabs(value) : largest;
                change = step > change ? step : change;
            }
            // A solve that is not finite anywhere keeps ticking, as it always did.
            converged = converged && finite && (change == 0.0f || change <= kGIConvergenceThreshold * largest);
        }
        else
            converged = false;
        kept.system = system;
        kept.updateCount = updates;
        kept.check = check;
        kept.radiance.assign(radiance, radiance + floats);
    }
    // Systems gone since: their radiance is of no use any more.
    for (auto it = m_Kept.begin(); it != m_Kept.end();)
        it = it->second.check == check ? std::next(it) : m_Kept.erase(it);
    m_ConvergedGeneration.store(converged ? generation : 0, std::memory_order_release);
    m_Checks.store(check, std::memory_order_release);
}
