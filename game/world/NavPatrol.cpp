#include "game/world/NavPatrol.h"

#include <cstdio>
#include "engine/navigation/components/NavMeshAgent.h"
#include "engine/navigation/crowd/CrowdSimulation.h"
#include "engine/navigation/manager/NavMeshManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Vector3.h"
#include "game/world/WorldCalls.h"
#include "lua/runtime/Debugger.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
namespace navpatrol_detail
{
GameObject* ObjectOf(NavPatrol* self)
{
    ::Object* native = static_cast<::Object*>(QuarnEngine::ObjectIdentity::GetCachedPtr(self));
    ::Component* component = dynamic_cast<::Component*>(native);
    return component != nullptr ? component->GetGameObjectPtr() : nullptr;
}

NavMeshAgent* AgentOf(NavPatrol* self)
{
    GameObject* go = ObjectOf(self);
    return go != nullptr ? go->QueryComponent<NavMeshAgent>() : nullptr;
}

// The agent's crowd member, or null (no agent, no crowd, not in it).
const CrowdMember* MemberOf(NavMeshAgent* agent)
{
    CrowdSimulation* crowd = GetNavMeshManagerPtr() != nullptr ? GetNavMeshManager().GetCrowdSystem() : nullptr;
    return agent != nullptr && crowd != nullptr ? crowd->AgentFromHandle(agent->GetCrowdHandle()) : nullptr;
}

// Through the scripts' logger: time-stamped and framed as the lines about it are.
void LogLine(const char* text)
{
    managed::Ref<managed::String> message = managed::String::NewUTF8(text);
    VelmoraLua::Debugger::Log(message.Get());
}
} // namespace navpatrol_detail

bool NavPatrol::SetOut(int32_t index, bool newLeg)
{
    NavMeshAgent* agent = navpatrol_detail::AgentOf(this);
    CrowdSimulation* crowd = GetNavMeshManagerPtr() != nullptr ? GetNavMeshManager().GetCrowdSystem() : nullptr;
    if (agent == nullptr || crowd == nullptr || agent->GetCrowdHandle() == 0)
        return false;
    const QuarnEngine::Vector3& p = points->Data<QuarnEngine::Vector3>()[index];
    if (!crowd->SetAgentDestination(agent->GetCrowdHandle(), Vector3f(p.x, p.y, p.z)))
        return false;
    current = index;
    agentHandle = agent->GetCrowdHandle();
    if (newLeg)
        legTime = 0.0f;
    return true;
}

void NavPatrol::PausePatrol()
{
    pauseWanted = true;
    pauseWaited = false;
    TryPause();
}

void NavPatrol::ResumePatrol()
{
    pauseWanted = false;
}

bool NavPatrol::TryPause()
{
    GameObject* go = navpatrol_detail::ObjectOf(this);
    if (go == nullptr)
        return false;
    NavMeshAgent* agent = go->QueryComponent<NavMeshAgent>();
    const CrowdMember* member = navpatrol_detail::MemberOf(agent);
    // Taken out of the crowd mid-jump, the agent would come back wherever the jump had put it, in
    // the air: the jump ends first.
    if (member != nullptr && member->agentState == kAgentOnOffMeshLink)
    {
        pauseWaited = true;
        return false;
    }
    pauseWanted = false;
    char line[192];
    const Vector3f at = member != nullptr ? member->simulatedPosition : go->GetTransform().GetPosition();
    if (current < 0)
        std::snprintf(line, sizeof(line), "NavPatrol: %s pauses before setting out", go->GetName());
    else
        std::snprintf(line, sizeof(line), "NavPatrol: %s pauses toward point %d at %.2f %.2f %.2f%s", go->GetName(),
                      int(current), at.x, at.y, at.z, pauseWaited ? " after its jump" : "");
    navpatrol_detail::LogLine(line);
    pauseWaited = false;
    go->SetActive(false);
    return true;
}

void NavPatrol::Update()
{
    const int32_t count = points.Get() != nullptr ? int32_t(points->GetLength()) : 0;
    if (count == 0)
        return;
    if (current >= count)
        current = -1;
    // Not yet in the crowd (the surface not loaded yet): set out from the first point later.
    if (pauseWanted && TryPause())
        return;
    if (current < 0)
    {
        const int32_t first = firstPoint >= 0 && firstPoint < count ? firstPoint : 0;
        SetOut(first, true);
        return;
    }
    NavMeshAgent* agent = navpatrol_detail::AgentOf(this);
    CrowdSimulation* crowd = GetNavMeshManagerPtr() != nullptr ? GetNavMeshManager().GetCrowdSystem() : nullptr;
    const CrowdMember* member = navpatrol_detail::MemberOf(agent);
    if (member == nullptr)
        return;
    legTime += WorldCalls::DeltaTime();
    // Back in the crowd (its object or its agent was off): a new member standing idle, which sets
    // out again for the same point; a refused destination is tried again next frame.
    if (agent->GetCrowdHandle() != agentHandle)
    {
        if (SetOut(current, false))
        {
            char line[192];
            const Vector3f& at = member->simulatedPosition;
            std::snprintf(line, sizeof(line), "NavPatrol: %s sets out again for point %d at %.2f %.2f %.2f",
                          agent->GetGameObject().GetName(), int(current), at.x, at.y, at.z);
            navpatrol_detail::LogLine(line);
        }
        return;
    }
    const bool settled = member->targetState == kTargetNone && member->agentState == kAgentWalking;
    const bool arrived = settled && crowd->RemainingDistance(*member) <= arriveDistance;
    if (!arrived && legTime < legTimeLimit)
        return;
    const int32_t next = (current + 1) % count;
    char line[192];
    const Vector3f& at = member->simulatedPosition;
    std::snprintf(line, sizeof(line), "NavPatrol: %s %s point %d at %.2f %.2f %.2f, next %d",
                  agent->GetGameObject().GetName(), arrived ? "reached" : "gave up on", int(current), at.x, at.y,
                  at.z, int(next));
    navpatrol_detail::LogLine(line);
    if (arrived)
        ++arrivals;
    // A refused destination waits a whole leg before the next try (one line per leg, not per frame).
    legTime = 0.0f;
    if (!SetOut(next, true))
        current = next;
}

void RegisterNavPatrolClasses(managed::Image& image)
{
    if (NavPatrol::StaticClass() != nullptr)
        return;
    managed::Class* behaviour = QuarnEngine::RegisterManagedBehaviourClass();
    managed::ClassBuilder<NavPatrol>(image, gamenames::kGameNamespace, "NavPatrol")
        .Parent(behaviour)
        .Field("points", &NavPatrol::points, managed::ClassOf<QuarnEngine::Vector3>()->GetArrayClass(),
               managed::kFieldPublic)
        .Field("firstPoint", &NavPatrol::firstPoint)
        .Field("arriveDistance", &NavPatrol::arriveDistance)
        .Field("legTimeLimit", &NavPatrol::legTimeLimit)
        .Method("Update", &NavPatrol::Update)
        .Method("PausePatrol", &NavPatrol::PausePatrol)
        .Method("ResumePatrol", &NavPatrol::ResumePatrol);
}
} // namespace VelmoraGame
