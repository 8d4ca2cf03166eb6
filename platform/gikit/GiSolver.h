#pragma once
// The kit's run-time side: systems and probe sets, light records, output texture interfaces, the
// thread-group interface, commands and their stream, the worker with its own thread, and the
// update managers.
//
// The solver is deterministic and independent of the thread count: an update runs three phases
// ("Enlighten Input Lighting", "Enlighten Solvers", "Enlighten Dynamic Object Interpolation"),
// each reading only what the previous update or an earlier phase left; system (or probe set) k of
// the GUID-ordered list runs on task k mod n, and every system's sums run in one fixed order.
//   input lighting I = albedo x direct + emission (Lambert from the light records with the
//     falloff table and spot cone, no shadows);
//   bounce B = I + albedo x bounce scale x (sum of form factor x previous B + sky visibility x
//     environment along the normal);
//   output texel = output scale x sum of point weight x (form-factor gather + sky term), as
//     RGB9e5 (code 11) or RGBM (code 3), directionality as RGBA8;
//   probes: L2 spherical harmonics of the weighted point radiance, 27 floats (red, green, blue).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <semaphore>
#include <thread>
#include <type_traits>
#include <vector>
#include "platform/gikit/GeoCore.h"
#include "platform/gikit/GiData.h"

namespace Enlighten
{
// Texel format codes of output textures.
enum TextureFormatCode : int32_t
{
    kTextureFormatRGBM = 3,
    kTextureFormatRGB9E5 = 11,
};
// Irradiance output formats of the update manager's properties.
enum IrradianceOutputFormat : int32_t
{
    kIrradianceOutputRGB9E5 = 5,
    kIrradianceOutputRGBM = 6,
};
// The range that RGBM texels encode: rgb x m x kRGBMRange.
constexpr float kRGBMRange = 5.0f;

uint32_t EncodeRGB9E5(const float rgb[3]);
void DecodeRGB9E5(uint32_t packed, float rgb[3]);
uint32_t EncodeRGBM(const float rgb[3]);
void DecodeRGBM(uint32_t packed, float rgb[3]);

// Normalised distances (light range = 1) at which entries 2..14 of a falloff table sample the
// attenuation; entries 0, 1 and 15 are not sampled distances.
extern const float kFalloffTableDistances[13];
// Attenuation at normalised distance d from a 16-entry table: 1 at 0, linear between samples, 0 at 1.
float EvaluateFalloff(const float* table, float d);

struct DirectionalLight
{
    float m_Direction[4];
    float m_Colour[4];
    int32_t m_Kind;
};
struct PointLight
{
    float m_Position[4];
    float m_Colour[4];
    int32_t m_Kind;
    float m_Range;
    const float* m_FalloffTable;
};
struct Spotlight
{
    float m_Position[4];
    float m_Direction[4];
    float m_Colour[4];
    int32_t m_Kind;
    float m_Range;
    float m_OuterAngle;
    float m_InnerAngle;
    const float* m_FalloffTable;
};
enum LightType : int32_t
{
    kSpotlight = 0,
    kPointLight = 1,
    kDirectionalLight = 2,
};

class IGpuTextureUpdater : public Geo::IGeoReleasable
{
public:
    virtual void* GetTexelAddress(int32_t plane) = 0;
    virtual int32_t GetRowPitch() const = 0;
    virtual int32_t GetSlicePitch() const = 0;
    virtual bool IsCpuWritable() const = 0;
    virtual void EndWrite() = 0;
    virtual void Reserved0() = 0;
    virtual void BeginWrite() = 0;
    virtual void Reserved1() = 0;
    virtual bool IsFormatCompatible(int32_t formatCode) const = 0;
};

class IGpuTexture : public Geo::IGeoReleasable
{
public:
    virtual IGpuTextureUpdater* GetUpdater() = 0;
};

class IStopQuery
{
public:
    virtual ~IStopQuery() = default;
    virtual bool ShouldStop() const = 0;
};

// One per thread of a phase: the worker state, the stop query or null, the task's index.
struct TaskProcessor
{
    void* m_WorkerState;
    const IStopQuery* m_StopQuery;
    int32_t m_TaskIndex;
};
static_assert(sizeof(TaskProcessor) == 24, "task record");

// The kit's task step: runs one piece of the phase for the task; true while the task has more.
bool ExecuteTaskStep(void* workerState, int32_t taskIndex);
// Runs a task to its end the way every thread group does.
void RunTaskProcessor(const TaskProcessor& task);

class IThreadGroup : public Geo::IGeoReleasable
{
public:
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual int32_t GetNumThreads() const = 0;
    // Runs task i on thread i for every i; returns when all have finished.
    virtual void Execute(TaskProcessor* tasks, const char* name) = 0;
};

// The kit's default group: one "thread", the caller's.
class SingleThreadGroup : public IThreadGroup
{
public:
    static SingleThreadGroup* Create();
    void Release() override;
    void Start() override {}
    void Stop() override {}
    int32_t GetNumThreads() const override { return 1; }
    void Execute(TaskProcessor* tasks, const char*) override { RunTaskProcessor(tasks[0]); }
};

// Albedo and emission per point: a count and one float4 per point.
struct PointColourBuffer
{
    uint32_t numPoints;
    uint32_t reserved[3];
    float* Colours() { return reinterpret_cast<float*>(this + 1); }
    const float* Colours() const { return reinterpret_cast<const float*>(this + 1); }
};
typedef PointColourBuffer AlbedoBuffer;
typedef PointColourBuffer EmissiveBuffer;

// A copy of the material data that albedo and emission updates start from, with the run-time
// state of each material: a material made dynamic emits its own colour on all its points, in
// place of the rendered or precomputed emission.
struct DynamicMaterialWorkspace
{
    uint32_t numPoints;
    uint32_t albedoWidth;
    uint32_t albedoHeight;
    uint32_t numMaterials;
    // numPoints PointMaterial, numPoints u32 texels, numPoints u32 material indices, then
    // numMaterials DynamicMaterialState.
};
struct DynamicMaterialState
{
    float colour[4];
    uint32_t dynamic;
    uint32_t reserved[3];
};

// A texture the albedo and emission buffers are initialised from: RGBA8 texels, rows `rowPitch`
// bytes apart.
struct InputTextureDesc
{
    const uint8_t* data;
    int32_t width;
    int32_t height;
    int32_t rowPitch;
};
// Texture kinds of GetTextureSize.
enum TextureSizeKind : int32_t
{
    kTextureSizeOutput = 0,
    kTextureSizeAlbedo = 1,
};

struct SystemAlbedoData
{
    void* m_Reserved0;
    void* m_Reserved1;
    AlbedoBuffer* m_AlbedoBuffer;
    EmissiveBuffer* m_EmissiveBuffer;
    uint64_t m_Zero;
    uint64_t m_One;
};

uint64_t CalcDynamicMaterialWorkspaceSize(const ClusterAlbedoWorkspaceMaterialData* material);
DynamicMaterialWorkspace* InitialiseDynamicMaterialWorkspace(const ClusterAlbedoWorkspaceMaterialData* material, void* memory);
uint64_t CalcAlbedoBufferSize(const InputWorkspace* workspace);
uint64_t CalcEmissiveBufferSize(const InputWorkspace* workspace);
AlbedoBuffer* CreateAlbedoBuffer(const InputWorkspace* workspace, void* memory);
EmissiveBuffer* CreateEmissiveBuffer(const InputWorkspace* workspace, void* memory);
bool GetAlbedoOutputSize(const RadSystemCore* core, int32_t& width, int32_t& height);
// Fills the buffer from a width x height RGBA8 albedo image (null: the materials' own albedo); the
// texel of each point is the material data's, and a point whose texel lies outside the image keeps
// its material's albedo.
bool UpdateAlbedoBuffer(const DynamicMaterialWorkspace* workspace, const uint8_t* albedoTexture, int32_t width, int32_t height,
                        AlbedoBuffer* buffer);
// The same for emission from an RGBA8 image in fixed point (255 = 97.0); the points of dynamic
// materials take their material's colour.
bool UpdateEmissiveBuffer(const DynamicMaterialWorkspace* workspace, const uint8_t* emissiveTexture, int32_t width, int32_t height,
                          EmissiveBuffer* buffer);
// The size of a system's texture of one kind (TextureSizeKind); false for another kind or no core.
bool GetTextureSize(const RadSystemCore* core, int32_t kind, int32_t& width, int32_t& height);
// Scratch memory (16-byte aligned) for finding materials by their ids.
uint64_t CalcMaterialGuidsLookupWorkspaceSize(const ClusterAlbedoWorkspaceMaterialData* material);
// Makes every material matching the key dynamic (its colour black until set); false when the
// workspace and material data do not belong together or no material matches.
bool InitialiseMaterialEmissiveAsDynamic(DynamicMaterialWorkspace* workspace, const ClusterAlbedoWorkspaceMaterialData* material,
                                         const MaterialGuids& key, void* lookupWorkspace);
// Sets the linear RGBA emission of every matching dynamic material; false when none matches or a
// match is not dynamic.
bool SetMaterialEmissiveColour(DynamicMaterialWorkspace* workspace, const ClusterAlbedoWorkspaceMaterialData* material,
                               const MaterialGuids& key, const float colour[4], void* lookupWorkspace);
// The buffers from the first of `count` textures (texel values / 255, times `maxValue` for
// emission); a point whose texel lies outside the texture keeps its material's value, a point of
// a dynamic material emits its colour.
bool InitialiseAlbedoBufferFromTexture(const DynamicMaterialWorkspace* workspace, const ClusterAlbedoWorkspaceMaterialData* material,
                                       const InputTextureDesc* textures, int32_t count, AlbedoBuffer* buffer);
bool InitialiseEmissiveBufferFromTexture(const DynamicMaterialWorkspace* workspace, const ClusterAlbedoWorkspaceMaterialData* material,
                                         const InputTextureDesc* textures, int32_t count, EmissiveBuffer* buffer, float maxValue);

// Debug points of an input workspace: its sample points, and their lit colour from a copied
// input-lighting buffer (one float4 per point).
struct InputWorkspaceDebugPoint
{
    float position[3];
    float normal[3];
};
int32_t GetNumberOfPointsInInputWorkspace(const InputWorkspace* workspace);
bool GetInputWorkspaceDebugPoint(const InputWorkspace* workspace, int32_t index, InputWorkspaceDebugPoint& out);
bool GetInputWorkspaceLitDebugPoint(const InputWorkspace* workspace, const float* inputLighting, int32_t index,
                                    InputWorkspaceDebugPoint& point, float colour[3]);

class MultithreadCpuWorker;

// What the kit made for a system's outputs.
struct SystemSolutionSpace
{
    const RadSystemCore* m_Core;
    IGpuTexture* m_Textures[2];
    int32_t m_IrradianceFormatCode;
};

class BaseSystem
{
public:
    virtual ~BaseSystem() = default;
    // Destroys the object and frees it through the kit allocator.
    virtual void Release() = 0;

