#pragma once
// The real-time GI run-time manager: the one object through which the engine drives the kit. It
// owns the kit's update manager, keeps the systems and probe sets of the loaded scenes' mapping
// added, sends albedo and lights, and turns the kit's output into atlas textures and light-probe
// coefficients. Main thread only; the kit's solver runs on the update manager's threads.
#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/math/SphericalHarmonicsL2.h"
#include "engine/core/utility/Hash128.h"
#include "engine/lighting/gi/GIConvergence.h"
#include "engine/lighting/gi/GIDataStore.h"
#include "engine/lighting/gi/QuarnGPUTexture.h"
#include "engine/object/ModuleInterfaces.h"
#include "platform/gikit/GiSolver.h"

class HLRTManager;
class HLRTThreadGroup;
class AtlasedSystem;
class Texture2D;
class LightmapSettings;
class Light;
class LightProbes;
namespace SharedLightDataDetail
{
struct QuarnInputLightFalloffTable;
}
struct EnlightenSceneMapping;
struct ModuleCallbacks;

// Output textures of one atlas: irradiance, directionality and the third (RGBX) texture. The
// dirty and ready bytes are written by solver threads (output hook) and read by the main thread.
struct AtlasTextureRecord
{
    int32_t textureIds[3] = {0, 0, 0};
    std::atomic<uint8_t> dirty[3] = {0, 0, 0};
    std::atomic<uint8_t> ready[3] = {0, 0, 0};
    std::atomic<int32_t> useCount{1};
    std::atomic<int32_t> secondCounter{0};
    // Taken by the solver while it writes into the textures' CPU images and by the upload.
    GIAtlasWriteLock lock;
};

// Texture formats of the three output slots; the first is 22 (RGB9e5) or 4.
extern int32_t GIOutputFormats[3];
bool IsGIOutputRGB9e5();

// The GI texture types of BuildSystemTexture.
enum GITextureType : int32_t
{
    kGITextureCharting = 0,
    kGITextureAlbedo = 1,
    kGITextureEmissive = 2,
    kGITextureIrradiance = 3,
    kGITextureDirectionality = 4,
    kGITextureBaked = 5,
    kGITextureBakedDir = 6,
    kGITextureInputWorkspace = 7,
    kGITextureBakedAlbedo = 9,
    kGITextureBakedEmissive = 10,
    kGITextureBakedCharting = 11,
    kGITextureBakedTexelValidity = 12,
};
// A new zero-filled, uploaded texture of the type's name, format and sampling; null when it
// cannot be made.
Texture2D* BuildSystemTexture(int32_t width, int32_t height, int32_t type);

// The albedo and emissive rendering of one system (meta pass of its renderers into the system's
// albedo and emissive images). Null: no renderer meta pass exists, the system is sent with the
// albedo and emission its precomputed material data carries.
struct GIAlbedoRenderHooks
{
    bool (*renderSystemAlbedo)(const Hash128& inputSystemHash, RadiosityData& data, bool emissive) = nullptr;
};
GIAlbedoRenderHooks& GetGIAlbedoRenderHooks();

// Animated emission of one renderer: the renderer's instance hash and its system's input system
// hash, which the system's material ids carry.
struct GIEmissiveKeys
{
    Hash128 instanceHash;
    Hash128 inputSystemHash;
};
// Makes the renderer's materials in the system's data emit `colour` (sRGB, converted to linear) on
// their points alone; the system's emissive buffer takes it at its next albedo upload (queue it).
// False when the colour is not finite (with a message), the data lacks a buffer or its material
// ids list no material of the renderer.
bool UpdateDynamicEmissive(const GIEmissiveKeys& keys, RadiosityData& data, const ColorRGBAf& colour);

// A probe set of the light probes: its hash, first probe and probe count.
struct GIProbeSetEntry
{
    Hash128 hash;
    int32_t offset;
    int32_t size;
};

class EnlightenRuntimeManager : public IEnlighten
{
public:
    EnlightenRuntimeManager();
    ~EnlightenRuntimeManager() override;

    // IEnlighten, slot order.
    bool UpdateRendererEmissive(const Quarn::Renderer* renderer, const ColorRGBAf& colour) override;
    bool UpdateRendererAlbedo(int32_t rendererInstanceId) override;
    void LoadSceneData(int32_t scene) override;
    void UpdateFromLightingData(const char* dataFolder) override;
    void UpdateAllAlbedo() override;

    void Update();
    void CreateUpdateManager();
    // The solve started again from nothing: empty outputs, a new update manager.
    void RestartSolve();
    void Clear();
    bool IsOutputReady();
    void UpdateWorkerProperties(bool forced);
    bool UpdateManagerSettingsChanged() const;

