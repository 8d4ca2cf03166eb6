#include "engine/lighting/gi/HLRTManager.h"

#include <cmath>
#include <new>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryLabels.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Thread.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/lighting/LightingColor.h"
#include "engine/lighting/SharedLightData.h"

AtlasedSystemReleaseHook g_AtlasedSystemReleaseHook = nullptr;

AtlasedSystem::~AtlasedSystem()
{
    if (m_AtlasRecord != nullptr && g_AtlasedSystemReleaseHook != nullptr)
        g_AtlasedSystemReleaseHook(m_AtlasRecord);
}

void AtlasedSystem::Release()
{
    this->~AtlasedSystem();
    Geo::AlignedFree(this, "AtlasedSystem");
}

HLRTManager::HLRTManager(const Enlighten::UpdateManagerProperties& properties) : Enlighten::MultithreadCpuUpdateManager(properties) {}

HLRTManager::~HLRTManager() = default;

HLRTManager* HLRTManager::Create(const Enlighten::UpdateManagerProperties& properties)
{
    // Through the kit allocator (label GI), which frees it again in Release.
    void* memory = Geo::AlignedMalloc(sizeof(HLRTManager), 16, "HLRTManager (properties)");
    return memory == nullptr ? nullptr : new (memory) HLRTManager(properties);
}

void HLRTManager::Release()
{
    this->~HLRTManager();
    Geo::AlignedFree(this, "HLRTManager this");
}

void HLRTManager::Update()
{
    Enlighten::CpuUpdateManager::Update();
}

Enlighten::CpuSystem* HLRTManager::CreateSystem()
{
    void* memory = Geo::AlignedMalloc(sizeof(AtlasedSystem), 16, "AtlasedSystem");
    if (memory == nullptr)
        return nullptr;
    AtlasedSystem* system = new (memory) AtlasedSystem();
    system->m_AtlasRecord = nullptr;
    return system;
}

// ---- thread group ----

bool (*HLRTThreadGroup::s_SkipThreadStartForTests)(int32_t index) = nullptr;

HLRTThreadGroup::HLRTThreadGroup(int32_t threadCount)
    : m_ThreadCount(threadCount), m_Threads(kMemDynamicArray), m_Slots(kMemDynamicArray)
{
}

HLRTThreadGroup::~HLRTThreadGroup()
{
    Stop();
}

HLRTThreadGroup* HLRTThreadGroup::Create(int32_t threadCount)
{
    return QUARN_NEW_ALIGNED(HLRTThreadGroup, kMemGI, 16)(threadCount);
}

void HLRTThreadGroup::Release()
{
    Stop();
    m_Threads.clear();
    m_Slots.clear();
    HLRTThreadGroup* self = this;
    QUARN_DELETE(self, kMemGI);
}

void HLRTThreadGroup::DestroyThreads()
{
    for (size_t i = 0; i < m_Threads.size(); ++i)
    {
        Thread* t = m_Threads[i];
        QUARN_DELETE(t, kMemGI);
        m_Threads[i] = nullptr;
        WorkerSlot* s = m_Slots[i];
        QUARN_DELETE(s, kMemGI);
        m_Slots[i] = nullptr;
    }
}

void HLRTThreadGroup::Start()
{
    Stop();
    m_Threads.resize_initialized(size_t(m_ThreadCount), nullptr);
    m_Slots.resize_initialized(size_t(m_ThreadCount), nullptr);
    for (int32_t i = 0; i < m_ThreadCount; ++i)
    {
        m_Threads[i] = QUARN_NEW_ALIGNED(Thread, kMemGI, 16)();
        m_Slots[i] = QUARN_NEW_ALIGNED(WorkerSlot, kMemGI, 16)();
    }
    ConsolePrintf("Setting up %d worker threads for Enlighten.\n", m_ThreadCount);
    for (int32_t i = 0; i < m_ThreadCount; ++i)
    {
        WorkerSlot* slot = m_Slots[i];
        slot->task = nullptr;
        slot->thread = m_Threads[i];
        slot->start.Reset();
        m_Threads[i]->SetName("EnlightenWorker");
        if (s_SkipThreadStartForTests != nullptr && s_SkipThreadStartForTests(i))
            continue;
        // Given before the thread starts: the engine thread applies a priority that is not the normal
        // one while it creates the thread, and a thread that changed its own priority meanwhile would
        // race with that. The worker's own call then finds it set.
        m_Threads[i]->SetPriority(kBelowNormalPriority);
        m_Threads[i]->Run(&EnlightenWorkerMain, slot, 0, -1);
    }
}