    const Geo::GeoGuid& GetGuid() const { return m_Guid; }
    const Geo::GeoGuid& GetEnvironmentGuid() const { return m_EnvironmentGuid; }
    void SetEnvironmentGuid(const Geo::GeoGuid& guid) { m_EnvironmentGuid = guid; }
    virtual void SetAlbedoData(const SystemAlbedoData& data) = 0;

protected:
    Geo::GeoGuid m_Guid;
    Geo::GeoGuid m_EnvironmentGuid;
};

class CpuSystem : public BaseSystem
{
public:
    explicit CpuSystem(void* reserved);
    ~CpuSystem() override;
    void Release() override;
    void SetAlbedoData(const SystemAlbedoData& data) override;

    // The output hook: called on the solver thread after the system's outputs were written.
    virtual void OnOutputWritten() {}

    uint32_t GetNumPoints() const { return m_NumPoints; }
    // Radiance B of the last finished update, one float4 per point.
    const float* GetBounce() const { return m_Bounce[m_Current].data(); }
    const float* GetInputLighting() const { return m_InputLighting.data(); }
    uint64_t GetUpdateCount() const { return m_UpdateCount.load(std::memory_order_acquire); }
    int32_t GetForcedUpdates() const { return m_ForcedUpdates.load(std::memory_order_acquire); }
    bool IsOutputComplete() const { return GetUpdateCount() > 0; }
    // Gives the system its solution space (before it is added to a manager).
    void SetSolutionSpace(SystemSolutionSpace* space) { m_Space = space; }

private:
    friend class MultithreadCpuWorker;
    friend class BaseUpdateManager;
    friend struct SolverAccess;
    const InputWorkspace* m_InputWorkspace = nullptr;
    const VisibilityData* m_Visibility = nullptr;
    SystemSolutionSpace* m_Space = nullptr;
    uint32_t m_NumPoints = 0;
    std::vector<float> m_Albedo;       // float4 per point
    std::vector<float> m_Emission;     // float4 per point
    std::vector<float> m_InputLighting;
    std::vector<float> m_Gather;       // float4 per point: gather + sky of this update
    std::vector<float> m_Direction;    // float4 per point: dominant incoming direction
    std::vector<float> m_Bounce[2];
    int m_Current = 0;
    std::atomic<uint64_t> m_UpdateCount{0};
    std::atomic<int32_t> m_ForcedUpdates{0};
};

class BaseProbeSet
{
public:
    const Geo::GeoGuid& GetGuid() const { return m_Core->GetFields().guid; }
    const Geo::GeoGuid& GetEnvironmentGuid() const { return m_EnvironmentGuid; }
    void SetEnvironmentGuid(const Geo::GeoGuid& guid) { m_EnvironmentGuid = guid; }
    int32_t GetOutputVersion() const { return m_OutputVersion.load(std::memory_order_acquire); }
    uint32_t GetNumProbes() const { return m_Core->GetFields().numProbes; }

private:
    friend class MultithreadCpuWorker;
    friend class BaseUpdateManager;
    friend struct SolverAccess;
    const RadProbeSetCore* m_Core = nullptr;
    const void* m_Positions = nullptr;
    float* m_Output = nullptr; // 27 floats per probe
    Geo::GeoGuid m_EnvironmentGuid;
    std::atomic<int32_t> m_OutputVersion{0};
};

// Worker properties, sent whole.
struct WorkerProperties
{
    int32_t m_Limit = 1;
    float m_IndirectOutputScale = 1.0f;
    float m_BounceScale = 0.9f;
    float m_TemporalCoherenceThreshold = 1.0f;
    float m_Fifth = 0.0625f;
    float m_Sixth = 1.0f;
    int32_t m_Zero = 0;
    uint8_t m_Flags = 60;
};

struct UpdateManagerProperties
{
    int32_t m_IrradianceOutputFormat = kIrradianceOutputRGB9E5;
    int32_t m_CubeMapOutputFormat = 0;
    int32_t m_OutputByteOrder = 1;
    int32_t m_SolveType = 0;
    int32_t m_Fourth = 4;
    void* m_StatisticsProfile = nullptr;
    IThreadGroup* m_ThreadGroup = nullptr; // owned by the worker once handed over
    void* m_Limiter = nullptr;
    void* m_ThreadCreationCommand = nullptr;
    int32_t m_WorkerAffinity = -1;
    int32_t m_InputLightingPrecisionHint = 0;
    bool m_EntireProbeSetSolver = false;
    bool m_ProbeSetLevelOfDetail = false;
};

class Command
{
public:
    virtual ~Command() = default;
    virtual void Execute(MultithreadCpuWorker& worker) = 0;
    // Whether queuing the command changes what the solver reads (BaseUpdateManager counts those
    // at Enqueue). True unless a command type says otherwise: a new command nobody marked costs
    // ticks, never a solve frozen on stale input.
    static constexpr bool kChangesSolverInput = true;
};

// Commands are constructed in place in chunked storage and run in commit order. One writer (the
// thread that reserves holds the lock until it commits), one reader (the worker).
class CommandStream
{
public:
    CommandStream() = default;
    ~CommandStream();
    CommandStream(const CommandStream&) = delete;
    CommandStream& operator=(const CommandStream&) = delete;
    void* BeginWrite(uint32_t size);
    void EndWrite();
    // The next committed command or null; `Consume` destroys it and frees its bytes.
    Command* Peek();
    void Consume(Command* command);

private:
    struct Chunk
    {
        Chunk* next;
        uint32_t capacity;
        uint32_t committed;
        uint32_t read;
        uint32_t reserved;
        uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
    };
    std::mutex m_Mutex;
    Chunk* m_Head = nullptr;
    Chunk* m_Tail = nullptr;
    uint32_t m_Pending = 0;
};

template <typename Obj, typename Param>
class SetParameterCommand : public Command
{
public:
    typedef void (*Operation)(Obj& object, const Param& parameter);
    SetParameterCommand(const Geo::GeoGuid& target, Operation op, const Param& parameter)
        : m_Target(target), m_Operation(op), m_Parameter(parameter)
    {
    }
    void Execute(MultithreadCpuWorker& worker) override;

