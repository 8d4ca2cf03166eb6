#pragma once
// CameraEnvironmentLighting: while its camera renders, the scene's ambient light, reflection
// source and fog flag are this component's own; right after the render the scene's are put
// back, so other cameras keep the scene's environment. All ten settings are always written.
// Main thread only.
#include <cstdint>
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/ManagedBehaviour.h"

namespace VelmoraRuntime
{
class CameraEnvironmentLighting : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(CameraEnvironmentLighting)
public:
    // The ten global settings, in the order they are read and written.
    struct Settings
    {
        int32_t defaultReflectionMode = 1;
        int32_t ambientMode = 1;
        float ambientIntensity = 0;
        QuarnEngine::Color ambientLight = QuarnEngine::Color(0, 0, 0, 0);
        QuarnEngine::Color ambientSkyColor = QuarnEngine::Color(0, 0, 0, 0);
        QuarnEngine::Color ambientEquatorColor = QuarnEngine::Color(0, 0, 0, 0);
        QuarnEngine::Color ambientGroundColor = QuarnEngine::Color(0, 0, 0, 0);
        managed::Ref<managed::Object> customReflection;
        float reflectionIntensity = 1;
        bool fog = false;

        // RenderSettings' current values, and writing these into it.
        static Settings ReadGlobal();
        void WriteGlobal() const;
    };

    // The camera's first message, before it culls: save the scene's settings, apply the
    // component's (the camera's culling takes the ambient light it renders with).
    void OnPreCull();
    // Right after: the saved settings back.
    void OnPostRender();

    int32_t GetAmbientMode() const { return own.ambientMode; }
    void SetAmbientMode(int32_t v) { own.ambientMode = v; }
    float GetAmbientIntensity() const { return own.ambientIntensity; }
    void SetAmbientIntensity(float v) { own.ambientIntensity = v; }
    QuarnEngine::Color GetAmbientLight() const { return own.ambientLight; }
    void SetAmbientLight(QuarnEngine::Color v) { own.ambientLight = v; }
    QuarnEngine::Color GetAmbientSkyColor() const { return own.ambientSkyColor; }
    void SetAmbientSkyColor(QuarnEngine::Color v) { own.ambientSkyColor = v; }
    QuarnEngine::Color GetAmbientEquatorColor() const { return own.ambientEquatorColor; }
    void SetAmbientEquatorColor(QuarnEngine::Color v) { own.ambientEquatorColor = v; }
    QuarnEngine::Color GetAmbientGroundColor() const { return own.ambientGroundColor; }
    void SetAmbientGroundColor(QuarnEngine::Color v) { own.ambientGroundColor = v; }
    managed::Ref<managed::Object> GetCustomReflection() const { return own.customReflection; }
    void SetCustomReflection(managed::Object* v) { own.customReflection = v; }
    float GetReflectionIntensity() const { return own.reflectionIntensity; }
    void SetReflectionIntensity(float v) { own.reflectionIntensity = v; }
    bool GetFog() const { return own.fog; }
    void SetFog(bool v) { own.fog = v; }

    // Serialized (the component's own settings), and the copy saved at each render.
    Settings own;
    Settings saved;
};

// "VelmoraRuntime.CameraEnvironmentLighting" in "VelmoraRuntime.dll".
managed::Class* RegisterCameraEnvironmentLightingClass();
} // namespace VelmoraRuntime