void HLRTThreadGroup::Stop()
{
    for (size_t i = 0; i < m_Threads.size(); ++i)
    {
        Thread* t = m_Threads[i];
        if (t == nullptr)
            continue;
        if (t->IsRunning())
        {
            t->SignalQuit();
            m_Slots[i]->start.Signal();
            t->WaitForExit(true);
        }
    }
    DestroyThreads();
}

void HLRTThreadGroup::Execute(Enlighten::TaskProcessor* tasks, const char*)
{
    std::vector<char> inlineTask(size_t(m_ThreadCount > 0 ? m_ThreadCount : 0));
    for (int32_t i = 0; i < m_ThreadCount; ++i)
    {
        Thread* t = size_t(i) < m_Threads.size() ? m_Threads[i] : nullptr;
        inlineTask[i] = t == nullptr || !t->IsRunning();
        if (inlineTask[i])
            continue;
        WorkerSlot* slot = m_Slots[i];
        slot->task = &tasks[i];
        slot->done.Reset();
        slot->start.Signal();
    }
    for (int32_t i = 0; i < m_ThreadCount; ++i)
        if (inlineTask[i])
            Enlighten::RunTaskProcessor(tasks[i]);
    for (int32_t i = 0; i < m_ThreadCount; ++i)
        if (!inlineTask[i])
            m_Slots[i]->done.WaitForSignal();
}

void* EnlightenWorkerMain(void* argument)
{
    WorkerSlot* slot = static_cast<WorkerSlot*>(argument);
    Thread* thread = slot->thread;
    thread->SetPriority(kBelowNormalPriority);
    ConsolePrintf("  Thread -> id: %llx -> priority: %d \n", (unsigned long long)Thread::GetCurrentThreadID(),
                  int(kBelowNormalPriority));
    while (!thread->IsQuitSignaled())
    {
        slot->start.WaitForSignal();
        if (thread->IsQuitSignaled())
            break;
        if (slot->task != nullptr)
            Enlighten::RunTaskProcessor(*slot->task);
        slot->task = nullptr;
        slot->start.Reset();
        slot->done.Signal();
    }
    return nullptr;
}

// ---- commands ----

void SetSystemEnvironmentGuid(Enlighten::BaseSystem& system, const Geo::GeoGuid& guid)
{
    if (system.GetEnvironmentGuid() != guid)
        system.SetEnvironmentGuid(guid);
}

void SetProbeSetEnvironmentGuid(Enlighten::BaseProbeSet& probeSet, const Geo::GeoGuid& guid)
{
    probeSet.SetEnvironmentGuid(guid);
}

void SendSystemGuidParameter(Enlighten::BaseUpdateManager* manager, const Geo::GeoGuid& system,
                             void (*operation)(Enlighten::BaseSystem&, const Geo::GeoGuid&), const Geo::GeoGuid& parameter)
{
    QueueOrExecute<Enlighten::SetParameterCommand<Enlighten::BaseSystem, Geo::GeoGuid>>(manager, system, operation, parameter);
}

void SendProbeSetGuidParameter(Enlighten::BaseUpdateManager* manager, const Geo::GeoGuid& probeSet,
                               void (*operation)(Enlighten::BaseProbeSet&, const Geo::GeoGuid&), const Geo::GeoGuid& parameter)
{
    QueueOrExecute<Enlighten::SetParameterCommand<Enlighten::BaseProbeSet, Geo::GeoGuid>>(manager, probeSet, operation, parameter);
}

void SendSystemAlbedoData(Enlighten::BaseUpdateManager* manager, const Geo::GeoGuid& system, const Enlighten::SystemAlbedoData& data)
{
    QueueOrExecute<Enlighten::SetParameterCommand<Enlighten::BaseSystem, Enlighten::SystemAlbedoData>>(
        manager, system, &Enlighten::SetSystemAlbedoDataOperation, data);
}