    Geo::GeoGuid m_Target;
    Operation m_Operation;
    Param m_Parameter;
};

struct CopyInputLightingBufferInfo;

template <typename Param>
class WorkerFunctionParameterCommand : public Command
{
public:
    // Copying a system's input lighting out only reads it.
    static constexpr bool kChangesSolverInput = !std::is_same_v<Param, CopyInputLightingBufferInfo>;
    typedef void (MultithreadCpuWorker::*Operation)(const Param& parameter);
    WorkerFunctionParameterCommand(Operation op, const Param& parameter) : m_Operation(op), m_Parameter(parameter) {}
    void Execute(MultithreadCpuWorker& worker) override { (worker.*m_Operation)(m_Parameter); }

    Operation m_Operation;
    Param m_Parameter;
};

template <typename Light>
class UpdateLightCommandGeneric : public Command
{
public:
    UpdateLightCommandGeneric(const Light& light, const Geo::GeoGuid& guid, uint8_t directional)
        : m_Light(light), m_Guid(guid), m_Directional(directional)
    {
    }
    void Execute(MultithreadCpuWorker& worker) override;

    Light m_Light;
    Geo::GeoGuid m_Guid;
    uint8_t m_Directional;
    uint8_t m_Second = 1;
    int32_t m_Zero = 0;
    int32_t m_One = 1;
};

struct CopyInputLightingBufferInfo
{
    Geo::GeoGuid m_SystemGuid;
    // Receives a buffer of one float4 per point (kit allocator), or null for an unknown system.
    void** m_Output;
};

class BaseUpdateManager;

// Owns the command stream and the kit worker thread; everything here runs on that thread (or on
// the caller's while no thread runs).
class MultithreadCpuWorker
{
public:
    MultithreadCpuWorker(BaseUpdateManager& manager, IThreadGroup* group);
    ~MultithreadCpuWorker();
    MultithreadCpuWorker(const MultithreadCpuWorker&) = delete;
    MultithreadCpuWorker& operator=(const MultithreadCpuWorker&) = delete;

