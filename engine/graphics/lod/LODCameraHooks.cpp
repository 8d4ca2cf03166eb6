// The camera's use of the LOD group managers: once per culling pass the global manager follows
// transform changes, every manager of the camera computes (or reuses) the camera's selection,
// which the culling results copy, and camera data not queried for the cross-fade duration is
// dropped. A destroyed camera's data goes from every manager.
#include <algorithm>
#include <cstring>
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/camera/CullResults.h"
#include "engine/graphics/lod/LODGroupManager.h"
#include "engine/player/input/TimeManager.h"

namespace lodcamerahooks_detail
{
void PrepareLODData(Camera& camera, CullResults& results)
{
    results.lodData = CullingLODData();
    LODGroupManager* global = GetLODGroupManager();
    if (global == nullptr)
        return;
    global->UpdateFromTransformChanges();
    dynamic_array<LODGroupManager*> managers(kMemTempAlloc);
    CollectLODGroupManagers(&camera, managers, false);
    CameraLODParameters parameters;
    parameters.orthographic = camera.GetOrthographic();
    parameters.cameraPosition = camera.GetPosition();
    parameters.fieldOfView = camera.GetFov();
    parameters.orthoSize = camera.GetOrthographicSize();
    TimeManager* time = GetTimeManagerPtr();
    const float timeStep = time != nullptr ? time->GetDeltaTime() : 0.0f;
    const uint32_t count = std::min<uint32_t>(uint32_t(managers.size()), CullingLODData::kMaxManagers);
    results.lodData.managerCount = count;
    for (uint32_t i = 0; i < count; ++i)
    {
        LODGroupManager* manager = managers[i];
        if (manager == nullptr)
            continue;
        const uint8_t* masks = nullptr;
        const float* fades = nullptr;
        uint32_t n = 0;
        manager->GetCameraLODData(parameters, &camera, timeStep, masks, fades, n);
        // Copies: scripts run between culling and drawing may add or remove groups.
        results.lodMasks[i].set_memory_label(kMemTempJobAlloc);
        results.lodFades[i].set_memory_label(kMemTempJobAlloc);
        results.lodMasks[i].assign(masks, masks + n);
        results.lodFades[i].assign(fades, fades + n);
        results.lodData.masks[i] = results.lodMasks[i].data();
        results.lodData.fades[i] = results.lodFades[i].data();
        results.lodData.counts[i] = n;
        manager->RemoveStaleCameraData();
    }
}

void RemoveLODData(Camera& camera)
{
    dynamic_array<LODGroupManager*> managers(kMemTempAlloc);
    CollectLODGroupManagers(&camera, managers, false);
    for (LODGroupManager* manager : managers)
        if (manager != nullptr)
            manager->RemoveCameraData(&camera);
}

void InstallAtStartUp(void*)
{
    GetCameraRenderingHooks().prepareLODData = &PrepareLODData;
    GetCameraModuleHooks().removeLODData = &RemoveLODData;
}

void UninstallAtShutdown(void*)
{
    if (GetCameraRenderingHooks().prepareLODData == &PrepareLODData)
        GetCameraRenderingHooks().prepareLODData = nullptr;
    if (GetCameraModuleHooks().removeLODData == &RemoveLODData)
        GetCameraModuleHooks().removeLODData = nullptr;
}

RegisterRuntimeInitializeAndCleanup gLODCameraHooksRegistration(InstallAtStartUp, UninstallAtShutdown, 1);
} // namespace lodcamerahooks_detail

void InstallLODCameraHooks()
{
    lodcamerahooks_detail::InstallAtStartUp(nullptr);
}
