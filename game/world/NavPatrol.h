#pragma once
// NavPatrol: walks the NavMeshAgent on its own object from one point of its list to the next,
// round and round, through the engine's crowd (the agent's destination, not its transform): once
// the agent has its path, stands off any off-mesh link and is within the arrival distance of the
// point, it logs the arrival and sets out for the next point. An agent that has not arrived
// after the leg time limit sets out for the next point anyway (a point walled off by a carving
// obstacle). Paused ("PausePatrol", a message), it makes its object inactive, so neither it nor its
// agent runs, once the agent is off any off-mesh link (a jump is finished first: its landing is
// the crowd's own); its agent back in the crowd (a new member, standing idle), it sets out again
// for the point it was walking to, its leg's time kept. "ResumePatrol" withdraws a pause still
// waiting for a jump's end.
#include <cstdint>
#include "engine/scripting/api/ManagedBehaviour.h"

namespace managed
{
class Array;
class Image;
} // namespace managed

namespace VelmoraGame
{
class NavPatrol : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(NavPatrol)
public:
    managed::Ref<managed::Array> points; // Vector3[]
    int32_t firstPoint = 0;
    float arriveDistance = 0.5f;
    float legTimeLimit = 20.0f;

    int32_t current = -1;
    int32_t arrivals = 0;
    float legTime = 0.0f;

    // The crowd member it last sent on its way: another one is its agent back in the crowd.
    uint64_t agentHandle = 0;
    bool pauseWanted = false;
    bool pauseWaited = false;

    void Update();
    void PausePatrol();
    void ResumePatrol();

private:
    bool SetOut(int32_t index, bool newLeg);
    bool TryPause();
};

void RegisterNavPatrolClasses(managed::Image& image);
} // namespace VelmoraGame