    // Starts the kit worker thread; false when it could not be started (commands then run inline).
    bool StartThread();
    // Quits and joins the worker thread after it has run every earlier command.
    void StopThread();
    bool ShouldQueueCommands() const { return m_Queueing.load(std::memory_order_acquire); }
    CommandStream& GetCommandStream() { return m_Stream; }
    void SignalCommandEvent(int value);

    BaseSystem* FindSystem(const Geo::GeoGuid& guid);
    BaseProbeSet* FindProbeSet(const Geo::GeoGuid& guid);

    // Operations the commands call.
    void AddSystem(CpuSystem* system);
    void RemoveSystem(const Geo::GeoGuid& guid);
    void AddProbeSet(BaseProbeSet* probeSet);
    void RemoveProbeSet(const Geo::GeoGuid& guid);
    void UpdateLight(const Geo::GeoGuid& guid, int32_t type, const void* record, int32_t zero, int32_t one,
                     uint8_t directional, uint8_t second);
    void RemoveLight(const Geo::GeoGuid& guid);
    void SetEnvironment(const Geo::GeoGuid& guid, int32_t resolution, const std::vector<float>& texels);
    void SetWorkerProperties(const WorkerProperties& properties);
    // -1 requests one forced update of every system.
    void SetUpdateRequest(const int32_t& count);
    void CopyInputLightingBuffer(const CopyInputLightingBufferInfo& info);
    // One whole update of every system and probe set.
    void RunUpdate();

