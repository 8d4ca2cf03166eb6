#pragma once
// The per-scene render settings (class 104, manager slot 25): fog, ambient light, skybox, halo
// and flare settings and the default reflection. Applied when the active scene's settings are
// loaded or the active scene changes: global shader values reset and set, the rendering
// ambient probe rebuilt, fog pushed to the device's built-in vectors and keywords, every light's
// halo and flare refreshed and the default reflection published. Main thread only.
#include <cstdint>
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/SphericalHarmonicsL2.h"
#include "engine/object/GameManager.h"

class GfxDevice;
class Light;

enum FogMode : int32_t
{
    kFogDisabled = 0,
    kFogLinear = 1,
    kFogExponential = 2,
    kFogExponentialSquared = 3,
};

enum AmbientMode : int32_t
{
    kAmbientSkybox = 0,
    kAmbientTrilight = 1,
    kAmbientFlat = 3,
    kAmbientCustom = 4,
};

// The kinds of RefreshLights: halo and flare, halo only, flare only.
enum LightRefreshKind
{
    kRefreshHaloAndFlare = 0,
    kRefreshHalo = 1,
    kRefreshFlare = 2,
};

class RenderSettings : public LevelGameManager
{
public:
    static const int32_t kSerializedVersion = 8;

    explicit RenderSettings(MemLabelId label);
    ~RenderSettings() override;

    void PostLoad(int mode) override;
    void CheckConsistency() override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    // Class start-up (renames, light list, neighbouring managers, the active-scene callback),
    // post-start-up (built-in textures) and shutdown.
    static void InitializeClass();
    static void PostInitializeClass();
    static void CleanupClass();

    void Apply();
    void SetupAmbient() const;
    void UpdateAmbientProbe();
    void ApplyFog();
    void ApplyHaloTexture();
    void UpdateIndirectSpecularColor();
    void RefreshLights(int kind);
    void PublishDefaultReflection();

    // ---- queries ----
    bool GetUseFog() const { return m_Fog; }
    int32_t GetFogMode() const { return m_FogMode; }
    const ColorRGBAf& GetFogColor() const { return m_FogColor; }
    float GetFogDensity() const { return m_FogDensity; }
    float GetLinearFogStart() const { return m_LinearFogStart; }
    float GetLinearFogEnd() const { return m_LinearFogEnd; }
    int32_t GetAmbientMode() const { return m_AmbientMode; }
    const ColorRGBAf& GetAmbientSkyColor() const { return m_AmbientSkyColor; }
    const ColorRGBAf& GetAmbientEquatorColor() const { return m_AmbientEquatorColor; }
    const ColorRGBAf& GetAmbientGroundColor() const { return m_AmbientGroundColor; }
    float GetAmbientIntensity() const { return m_AmbientIntensity; }
    const ColorRGBAf& GetSubtractiveShadowColor() const { return m_SubtractiveShadowColor; }
    float GetHaloStrength() const { return m_HaloStrength; }
    float GetFlareStrength() const { return m_FlareStrength; }
    float GetFlareFadeSpeed() const { return m_FlareFadeSpeed; }
    int32_t GetDefaultReflectionMode() const { return m_DefaultReflectionMode; }
    int32_t GetDefaultReflectionResolution() const { return m_DefaultReflectionResolution; }
    int32_t GetReflectionBounces() const { return m_ReflectionBounces; }
    float GetReflectionIntensity() const { return m_ReflectionIntensity; }
    const SphericalHarmonicsL2& GetAmbientProbe() const { return m_AmbientProbe; }
    const SphericalHarmonicsL2& GetRenderingAmbientProbe() const { return m_RenderingAmbientProbe; }
    const ColorRGBAf& GetIndirectSpecularColor() const { return m_IndirectSpecularColor; }
    int32_t GetSkyboxMaterialID() const { return m_SkyboxMaterial; }
    Object* GetSkyboxMaterial() const;
    int32_t GetHaloTextureID() const { return m_HaloTexture; }
    int32_t GetSpotCookieID() const { return m_SpotCookie; }
    Object* GetSpotCookie() const;
    int32_t GetCustomReflectionID() const { return m_CustomReflection; }
    Object* GetCustomReflection() const;
    int32_t GetGeneratedSkyboxReflectionID() const { return m_GeneratedSkyboxReflection; }
    int32_t GetSunID() const { return m_Sun; }
    // The sun when it resolves, else the light list's main directional light; may be null.
    Light* GetSun() const;