void* CopyInputLightingBuffer(Enlighten::BaseUpdateManager* manager, const Geo::GeoGuid& system)
{
    void* buffer = nullptr;
    Enlighten::CopyInputLightingBufferInfo info{system, &buffer};
    QueueOrExecute<Enlighten::WorkerFunctionParameterCommand<Enlighten::CopyInputLightingBufferInfo>>(
        manager, &Enlighten::MultithreadCpuWorker::CopyInputLightingBuffer, info);
    // The command points into this frame: wait until the worker has run it.
    manager->FlushCommands();
    return buffer;
}

float GammaToLinearGI(float x)
{
    return LightingGammaToLinear(x);
}

GILightColor GetGILightColor(const SharedLightData& light, bool linearIntensity)
{
    if (linearIntensity)
    {
        float b = light.m_BounceIntensity;
        return GILightColor{light.finalColor.r * b, light.finalColor.g * b, light.finalColor.b * b, light.finalColor.a * b};
    }
    float k = light.m_Intensity * light.m_BounceIntensity;
    return GILightColor{GammaToLinearGI(k * light.m_Color.r), GammaToLinearGI(k * light.m_Color.g),
                        GammaToLinearGI(k * light.m_Color.b), k * light.m_Color.a};
}

GILightColor GetGILightColor(const SharedLightData& light)
{
    GraphicsSettings* settings = GetGraphicsSettingsPtr();
    return GetGILightColor(light, settings != nullptr && settings->GetLightsUseLinearIntensity());
}

float GetSpotInnerAngle(const SharedLightData& light)
{
    if (light.m_Type != kLightSpot)
        return 0.0f;
    double h = double(light.m_SpotAngle) * 0.5 / 360.0 * 2.0 * 3.14159265358979323846;
    return float(2.0 * std::atan(std::tan(h) * 0.71875));
}

bool SendLightCommand(Enlighten::BaseUpdateManager* manager, const SharedLightData& light, const Geo::GeoGuid& guid)
{
    int32_t kitType;
    if (light.m_Type == kLightSpot)
        kitType = Enlighten::kSpotlight;
    else if (light.m_Type == kLightPoint)
        kitType = Enlighten::kPointLight;
    else if (light.m_Type == kLightDirectional)
        kitType = Enlighten::kDirectionalLight;
    else
        return false;
    if (light.m_BounceIntensity == 0.0f || manager == nullptr)
        return false;
    const float* m = light.localToWorld.m_Data;
    float direction[4] = {m[8], m[9], m[10], 0.0f};
    float position[4] = {m[12], m[13], m[14], 1.0f};
    GILightColor c = GetGILightColor(light);
    float colour[4] = {c.r, c.g, c.b, c.a};
    const float* table = light.falloffTable != nullptr ? light.falloffTable->table : nullptr;
    if (kitType == Enlighten::kDirectionalLight)
    {
        Enlighten::DirectionalLight l{};
        std::copy(direction, direction + 4, l.m_Direction);
        std::copy(colour, colour + 4, l.m_Colour);
        l.m_Kind = -1;
        QueueOrExecute<Enlighten::UpdateLightCommandGeneric<Enlighten::DirectionalLight>>(manager, l, guid, uint8_t(1));
    }
    else if (kitType == Enlighten::kPointLight)
    {
        Enlighten::PointLight l{};
        std::copy(position, position + 4, l.m_Position);
        std::copy(colour, colour + 4, l.m_Colour);
        l.m_Kind = 0;
        l.m_Range = light.m_Range;
        l.m_FalloffTable = table;
        QueueOrExecute<Enlighten::UpdateLightCommandGeneric<Enlighten::PointLight>>(manager, l, guid, uint8_t(0));
    }
    else
    {
        Enlighten::Spotlight l{};
        std::copy(position, position + 4, l.m_Position);
        std::copy(direction, direction + 4, l.m_Direction);
        std::copy(colour, colour + 4, l.m_Colour);
        l.m_Kind = 0;
        l.m_Range = light.m_Range;
        l.m_OuterAngle = light.m_SpotAngle / 360.0f * 2.0f * 3.1415927f;
        l.m_InnerAngle = GetSpotInnerAngle(light);
        l.m_FalloffTable = table;
        QueueOrExecute<Enlighten::UpdateLightCommandGeneric<Enlighten::Spotlight>>(manager, l, guid, uint8_t(0));
    }
    return true;
}