    IThreadGroup* GetThreadGroup() { return m_Group; }
    size_t GetSystemCount() const { return m_Systems.size(); }
    const WorkerProperties& GetProperties() const { return m_Properties; }

private:
    friend struct SolverAccess;
    void ThreadMain();

    struct LightRecord
    {
        int32_t type;
        DirectionalLight directional;
        PointLight point;
        Spotlight spot;
    };
    struct Environment
    {
        int32_t resolution;
        std::vector<float> texels;
    };

    BaseUpdateManager& m_Manager;
    IThreadGroup* m_Group;
    CommandStream m_Stream;
    std::counting_semaphore<> m_CommandEvent{0};
    std::thread m_Thread;
    std::atomic<bool> m_Queueing{false};
    bool m_Quit = false;
    std::map<Geo::GeoGuid, CpuSystem*> m_Systems;
    std::map<Geo::GeoGuid, BaseProbeSet*> m_ProbeSets;
    std::map<Geo::GeoGuid, LightRecord> m_Lights;
    std::map<Geo::GeoGuid, Environment> m_Environments;
    WorkerProperties m_Properties;
};

class IUpdateManager : public Geo::IGeoReleasable
{
};

class BaseUpdateManager : public IUpdateManager
{
public:
    explicit BaseUpdateManager(const UpdateManagerProperties& properties);
    ~BaseUpdateManager() override;
    void Release() override;
    // The tick: queues one update (first waiting for the oldest while two are outstanding).
    virtual void Update();

