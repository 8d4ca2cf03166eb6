#pragma once
// The LOD group manager: one compact entry per registered LOD group (world reference point,
// world size, the distance at which each level stops being used and a fade code per level),
// and per camera the masks of the levels shown and the fade values, recomputed at most once
// per 0.001 seconds. Entry 0 is reserved. The global manager tracks its groups' transforms;
// the terrain's managers do not. Main thread, except CalculateLODMasks, which only reads the
// entries and writes the arrays it is given.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Vector3f.h"

class LODGroup;
class Camera;

// Fade codes stored in place of a float band width.
const uint32_t kLODFadePercentageTag = 0x80000000u;
const uint32_t kLODFadeAnimatedTag = 0x80000001u;
const uint32_t kLODFadeAnimatedBothTag = 0x80000003u;
// Entries including the reserved entry 0: group indices fit the scene nodes' 28-bit field.
const uint32_t kMaximumLODGroupEntries = 0x10000000u;

struct LODGroupEntry
{
    Vector3f worldReferencePoint = Vector3f(0.0f, 0.0f, 0.0f);
    float worldSize = 0.0f;
    float largestDistance = 0.0f;
    int32_t lodCount = 0;
    float switchDistances[8] = {};
    uint32_t fadeCodes[8] = {}; // 0, a positive float's bits, or a tag
    LODGroup* group = nullptr;
};

inline bool IsAnimatedLODFadeCode(uint32_t code)
{
    return (code & ~2u) == kLODFadeAnimatedTag;
}
inline uint32_t LODFadeBits(float value)
{
    uint32_t bits;
    __builtin_memcpy(&bits, &value, 4);
    return bits;
}
inline float LODFadeFloat(uint32_t bits)
{
    float value;
    __builtin_memcpy(&value, &bits, 4);
    return value;
}

// What a camera hands to the selection.
struct CameraLODParameters
{
    bool orthographic = false;
    Vector3f cameraPosition;
    float fieldOfView = 60.0f;
    float orthoSize = 5.0f;
};

// One camera's selection state in one manager.
struct CameraLODData
{
    const Camera* camera = nullptr;
    double lastUpdateTime = 0.0;
    dynamic_array<uint8_t> masks;
    dynamic_array<float> fades;

    CameraLODData(MemLabelId label, const Camera* owner, uint32_t count);
    // True when a recomputation is due at `now` (more than 0.001 seconds since the last one).
    bool NeedsUpdate(double now) const;
};

class LODGroupManager
{
public:
    explicit LODGroupManager(MemLabelId label);
    ~LODGroupManager();
    LODGroupManager(const LODGroupManager&) = delete;
    LODGroupManager& operator=(const LODGroupManager&) = delete;

    int32_t GetID() const { return m_ID; }
    uint32_t GetEntryCount() const { return uint32_t(m_Entries.size()); }
    const LODGroupEntry& GetEntry(uint32_t index) const { return m_Entries[index]; }
    LODGroupEntry& GetEntryForWrite(uint32_t index) { return m_Entries[index]; }

    // 0 when refused (manager full).
    uint32_t AddLODGroup(LODGroup& group, const Vector3f& worldReferencePoint, bool trackTransform, float worldSize);
    void RemoveLODGroup(uint32_t index);
    void UpdateLODGroupParameters(uint32_t index, LODGroup& group, const Vector3f& worldReferencePoint, float worldSize);
    void Reserve(uint32_t count);
    void ClearGroups();
    // The global manager's entries follow their groups' transform changes.
    void UpdateFromTransformChanges();

    float GetLODBias() const { return m_LODBias; }
    void SetLODBias(float bias) { m_LODBias = bias; }
    int32_t GetMaximumLODLevel() const { return m_MaximumLODLevel; }
    void SetMaximumLODLevel(int32_t level) { m_MaximumLODLevel = level; }
    float GetCrossFadeDuration() const { return m_CrossFadeDuration; }
    void SetCrossFadeDuration(float seconds) { m_CrossFadeDuration = seconds; }

    // The camera's arrays (created on first query), recomputed when due.
    void GetCameraLODData(const CameraLODParameters& parameters, const Camera* camera, float timeStep,
                          const uint8_t*& masks, const float*& fades, uint32_t& count);
    void CalculateLODMasks(const CameraLODParameters& parameters, uint8_t* masks, float* fades, float timeStep) const;
    void RemoveCameraData(const Camera* camera);
    void RemoveStaleCameraData();
    uint32_t GetCameraDataCount() const { return uint32_t(m_CameraData.size()); }
    CameraLODData* FindCameraData(const Camera* camera) const;

    // The tests' entry count limit (kMaximumLODGroupEntries otherwise).
    void SetEntryLimitForTests(uint32_t limit) { m_EntryLimit = limit; }

private:
    int32_t m_ID;
    MemLabelId m_Label;
    dynamic_array<LODGroupEntry> m_Entries;
    float m_LODBias;
    int32_t m_MaximumLODLevel;
    float m_CrossFadeDuration;
    dynamic_array<CameraLODData*> m_CameraData;
    uint32_t m_EntryLimit;
};

// The selection of one entry (the distance value c is k times the camera distance).
void CalculateLODMaskAndFade(const LODGroupEntry& entry, int32_t startLOD, uint32_t startBit, uint8_t& mask,
                             float& fade, float distanceValue, float fadeStep);
bool AdvanceLODCrossFade(uint32_t fadeTag, uint32_t lodBit, uint8_t& mask, float& fade, float fadeStep);
// A renderer's fade from its own LOD mask and its group's camera mask and fade.
float CalculateLODFade(uint8_t rendererMask, uint8_t cameraMask, float fade);

LODGroupManager* GetLODGroupManager();
void CreateLODGroupManager();
void DestroyLODGroupManager();
// The managers of a camera by manager id: the global one in slot 0, the terrain's (through
// LODModuleHooks) in their slots unless skipped. The list is sized to the id pool's size.
void CollectLODGroupManagers(const Camera* camera, dynamic_array<LODGroupManager*>& out, bool skipTerrain);
// Fills the camera's LOD hooks (done at start-up; tests call it themselves).
void InstallLODCameraHooks();
// The manager id pool's size (ids in use and free, slot 0 included).
uint32_t GetLODGroupManagerIdPoolSize();

// What the LOD module reaches in modules built later; null entries are absent modules.
struct LODModuleHooks
{
    // The terrain's tree managers for a camera: set out[manager id] for each.
    void (*collectTerrainManagers)(const Camera* camera, dynamic_array<LODGroupManager*>& out) = nullptr;
    // Whether a renderer is a billboard renderer (percentage fading of a last level of one).
    bool (*isBillboardRenderer)(const class Object& renderer) = nullptr;
    // The clock of the camera data's 0.001-second and staleness rules (null: time since start-up).
    double (*clock)() = nullptr;
};
LODModuleHooks& GetLODModuleHooks();
