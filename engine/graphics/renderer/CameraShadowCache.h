#pragma once
// The per-camera cache of shadow data, by light instance id: the shadow map and the matrices and
// split records the shadowed passes need again later in the camera's frame. Created with the
// camera, destroyed with it; ReleaseAll hands the shadow maps back to the temporary pool.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Vector4f.h"

struct CameraShadowRecord
{
    void* shadowMap = nullptr; // a temporary render texture
    Matrix4x4f worldToShadow[4];
    float splitRecord[4] = {};
    int32_t cascadeCount = 0;
    Vector4f splitSpheres[4];
    int32_t flags = 0;
};

class CameraShadowCache
{
public:
    CameraShadowCache();
    ~CameraShadowCache();
    static CameraShadowCache* Create();
    static void Destroy(CameraShadowCache* cache);

    // Every cached shadow map goes back to the pool (through the hook) and the map empties.
    void ReleaseAll();
    CameraShadowRecord* Find(int32_t lightInstanceID);
    // Inserts or overwrites.
    void Store(int32_t lightInstanceID, const CameraShadowRecord& record);
    size_t GetCount() const { return m_Entries.size(); }

private:
    struct Entry
    {
        int32_t lightID;
        CameraShadowRecord record;
    };
    size_t LowerBound(int32_t lightID) const;
    dynamic_array<Entry> m_Entries; // sorted by light id
};

// The temporary render-texture pool (render textures land later; null: nothing to return).
struct CameraShadowCacheHooks
{
    void (*releaseTemporaryTexture)(void* renderTexture) = nullptr;
};
CameraShadowCacheHooks& GetCameraShadowCacheHooks();