    // Returns once the worker has passed every earlier command.
    void FlushCommands();
    // Stops the worker thread after it ran every queued command; later commands run inline.
    void Stop();
    // True while the outstanding updates reach the worker properties' limit.
    bool IsBusy();
    BaseSystem* FindSystem(const Geo::GeoGuid& guid) { return m_Worker.FindSystem(guid); }
    MultithreadCpuWorker& GetWorker() { return m_Worker; }
    const UpdateManagerProperties& GetProperties() const { return m_Properties; }

    // Null (and "SetGpuTexture: incompatible texture format") when the irradiance texture's updater
    // refuses the format; the textures stay the caller's.
    SystemSolutionSpace* AllocateSystemSolutionSpace(const RadSystemCore* core, IGpuTexture* const textures[2], int32_t format);
    void ReleaseSystemSolutionSpace(SystemSolutionSpace* space);
    // Made through CreateSystem; null when the data do not fit together.
    BaseSystem* AllocateSystem(SystemSolutionSpace* space, const InputWorkspace* workspace, const VisibilityData* visibility);
    BaseProbeSet* AllocateProbeSet(const RadProbeSetCore* core, const void* positions, float* output, uint32_t bytesPerProbe);

    void EnqueueAddSystem(BaseSystem* system);
    void EnqueueRemoveSystem(const Geo::GeoGuid& guid);
    void EnqueueAddProbeSet(BaseProbeSet* probeSet);
    void EnqueueRemoveProbeSet(const Geo::GeoGuid& guid);
    void EnqueueRemoveLight(const Geo::GeoGuid& guid);
    // 6 faces of resolution x resolution RGBA float texels.
    void EnqueueUpdateEnvironment(const Geo::GeoGuid& guid, int32_t resolution, const float* texels);
    void EnqueueSetWorkerProperties(const WorkerProperties& properties);
    void EnqueueUpdateRequest(int32_t count);
    // Asks the system for `count` forced updates (read back with CpuSystem::GetForcedUpdates).
    void RequestForcedUpdate(BaseSystem* system, int32_t count);