    // ---- setters (each runs its follow-up) ----
    void SetUseFog(bool fog);
    void SetFogMode(int32_t mode);
    void SetFogColor(const ColorRGBAf& color);
    void SetFogDensity(float density);
    void SetLinearFogStart(float start);
    void SetLinearFogEnd(float end);
    void SetAmbientMode(int32_t mode);
    void SetAmbientSkyColor(const ColorRGBAf& color);
    void SetAmbientEquatorColor(const ColorRGBAf& color);
    void SetAmbientGroundColor(const ColorRGBAf& color);
    void SetAmbientIntensity(float intensity);
    void SetAmbientProbe(const SphericalHarmonicsL2& probe);
    void SetSubtractiveShadowColor(const ColorRGBAf& color) { m_SubtractiveShadowColor = color; }
    void SetHaloStrength(float strength);
    void SetFlareStrength(float strength);
    void SetFlareFadeSpeed(float speed);
    // The skybox change: store, clear the generated reflection when the skybox went away (mode
    // not custom), publish, indirect specular colour. The ambient probe is not rebuilt.
    void SetSkyboxMaterial(Object* material);
    void SetSun(Light* light);
    void SetDefaultReflectionMode(int32_t mode);
    void SetCustomReflection(Object* cubemap);
    void SetReflectionIntensity(float intensity);
    void SetReflectionBounces(int32_t bounces);
    void SetDefaultReflectionResolution(int32_t resolution);
    void SetGeneratedSkyboxReflection(int32_t instanceID) { m_GeneratedSkyboxReflection = instanceID; }
    void SetHaloTexture(int32_t instanceID) { m_HaloTexture = instanceID; }
    void SetSpotCookie(int32_t instanceID) { m_SpotCookie = instanceID; }

private:
    bool m_Fog = false;
    ColorRGBAf m_FogColor{0.5f, 0.5f, 0.5f, 1.0f};
    int32_t m_FogMode = kFogExponentialSquared;
    float m_FogDensity = 0.01f;
    float m_LinearFogStart = 0.0f;
    float m_LinearFogEnd = 300.0f;
    ColorRGBAf m_AmbientSkyColor{0.212f, 0.227f, 0.259f, 1.0f};
    ColorRGBAf m_AmbientEquatorColor{0.114f, 0.125f, 0.133f, 1.0f};
    ColorRGBAf m_AmbientGroundColor{0.047f, 0.043f, 0.035f, 1.0f};
    float m_AmbientIntensity = 1.0f;
    int32_t m_AmbientMode = kAmbientSkybox;
    ColorRGBAf m_SubtractiveShadowColor{0.42f, 0.478f, 0.627f, 1.0f};
    int32_t m_SkyboxMaterial = 0;
    float m_HaloStrength = 0.5f;
    float m_FlareStrength = 1.0f;
    float m_FlareFadeSpeed = 3.0f;
    int32_t m_HaloTexture = 0;
    int32_t m_SpotCookie = 0;
    int32_t m_DefaultReflectionMode = 0;
    int32_t m_DefaultReflectionResolution = 128;
    int32_t m_ReflectionBounces = 1;
    float m_ReflectionIntensity = 1.0f;
    int32_t m_CustomReflection = 0;
    SphericalHarmonicsL2 m_AmbientProbe;
    int32_t m_GeneratedSkyboxReflection = 0;
    int32_t m_Sun = 0;
    ColorRGBAf m_IndirectSpecularColor{0.0f, 0.0f, 0.0f, 1.0f};
    SphericalHarmonicsL2 m_RenderingAmbientProbe;
};

// The active scene's settings (slot 25), or null.
RenderSettings* GetRenderSettings();
// 1 - e^-(a a b b).
float ExpSquaredFog(float a, float b);
// The nearest power of two, ties going up (3 gives 4, 24 gives 32, 23 gives 16).
uint32_t NearestPowerOfTwoTiesUp(uint32_t value);
// Rounds to the nearest power of two (ties up) and clamps to 16..2048.
int32_t ClosestReflectionResolution(int32_t value);
// Gives RenderSettings its factory and class functions (before the classes are registered).
void RegisterRenderSettingsClass();