    // Systems and probe sets.
    void AddRemoveSystems(HashSet128& wanted, bool dropData);
    void AddRemoveProbeSets(HashSet128& wanted, bool dropData, const dynamic_array<GIProbeSetEntry>& probeTable);
    void RemoveAllSystemsAndProbeSets(bool dropData);
    uint8_t* AttachSystemOutput(AtlasedSystem& system, const Hash128& inputSystemHash, int32_t output);
    Texture2D* GetSystemOutputTexture(const Hash128& radiositySystemHash, int32_t slot);
    bool IsSystemInUpdateManager(const Hash128& radiositySystemHash);
    void PublishOutputTextures();
    void UnloadSystemsNotInUpdateManager();

    // Albedo: sends the system's albedo and emissive buffers to the kit.
    bool IssueAlbedoUpdate(const Hash128& inputSystemHash);

    // Lights and environment.
    uint32_t CollectGILights(dynamic_array<Light*>& out, uint32_t mask) const;
    void UpdateLights();
    // The environment hash now in force (0: the environment is cleared).
    Hash128 UpdateEnvironment();
    SharedLightDataDetail::QuarnInputLightFalloffTable** GetInputLightFalloffTable();

    // Light probes table of the current lighting settings: each probe set's hash, first probe and
    // probe count.
    static void ReadProbeTable(dynamic_array<GIProbeSetEntry>& out);

    // Members, in the order the manager's record lists them.
    bool m_SynchronousUpdate = false;
    std::set<Hash128> m_AlbedoRenderQueue;
    std::set<Hash128> m_AlbedoUploadQueue;
    uint32_t m_AlbedoUploadCount = 0;
    uint32_t m_OutputTextureVersion = 0;
    GIDataStore m_LoadedData;
    uint32_t m_WorkerThreadCount = 1;
    HLRTManager* m_UpdateManager = nullptr;
    Enlighten::WorkerProperties m_WorkerProperties;
    std::map<Hash128, Hash128> m_GuidToHash;
    std::map<Hash128, AtlasedSystem*> m_AtlasedSystems;
    std::map<Hash128, AtlasTextureRecord*> m_AtlasTextures;
    struct ProbeSetObject
    {
        Enlighten::BaseProbeSet* probeSet;
        int32_t outputVersion;
        // The first probe of the light probes' array the set writes (its place when added).
        int32_t offset;
    };
    std::map<Hash128, ProbeSetObject> m_ProbeSetObjects;
    dynamic_array<SphericalHarmonicsL2> m_ProbeOutput;
    // What the light probes read: m_ProbeOutput copied under the kit's probe-output lock when a
    // probe set's output version changed (the solver writes m_ProbeOutput while renderers draw).
    dynamic_array<SphericalHarmonicsL2> m_PublishedProbeOutput;
    // The light probes asset m_PublishedProbeOutput was last handed to (0: none). Another asset
    // becoming current, or none, must not keep reading the array once it is resized or freed.
    int32_t m_AttachedProbesID = 0;
    const SphericalHarmonicsL2* m_AttachedOutput = nullptr;
    void AttachProbeOutput(LightProbes* probes);
    // {radiosity system hash, input system hash}, keyed by the first.
    std::map<Hash128, Hash128> m_AddedSystems;
    // {probe set hash, probe set GUID}, keyed by the first.
    std::map<Hash128, Hash128> m_AddedProbeSets;
    Hash128 m_EnvironmentHash;
    uint32_t m_EnvironmentResolution = 8;
    Geo::GeoGuid m_EnvironmentGuid{0, 8};
    bool m_UpdateOutputTextures = true;
    uint64_t m_UpdateCount = 0;
    uint32_t m_ProcessorCount;
    // Lights known to the kit: light hash (its kit GUID) to instance id.
    std::map<Hash128, int32_t> m_Lights;
    SharedLightDataDetail::QuarnInputLightFalloffTable* m_FalloffTable = nullptr;
    dynamic_array<float> m_EnvironmentBuffer;
    uint32_t m_OutputFormat = 22;
    uint32_t m_LightmapsModeInUse = 0;

    // Tests: the per-frame step counts of the last Update (ticks in step 9, 0 when it returned
    // early or the solution had converged) and the light-probes-changed notifications raised.
    uint32_t m_LastFrameTicks = 0;
    uint32_t m_ProbeChangeNotifications = 0;