    // Queues the command (or runs it at once while no worker thread runs). Every command whose
    // type changes solver input (Command::kChangesSolverInput) counts one input change, whoever
    // sends it.
    template <typename T, typename... Args>
    void Enqueue(Args&&... args);
    // The input changes sent so far; a new manager starts at 1 (it starts from nothing). Main
    // thread, as Enqueue.
    uint64_t GetInputChangeCount() const { return m_InputChanges.load(std::memory_order_relaxed); }

    // Worker side: an update finished.
    void UpdateFinished();
    // Held by the solver while it writes a probe set's output; readers of the output take it too.
    std::mutex& GetProbeOutputLock() { return m_ProbeOutputMutex; }

protected:
    // The system factory; the glue overrides it.
    virtual CpuSystem* CreateSystem();

private:
    UpdateManagerProperties m_Properties;
    MultithreadCpuWorker m_Worker;
    std::mutex m_UpdateMutex;
    std::mutex m_ProbeOutputMutex;
    std::condition_variable m_UpdateDone;
    int32_t m_Outstanding = 0;
    int32_t m_Limit = 1;
    std::atomic<uint64_t> m_InputChanges{1};
};

class CpuUpdateManager : public BaseUpdateManager
{
public:
    explicit CpuUpdateManager(const UpdateManagerProperties& properties) : BaseUpdateManager(properties) {}
};

class MultithreadCpuUpdateManager : public CpuUpdateManager
{
public:
    explicit MultithreadCpuUpdateManager(const UpdateManagerProperties& properties);
    static MultithreadCpuUpdateManager* Create(const UpdateManagerProperties& properties);
};

template <typename T, typename... Args>
void BaseUpdateManager::Enqueue(Args&&... args)
{
    static_assert(std::is_base_of_v<Command, T>, "a kit command");
    if constexpr (T::kChangesSolverInput)
        m_InputChanges.fetch_add(1, std::memory_order_relaxed);
    if (!m_Worker.ShouldQueueCommands())
    {
        T command(static_cast<Args&&>(args)...);
        command.Execute(m_Worker);
        return;
    }
    void* p = m_Worker.GetCommandStream().BeginWrite(sizeof(T));
    new (p) T(static_cast<Args&&>(args)...);
    m_Worker.GetCommandStream().EndWrite();
    m_Worker.SignalCommandEvent(1);
}

template <typename Obj, typename Param>
void SetParameterCommand<Obj, Param>::Execute(MultithreadCpuWorker& worker)
{
    Obj* target = nullptr;
    if constexpr (std::is_same_v<Obj, BaseProbeSet>)
        target = worker.FindProbeSet(m_Target);
    else
        target = worker.FindSystem(m_Target);
    if (target != nullptr)
        m_Operation(*target, m_Parameter);
}

template <typename Light>
void UpdateLightCommandGeneric<Light>::Execute(MultithreadCpuWorker& worker)
{
    int32_t type = std::is_same_v<Light, Spotlight> ? kSpotlight : std::is_same_v<Light, PointLight> ? kPointLight : kDirectionalLight;
    worker.UpdateLight(m_Guid, type, &m_Light, 0, 1, m_Directional, m_Second);
}

void SetSystemAlbedoDataOperation(BaseSystem& system, const SystemAlbedoData& data);
} // namespace Enlighten
