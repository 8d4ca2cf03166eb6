// 1,000 agents, each in its own transform hierarchy, on a baked floor: the navigation manager's
// WriteAgentTransforms (sorted batches on one job worker, then the change messages on the main
// thread) against a hand loop on the main thread that places each transform with
// Transform::SetPosition and turns it with Transform::SetRotation by the same limited turn.
// Each iteration first moves every crowd agent and gives it a new velocity, outside the timing.
// Wall time throughout (the batches run on the worker); both sides are checked to place every
// transform alike before anything is timed.
#include "bench/BenchPrograms.h"
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/navigation/components/NavMeshAgent.h"
#include "engine/navigation/crowd/CrowdSimulation.h"
#include "engine/navigation/manager/NavMeshManager.h"
#include "engine/navigation/settings/NavMeshData.h"
#include "engine/navigation/settings/NavigationModule.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/clone/GameObjectTransfer.h"
#include "engine/object/serialize/BehaviourTransfer.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/player/jobs/JobQueue.h"
#include "tools/navbake/NavBake.h"
#include "BenchPair.h"

namespace
{
const int kAgents = 1000;
// The world holds the most agents a case takes; a case keeps the first N active.
const int kMostAgents = 16000;
const int kRowLength = 120;
const float kFloor = 128.0f;
const float kDt = 1.0f / 30.0f;

bool Quiet(int, const char*, va_list)
{
    return false;
}

struct WriteBackWorld
{
    NavMeshData* data = nullptr;
    std::vector<NavMeshAgent*> agents;
    std::vector<Transform*> transforms;
    int frame = 0;
    int active = kMostAgents;
};

WriteBackWorld& GetWorld()
{
    static WriteBackWorld* world = []
    {
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        SetTransformClassImplementations();
        RegisterNavigationClasses();
        RegisterAndNumberNativeClasses();
        CreateTransformDispatches();
        CreateJobQueue("Quarn Job System", "Worker Thread", 1);
        GetTypeRegistry()->InitializeAllClasses();
        GetTypeRegistry()->PostInitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        InstallTransformTransfers();
        InstallNamedObjectTransfers();
        InstallGameObjectTransfers();
        InstallBehaviourTransfers();
        SetConsoleHook(Quiet);
        WriteBackWorld* w = new WriteBackWorld;
        navbake::Config config;
        config.cellSize = 0.25f;
        config.cellHeight = 0.1f;
        config.tileSize = 32;
        navbake::Geometry g;
        g.AddFloor(0, 0, kFloor, kFloor, 0);
        const int lastTile = int(kFloor / (config.cellSize * float(config.tileSize))) - 1;
        std::vector<navbake::Tile> tiles = navbake::BakeTiles(g, config, 0, 0, lastTile, lastTile);
        w->data = static_cast<NavMeshData*>(
            Object::Produce(&TypeStorage::NavMeshData, 0, kMemBaseObject, kCreateObjectDefault));
        w->data->m_NavMeshBuildSettings = navbake::BuildSettings(config);
        w->data->m_Rotation = Quaternionf::identity();
        for (const navbake::Tile& t : tiles)
        {
            NavMeshTileData d;
            d.m_MeshData.assign(t.blob.data(), t.blob.data() + t.blob.size());
            w->data->m_NavMeshTiles.push_back(d);
        }
        GetNavMeshManager().AddDataInstance(1, w->data);
        for (int i = 0; i < kMostAgents; ++i)
        {
            GameObject* go = static_cast<GameObject*>(
                Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
            go->Reset();
            Transform* t = static_cast<Transform*>(
                Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
            t->Reset();
            go->AddComponentInternal(t);
            go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
            go->Activate();
            t->SetPosition(Vector3f(1.0f + float(i % kRowLength), 0.0f, 1.0f + float(i / kRowLength) * 0.9f));
            NavMeshAgent* a = static_cast<NavMeshAgent*>(
                Object::Produce(&TypeStorage::NavMeshAgent, 0, kMemBaseObject, kCreateObjectDefault));
            a->Reset();
            go->AddComponentInternal(a);
            a->SetSyncFlags(NavMeshAgent::kSyncPosition | NavMeshAgent::kSyncRotation);
            a->m_BaseOffset = 0.5f;
            w->agents.push_back(a);
            w->transforms.push_back(t);
        }
        return w;
    }();
    return *world;
}

// The first `count` agents active (registered with the manager and the crowd), the rest not.
void UseAgents(WriteBackWorld& w, int count)
{
    if (w.active == count)
        return;
    for (int i = 0; i < kMostAgents; ++i)
    {
        GameObject& go = w.agents[size_t(i)]->GetGameObject();
        if (i < count && !go.IsActive())
            go.Activate();
        else if (i >= count && go.IsActive())
            go.Deactivate();
    }
    w.active = count;
}

// New simulated positions and velocities, as a crowd step would leave them.
void MoveCrowd(WriteBackWorld& w)
{
    CrowdSimulation& crowd = *GetNavMeshManager().GetCrowdSystem();
    ++w.frame;
    const float phase = float(w.frame) * 0.37f;
    for (size_t i = 0; i < size_t(w.active); ++i)
    {
        CrowdMember* m = crowd.AgentFromHandle(w.agents[i]->GetCrowdHandle());
        if (m == nullptr)
            continue;
        const float a = phase + float(i) * 0.01f;
        m->velocity = Vector3f(std::cos(a) * 2.0f, 0.0f, std::sin(a) * 2.0f);
        m->simulatedPosition = m->simulatedPosition + m->velocity * 0.001f;
    }
}

// What a careful hand loop does: the same position and limited turn through the setters.
void HandSetPositionAndRotation(WriteBackWorld& w)
{
    CrowdSimulation& crowd = *GetNavMeshManager().GetCrowdSystem();
    for (size_t i = 0; i < size_t(w.active); ++i)
    {
        const NavMeshAgent& a = *w.agents[i];
        const CrowdMember* m = crowd.AgentFromHandle(a.GetCrowdHandle());
        if (m == nullptr)
            continue;
        Transform& t = *w.transforms[i];
        // The pivot stands the base offset above the agent along the surface up.
        const Vector3f up = crowd.AgentUpVector(a.GetCrowdHandle());
        t.SetPosition(m->simulatedPosition + up * a.m_BaseOffset);
        const Vector3f v = t.InverseTransformDirection(m->velocity);
        const float s2 = v.x * v.x + v.z * v.z;
        if (s2 <= 0.001f)
            continue;
        const float angle = std::atan2(v.x, v.z);
        const float maxTurn = a.m_AngularSpeed / 360.0f * 2.0f * 3.14159265f;
        const float rate = std::min(maxTurn, std::fabs(angle) * (std::sqrt(s2) + 1.0f));
        const float turn = (angle < 0.0f ? -1.0f : 1.0f) * std::min(rate * kDt, std::fabs(angle));
        t.SetRotation(t.GetRotation() * Quaternionf(0.0f, std::sin(turn * 0.5f), 0.0f, std::cos(turn * 0.5f)));
    }
}

struct Pose
{
    Vector3f position;
    Quaternionf rotation;
};
std::vector<Pose> Poses(const WriteBackWorld& w)
{
    std::vector<Pose> poses;
    for (size_t i = 0; i < size_t(w.active); ++i)
        poses.push_back({w.transforms[i]->GetPosition(), w.transforms[i]->GetRotation()});
    return poses;
}
void SetPoses(WriteBackWorld& w, const std::vector<Pose>& poses)
{
    for (size_t i = 0; i < poses.size(); ++i)
    {
        w.transforms[i]->SetPosition(poses[i].position);
        w.transforms[i]->SetRotation(poses[i].rotation);
    }
}

// Both sides, from the same crowd state and the same transforms, place every transform alike
// (checked once, before anything is timed); the number of transforms that differ, or -1 when no
// side moved anything.
int DifferingPoses(WriteBackWorld& w)
{
    MoveCrowd(w);
    const std::vector<Pose> before = Poses(w);
    GetNavMeshManager().WriteAgentTransforms(kDt);
    const std::vector<Pose> engine = Poses(w);
    SetPoses(w, before);
    HandSetPositionAndRotation(w);
    const std::vector<Pose> hand = Poses(w);
    int differing = 0;
    bool moved = false;
    for (size_t i = 0; i < hand.size(); ++i)
    {
        const Pose& e = engine[i];
        const Pose& h = hand[i];
        moved = moved || Magnitude(e.position - before[i].position) > 1e-5f;
        const float dq = std::fabs(std::fabs(e.rotation.x * h.rotation.x + e.rotation.y * h.rotation.y +
                                             e.rotation.z * h.rotation.z + e.rotation.w * h.rotation.w) - 1.0f);
        if (Magnitude(e.position - h.position) > 1e-4f || dq > 1e-4f)
            ++differing;
    }
    return moved ? differing : -1;
}

// Checked once for each number of agents.
bool CheckedOnce(benchmark::State& state, int count)
{
    static std::map<int, int> checked;
    WriteBackWorld& w = GetWorld();
    UseAgents(w, count);
    if (checked.find(count) == checked.end())
        checked[count] = DifferingPoses(w);
    const int differing = checked[count];
    if (differing == 0)
        return true;
    state.SkipWithError(differing < 0 ? "the write-back moved no transform"
                                      : "the hand loop places the transforms otherwise than the write-back");
    return false;
}

void BM_WriteAgentTransforms(benchmark::State& state)
{
    WriteBackWorld& w = GetWorld();
    if (!CheckedOnce(state, kAgents))
        return;
    for (auto _ : state)
    {
        state.PauseTiming();
        MoveCrowd(w);
        state.ResumeTiming();
        GetNavMeshManager().WriteAgentTransforms(kDt);
    }
    state.SetItemsProcessed(state.iterations() * kAgents);
}
BENCHMARK(BM_WriteAgentTransforms)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_HandSetPositionAndRotation(benchmark::State& state)
{
    WriteBackWorld& w = GetWorld();
    if (!CheckedOnce(state, kAgents))
        return;
    for (auto _ : state)
    {
        state.PauseTiming();
        MoveCrowd(w);
        state.ResumeTiming();
        HandSetPositionAndRotation(w);
    }
    state.SetItemsProcessed(state.iterations() * kAgents);
}
BENCHMARK(BM_HandSetPositionAndRotation)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Both sides alternating in one run (the figure to compare by): "ratio" is the write-back's wall
// time over the hand loop's, at 1,000, 250, 4,000 and 16,000 agents.
void BM_WriteBackOverHandLoop(benchmark::State& state)
{
    WriteBackWorld& w = GetWorld();
    const int count = int(state.range(0));
    if (!CheckedOnce(state, count))
        return;
    BenchPair(
        state, 1.1, [&w] { MoveCrowd(w); }, [] { GetNavMeshManager().WriteAgentTransforms(kDt); },
        [&w] { HandSetPositionAndRotation(w); });
    BenchWorkSize(state, double(count));
}
BENCHMARK(BM_WriteBackOverHandLoop)
    ->Arg(kAgents)
    ->Arg(kAgents / 4)
    ->Arg(kAgents * 4)
    ->Arg(kAgents * 16)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
} // namespace

BENCHMARK_MAIN();