    // What the solver reads changes only through commands queued on the kit's update manager:
    // lights (colour, intensity, bounce, range, spot angles, type, transform), the environment,
    // each system's albedo and emission, the worker properties (bounce and output scales), the
    // systems and probe sets added or removed (their data, atlas places and environment GUID with
    // them); a new update manager (output format, lightmaps mode, worker count) starts from
    // nothing. The update manager counts each such command where it is queued
    // (GetInputChangeCount), whoever sends it. A frame without one whose latest checked tick left
    // every system converged ticks no more: the outputs hold the converged solution. Any input
    // change resumes the ticks.
    GIConvergenceTracker m_Convergence;
    // Tests: the frames that skipped the tick because the solution had converged.
    uint64_t m_ConvergedFrames = 0;
    bool IsSolutionConverged() const;
    // Whether the last Update left the outputs holding the solution: the real-time GI is off, or
    // that Update found the solve converged (no tick running, no input changed since the tick
    // that moved nothing) and uploaded the outputs after it. False from an Update that ticked,
    // found the worker busy or had no update manager.
    bool m_Settled = false;

private:
    // One solver tick and the convergence check behind it.
    void Tick();
    void ReleaseAtlasTextures(AtlasTextureRecord& record);
    void ReleaseAllAtlasTextures();
    void ReleaseUnusedAtlasRecords();
    void DestroyUpdateManager();
    bool RemoveSystem(const Hash128& radiosityHash, const Hash128& inputHash);
    void AddSystem(const Hash128& radiosityHash);
    void AddProbeSet(const Hash128& hash, const dynamic_array<GIProbeSetEntry>& probeTable);
    // True when the light probes' table puts an added probe set at another place than it writes.
    bool ProbeSetPlacesChanged(const dynamic_array<GIProbeSetEntry>& probeTable) const;
    void UploadDirtyTextures(bool& probeVersionChanged);
    bool LoadSystemData(const core::string& folder, const Hash128& hash);
    bool LoadProbeSetData(const core::string& folder, const Hash128& hash);
    // Records kept alive past Clear because systems still used them; freed when their counts
    // reach 0 and at destruction (after the update manager).
    dynamic_array<AtlasTextureRecord*> m_OrphanedRecords;
};

EnlightenRuntimeManager* GetEnlightenRuntimeManager();
// The worker count of the active graphics tier's GI CPU usage on `processors`.
uint32_t GetGIWorkerThreadCount(uint32_t processors);
HLRTThreadGroup* CreateGIThreadGroup(uint32_t count);
void InitializeGIModule();
void CleanupGIModule();
void GIPlayerLoopUpdate();
void UpdateGIOutputFormat();
void RegisterGIModule(ModuleCallbacks& callbacks);
// The light's hash of everything the kit's light depends on.
Hash128 ComputeLightHash(const Light& light);
// The hash of the render settings' ambient lighting (0: nothing to light with).
Hash128 ComputeEnvironmentHash();
// Six faces of resolution^2 linear RGBA floats from the render settings' ambient lighting.
bool FillEnvironmentCube(uint32_t resolution, float* buffer);
// The skybox's cube faces rendered by the graphics module (null: no skybox rendering, the
// environment is cleared).
struct GIEnvironmentHooks
{
    bool (*renderSkyboxFaces)(uint32_t resolution, float* buffer) = nullptr;
};
GIEnvironmentHooks& GetGIEnvironmentHooks();
// Debug views: a new texture of one kind of the system's data (null when the system, its data or
// its atlas block is missing), the value that changes when that texture must be rebuilt, and the
// system's sample points with their current input lighting.
Texture2D* BuildDebugTexture(EnlightenRuntimeManager& manager, const Hash128& inputSystemHash, int32_t type);
Hash128 GetDebugTextureHash(const EnlightenRuntimeManager& manager, const Hash128& inputSystemHash, int32_t type);
struct GIDebugPoint
{
    uint32_t flags;
    float position[4];
    float colour[4];
    float normal[2];
};
bool GetInputWorkspaceDebugPoints(EnlightenRuntimeManager& manager, const Hash128& inputSystemHash, dynamic_array<GIDebugPoint>& out);
// The albedo rendering's last step over an image of w x h RGBA8 texels (alpha = coverage): the
// dilation passes (an empty texel takes the alpha-weighted mean of its covered neighbours of the
// same chart), then 2 x 2 box downsample steps; the result goes to `destination` row after row.
// `chartGrid` (chart ids at the downsampled size) may be null. False for a size the steps do not
// halve evenly.
bool DilateAndDownsample(const uint8_t* image, int32_t width, int32_t height, int32_t downsampleSteps, int32_t dilationPasses,
                         uint8_t* destination, const int32_t* chartGrid);
// "Folder/GI/Name" of a scene path "Folder/Name.ext".
core::string GetSceneGIDataFolder(const core::string& scenePath);
