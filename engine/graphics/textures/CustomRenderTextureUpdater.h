#pragma once
// The one manager of custom render textures: lists by initialisation and update mode, the
// dependency refresh, the dependency order (a texture after the custom render textures it
// reads) and the per-frame pass that initialises and updates them slice by slice and face by
// face, with their second buffers. Created when rendering starts; main thread only.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"

class CustomRenderTexture;
class Material;
class RenderTexture;
struct DeviceDepthState;

class CustomRenderTextureUpdater
{
public:
    CustomRenderTextureUpdater();
    ~CustomRenderTextureUpdater();

    void Register(CustomRenderTexture& texture);
    void Unregister(CustomRenderTexture& texture);
    void Schedule(CustomRenderTexture& texture);
    void RequestInitialize(CustomRenderTexture& texture);
    // Adds to the update-once list unless already there (on-request updates).
    void RequestUpdate(CustomRenderTexture& texture);
    void Update(bool force);
    // Device resources were rebuilt: resources again, zone arrays given again, every texture
    // initialised again and updated unless it updates every frame.
    void Restore();

    bool IsRegistered(const CustomRenderTexture& texture) const;
    const dynamic_array<CustomRenderTexture*>& GetAll() const { return m_All; }
    const dynamic_array<CustomRenderTexture*>& GetInitOnce() const { return m_InitOnce; }
    const dynamic_array<CustomRenderTexture*>& GetInitEveryFrame() const { return m_InitEveryFrame; }
    const dynamic_array<CustomRenderTexture*>& GetUpdateEveryFrame() const { return m_UpdateEveryFrame; }
    const dynamic_array<CustomRenderTexture*>& GetUpdateOnce() const { return m_UpdateOnce; }
    // The order in which the textures were last drawn (initialised or updated), as instance ids:
    // what tests read to check dependency order.
    const dynamic_array<int32_t>& GetLastUpdateOrder() const { return m_LastUpdateOrder; }

    // Sorts by the dependency rule (a texture after those it reads).
    static void SortByDependencies(dynamic_array<CustomRenderTexture*>& list);
    // The slices an update of the texture draws: Cube faces in the mask, 3D slices covered by
    // zones (clamped to the volume), slice 0 otherwise.
    static void CollectUpdateSlices(CustomRenderTexture& texture, dynamic_array<int32_t>& out);

private:
    void MakeResources();
    Material* CopyMaterial() const;
    void GiveZoneArrays(CustomRenderTexture& texture);
    void InitializeList(dynamic_array<CustomRenderTexture*>& list);
    void InitializeSlice(CustomRenderTexture& texture, int32_t slice);
    void UpdateList(dynamic_array<CustomRenderTexture*>& list);
    void DrawUpdate(CustomRenderTexture& texture, int32_t slice);

    dynamic_array<CustomRenderTexture*> m_All;
    dynamic_array<CustomRenderTexture*> m_InitOnce;
    dynamic_array<CustomRenderTexture*> m_InitEveryFrame;
    dynamic_array<CustomRenderTexture*> m_UpdateEveryFrame;
    dynamic_array<CustomRenderTexture*> m_UpdateOnce;
    dynamic_array<CustomRenderTexture*> m_RefreshDependencies;
    dynamic_array<int32_t> m_LastUpdateOrder;
    int32_t m_CopyMaterialID = 0; // by id: shutdown may have destroyed it before the manager
    DeviceDepthState* m_DepthState = nullptr;
    bool m_ResourcesMade = false;
    bool m_SortEveryFrame = false;
    int32_t m_CentersID = -1;
    int32_t m_SizesAndRotationsID = -1;
    int32_t m_PrimitiveIDsID = -1;
    int32_t m_ParametersID = -1;
    int32_t m_InfoID = -1;
    int32_t m_SelfTexture2DID = -1;
    int32_t m_SelfTexture3DID = -1;
    int32_t m_SelfTextureCubeID = -1;
    int32_t m_LastFrame = -1;
};

// The manager while rendering runs, or null.
CustomRenderTextureUpdater* GetCustomRenderTextureUpdaterPtr();
void CreateCustomRenderTextureUpdater();
void DestroyCustomRenderTextureUpdater();
// The player loop's step before the cameras: the manager's pass when it exists and a device
// can draw.
void UpdateCustomRenderTexturesFrameStep();
