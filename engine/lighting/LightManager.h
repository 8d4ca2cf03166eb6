#pragma once
// The engine-wide list of enabled, active lights in the order they became enabled (a light is
// inserted at the front; every walk runs from the back, oldest first). It watches the lights'
// transforms through the transform-change dispatch, so a moved light's matrices and derived
// values are brought up to date lazily, for all moved lights at once, the first time anyone
// asks. Exists between the lighting module's start-up and shutdown. Main thread only.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"

class Light;
struct SharedLightData;

class LightManager
{
public:
    // Allocates the manager and registers its transform-change system (change kinds 0, 1, 2).
    static void Create();
    // Unregisters the system and frees the manager.
    static void Destroy();

    // Unlinks the light if listed, inserts it at the front and sets the transform interest bit.
    void Add(Light& light);
    // Unlinks the light when listed and clears the interest bit.
    void Remove(Light& light);
    // Every light whose transform changed since the last sync: matrices and derived values.
    void SyncChangedLights();
    // Syncs when the light is listed and its transform's change bit is set.
    void EnsureSynced(Light& light);
    // The listed lights of the type whose culling mask has bit (layer mod 32), in list order.
    dynamic_array<Light*> GetLights(int32_t type, int32_t layer) const;
    // The most important directional light, skipping hidden objects; null when none.
    Light* FindMainDirectionalLight(bool requireVisible) const;

    // Oldest first.
    Light* GetFirst() const { return m_Back; }
    static Light* GetNext(const Light& light);
    int GetCount() const { return m_Count; }
    int GetSystemIndex() const { return m_SystemIndex; }

private:
    LightManager() = default;
    void SetInterest(Light& light, bool on);

    Light* m_Front = nullptr; // newest
    Light* m_Back = nullptr;  // oldest
    int m_Count = 0;
    int m_SystemIndex = -1;
    bool m_RegistrationTried = false;
};

// Null before start-up and after shutdown.
LightManager* GetLightManager();

// The camera-independent light test: not fully baked, shares a layer, bright enough and with
// a usable range and angle.
bool IsLightActiveForLayers(const SharedLightData& light, uint32_t layerMask);
// intensity x luminance of the colour, x16 with shadows.
float GetLightImportance(const SharedLightData& light);
