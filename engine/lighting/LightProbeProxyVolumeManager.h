#pragma once
// The light probe proxy volume manager: the list of enabled volumes, once a frame their box and
// resolution updates, the refill of each volume's 3D coefficient texture ("LPPV_SHCoefficients")
// by interpolating the light probes at every grid point on job workers, and one render data
// record per volume (a volume's manager index is its record's index). Main thread; the fill
// jobs write only their own texels and are waited for before the upload.
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Vector3f.h"

class LightProbeProxyVolume;
class LightProbes;

struct LightProbeProxyVolumeRenderData
{
    int32_t texture = 0; // graphics texture id
    float texelWidth = 1.0f;
    Vector3f gridCenter = Vector3f(0, 0, 0);
    Vector3f gridExtents;
    Matrix4x4f worldToVolume;
    bool localSpace = true;
    LightProbeProxyVolumeRenderData();
    // The record of a volume without a texture: the built-in 3D default texture, unbounded.
    void SetDefault();
};

// The texel layout of the coefficient texture (width 4 rx, height ry, depth rz): the linear
// texel index of channel block c (0 red, 1 green, 2 blue, 3 occlusion) at grid point (x, y, z).
inline size_t LightProbeProxyVolumeTexelIndex(uint32_t rx, uint32_t ry, uint32_t x, uint32_t y, uint32_t z, uint32_t c)
{
    return (size_t(z) * ry + y) * 4u * rx + size_t(c) * rx + x;
}
// Probes per fill chunk.
const uint32_t kLightProbeProxyVolumeChunkSize = 64;
inline uint32_t LightProbeProxyVolumeChunkCount(uint32_t probes)
{
    return (probes + kLightProbeProxyVolumeChunkSize - 1) / kLightProbeProxyVolumeChunkSize;
}

// Fills `texels` (16 bytes each, 4 rx x ry x rz) for the grid positions given, from the probes:
// three colour texels (sh[k+3], sh[k+1], sh[k+2], sh[k+0] - sh[k+6]) with k = 9 c and one
// occlusion texel, each with its last value moved to the front when `rotate` is set (devices
// without four-float textures). Runs the chunks on job workers and waits for them.
void FillLightProbeProxyVolumeTexels(const LightProbes* probes, const Vector3f* positions, uint32_t rx, uint32_t ry,
                                     uint32_t rz, int32_t startTetrahedron, bool rotate, float* texels);

class LightProbeProxyVolumeManager
{
public:
    LightProbeProxyVolumeManager();
    ~LightProbeProxyVolumeManager();

    void Add(LightProbeProxyVolume* volume);
    void Remove(LightProbeProxyVolume* volume);
    void OnLightProbesChanged();
    void Update();

    const dynamic_array<LightProbeProxyVolume*>& GetVolumes() const { return m_Volumes; }
    const dynamic_array<LightProbeProxyVolumeRenderData>& GetRenderData() const { return m_RenderData; }
    bool IsEnabled() const { return m_Enabled; }
    // The manager index of the volume on a game object (instance id), or -1; safe on job
    // workers between updates (a table made by the update).
    int32_t FindVolumeIndex(int32_t gameObjectInstanceID) const;

private:
    dynamic_array<LightProbeProxyVolume*> m_Volumes;
    dynamic_array<LightProbeProxyVolumeRenderData> m_RenderData;
    // {game object instance id, manager index}, sorted by id.
    dynamic_array<int32_t> m_GameObjectIndex;
    bool m_Enabled = false;
};

void InitializeLightProbeProxyVolumeManager();
void CleanupLightProbeProxyVolumeManager();
LightProbeProxyVolumeManager* GetLightProbeProxyVolumeManager();

// What the manager asks of the device and the graphics settings (tests may override; null
// entries answer from the device caps and the active tier's "enableLPPV", false without
// graphics settings).
struct LightProbeProxyVolumeHooks
{
    bool (*isSupported)() = nullptr;
    bool (*tierEnablesVolumes)() = nullptr;
};
LightProbeProxyVolumeHooks& GetLightProbeProxyVolumeHooks();
// Renderer type in the supported list, 3D textures, and four-float or four-half textures.
bool IsLightProbeProxyVolumeSupported();

// The renderers' lookup of a game object's volume (LightingContext::proxyVolumeIndex).
int32_t LightProbeProxyVolumeIndexForContext(int32_t gameObjectInstanceID, void* userData);

// Fills the lighting services, the renderer scene's frame step and the renderers' volume lookup.
void RegisterLightProbeProxyVolumeManager();
