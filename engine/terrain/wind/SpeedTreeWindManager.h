#pragma once
// The per-frame tree wind: the live winds of the loaded wind assets, private copies (local winds)
// for trees standing in spherical zones, the per-tree oscillation phase, and the wind properties
// written into a renderer's property sheet.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/geometry/AABB.h"
#include "engine/terrain/wind/SpeedTreeWind.h"

class ShaderPropertySheet;
class SpeedTreeWindAsset;
class MemoryPool;

// A private wind for one tree (records from the "SpeedTreeLocalWind" pool).
struct SpeedTreeLocalWind
{
    AABB bounds;
    SpeedTreeWind wind;
    uint8_t needsAdvance;
};

// One tree's oscillation phase, zero when created.
struct SpeedTreeWindPhase
{
    float managerTime;
    uint8_t restart;
    float times[10];
};

class SpeedTreeWindManager
{
public:
    struct LiveWind
    {
        SpeedTreeWind* wind;
        uint8_t needsAdvance;
    };

    SpeedTreeWindManager();
    ~SpeedTreeWindManager();

    void Register(SpeedTreeWind& wind);
    void Unregister(SpeedTreeWind& wind);
    bool IsRegistered(const SpeedTreeWind& wind) const;
    void Update(float time);
    // The wind a tree uses this frame; `slot` holds the tree's local wind.
    SpeedTreeWind* GetWindForTree(const AABB& bounds, SpeedTreeLocalWind*& slot, SpeedTreeWindAsset* asset);
    SpeedTreeWind* AdvanceTreeWind(SpeedTreeWindPhase& phase, SpeedTreeLocalWind*& slot, const AABB& bounds,
                                   SpeedTreeWindAsset* asset);
    void ReleaseLocalWind(SpeedTreeLocalWind* local);

    // The directional zones' sum, computed once per manager time.
    Vector3f GetDirectionalSum();
    // The spherical zones reaching the bounds.
    Vector3f GetSphericalSum(const AABB& bounds) const;

    float GetTime() const { return m_Time; }
    // How many times trees asked for their wind (AdvanceTreeWind), for diagnostics.
    uint32_t GetTreeWindRequestCount() const { return m_TreeWindRequests; }
    const dynamic_array<LiveWind>& GetLiveWinds() const { return m_LiveWinds; }
    const dynamic_array<SpeedTreeLocalWind*>& GetLocalWinds() const { return m_LocalWinds; }

private:
    LiveWind* Find(const SpeedTreeWind& wind);

    dynamic_array<LiveWind> m_LiveWinds;
    dynamic_array<SpeedTreeLocalWind*> m_LocalWinds; // ascending pointer value
    Vector3f m_DirectionalSum;
    float m_DirectionalSumTime;
    bool m_DirectionalSumValid;
    float m_Time;
    uint32_t m_TreeWindRequests = 0;
};

// Null before the runtime's initialisation (order 1) and after its clean-up.
SpeedTreeWindManager* GetSpeedTreeWindManager();
MemoryPool* GetSpeedTreeLocalWindPool();
// What the registered order-1 pair does: pool, manager, player-loop slot 57, the recorded hashes.
void InitializeSpeedTreeWindRuntime(void* = nullptr);
void CleanupSpeedTreeWindRuntime(void* = nullptr);
// Player-loop slot 57: Update at the time manager's game time.
void SpeedTreeWindUpdateCallback();

// Declares the full (16) or reduced (4) wind set in a sheet with zero values.
void SetupSpeedTreeWindProperties(ShaderPropertySheet& sheet, bool reduced);
// Writes the set from a wind (with the tree's phase times) or zeroes it.
void SetSpeedTreeWindProperties(ShaderPropertySheet& sheet, bool reduced, const SpeedTreeWind* wind,
                                const SpeedTreeWindPhase& phase);
void CopyReducedSpeedTreeWindProperties(ShaderPropertySheet& destination, const ShaderPropertySheet& source);
// The hashes of freshly declared sets, recorded at start-up.
int32_t GetEmptySpeedTreeWindHash(bool reduced);
