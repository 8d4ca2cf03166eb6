#pragma once
// The kit's update manager as the engine makes it (HLRTManager, whose systems are AtlasedSystem
// objects), the engine's thread group for the kit's solver phases (HLRTThreadGroup with its
// "EnlightenWorker" threads), and the commands the engine sends to the kit worker.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/threads/Semaphore.h"
#include "platform/gikit/GiSolver.h"

class Thread;
struct SharedLightData;
struct AtlasTextureRecord;

// A kit system that knows the atlas record its outputs are written into (set by the run-time
// manager; null until then).
class AtlasedSystem : public Enlighten::CpuSystem
{
public:
    AtlasedSystem() : Enlighten::CpuSystem(nullptr) {}
    ~AtlasedSystem() override;
    void Release() override;
    // Marks the atlas record's two outputs dirty and ready (defined with the run-time manager).
    void OnOutputWritten() override;

    AtlasTextureRecord* m_AtlasRecord = nullptr;
};

// Called when the kit destroys an AtlasedSystem that has an atlas record: the run-time manager
// gives the record's two uses back. Null until the manager installs it.
typedef void (*AtlasedSystemReleaseHook)(AtlasTextureRecord* record);
extern AtlasedSystemReleaseHook g_AtlasedSystemReleaseHook;

class HLRTManager : public Enlighten::MultithreadCpuUpdateManager
{
public:
    explicit HLRTManager(const Enlighten::UpdateManagerProperties& properties);
    ~HLRTManager() override;
    // Allocated with engine memory (label GI); freed through the kit allocator by Release.
    static HLRTManager* Create(const Enlighten::UpdateManagerProperties& properties);
    void Release() override;
    void Update() override;

protected:
    Enlighten::CpuSystem* CreateSystem() override;
};

struct WorkerSlot
{
    Thread* thread = nullptr;
    Enlighten::TaskProcessor* task = nullptr;
    Semaphore start;
    Semaphore done;
};

class HLRTThreadGroup : public Enlighten::IThreadGroup
{
public:
    explicit HLRTThreadGroup(int32_t threadCount);
    ~HLRTThreadGroup() override;
    // The group with empty arrays (memory label GI).
    static HLRTThreadGroup* Create(int32_t threadCount);
    void Release() override;
    void Start() override;
    void Stop() override;
    int32_t GetNumThreads() const override { return m_ThreadCount; }
    // Task i runs on thread i; a thread that is not running (it failed to start) has its task run
    // on the calling thread, so the call never waits for it.
    void Execute(Enlighten::TaskProcessor* tasks, const char* name) override;

    // Tests: when set, thread `index` is not started (as if its creation had failed).
    static bool (*s_SkipThreadStartForTests)(int32_t index);

    Thread* GetThread(int32_t index) const { return m_Threads[index]; }
    WorkerSlot* GetSlot(int32_t index) const { return m_Slots[index]; }

private:
    void DestroyThreads();
    int32_t m_ThreadCount;
    dynamic_array<Thread*> m_Threads;
    dynamic_array<WorkerSlot*> m_Slots;
};

void* EnlightenWorkerMain(void* slot);

// Member operations of the parameter commands.
void SetSystemEnvironmentGuid(Enlighten::BaseSystem& system, const Geo::GeoGuid& guid);
void SetProbeSetEnvironmentGuid(Enlighten::BaseProbeSet& probeSet, const Geo::GeoGuid& guid);

// Queued in place in the worker's command stream while the worker thread runs, else run at once
// on the calling thread.
template <typename T, typename... Args>
void QueueOrExecute(Enlighten::BaseUpdateManager* manager, Args&&... args)
{
    manager->Enqueue<T>(static_cast<Args&&>(args)...);
}

void SendSystemGuidParameter(Enlighten::BaseUpdateManager* manager, const Geo::GeoGuid& system,
                             void (*operation)(Enlighten::BaseSystem&, const Geo::GeoGuid&), const Geo::GeoGuid& parameter);
void SendProbeSetGuidParameter(Enlighten::BaseUpdateManager* manager, const Geo::GeoGuid& probeSet,
                               void (*operation)(Enlighten::BaseProbeSet&, const Geo::GeoGuid&), const Geo::GeoGuid& parameter);
void SendSystemAlbedoData(Enlighten::BaseUpdateManager* manager, const Geo::GeoGuid& system, const Enlighten::SystemAlbedoData& data);
// Queues the copy of a system's input lighting, flushes, and returns the buffer (kit allocator; the
// caller frees it with Geo::AlignedFree) or null.
void* CopyInputLightingBuffer(Enlighten::BaseUpdateManager* manager, const Geo::GeoGuid& system);

// Builds the kit light of an engine light and dispatches it; false (nothing sent) for an area
// light, a light without bounce, or no manager.
bool SendLightCommand(Enlighten::BaseUpdateManager* manager, const SharedLightData& light, const Geo::GeoGuid& guid);

struct GILightColor
{
    float r, g, b, a;
};
GILightColor GetGILightColor(const SharedLightData& light);
// The same with the graphics settings' linear-intensity switch given.
GILightColor GetGILightColor(const SharedLightData& light, bool linearIntensity);
float GetSpotInnerAngle(const SharedLightData& light);
float GammaToLinearGI(float x);
