#pragma once
// GradientSkybox: a procedural sky. Makes a material from the sky shader, installs it as the
// scene's skybox, bakes the sky gradient into a 1 x n lookup texture and pushes the colour
// layer, the disc, the rotated layer and an optional second gradient (cross-faded by a factor);
// each optional layer is switched by its keywords. The fields are read every frame, but the
// material is written only when what it would get differs from what it last got. RenderSettingsPresetSwitch: two
// sets of ambient, reflection and fog settings, each with an object shown while it is active.
#include <cstdint>
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/Vector3.h"

namespace managed
{
class Image;
}

namespace QuarnEngine
{
class Gradient;
class Material;
class Texture2D;
} // namespace QuarnEngine

namespace VelmoraGame
{
// The sky shader's property and keyword names (the shader is level content; these are the
// names the sample's sky shader uses).
struct GradientSkyboxNames
{
    static const char* const kGradientTexture;
    static const char* const kParam1;
    static const char* const kParam2;
    static const char* const kOverlayColor;
    static const char* const kOverlayValue;
    static const char* const kDiscTexture;
    static const char* const kDiscVector;
    static const char* const kDiscIntensity;
    static const char* const kLayerTexture;
    static const char* const kLayerMatrix;
    static const char* const kLayerIntensity;
    static const char* const kBlendTexture;
    static const char* const kBlendFactor;
    static const char* const kOverlayOn;
    static const char* const kOverlayOff;
    static const char* const kDiscOn;
    static const char* const kDiscOff;
    static const char* const kLayerOn;
    static const char* const kLayerSecond;
    static const char* const kBlendOn;
    static const char* const kNoShaderWarning;
    static const char* const kNoBlendWarning;
    static const char* const kEmptyGradientWarning;
};

// The values the sky material last received (not serialized); equal values skip the push.
struct GradientSkyApplied
{
    bool valid = false;
    managed::Ref<managed::Object> material, skyTexture, discTexture, layerTexture, blendTexture;
    float skyParam1 = 0, skyParam2 = 0;
    QuarnEngine::Color overlayColor{0, 0, 0, 0};
    float overlayValue = 0;
    float discPitch = 0, discYaw = 0, discSize = 0, discIntensity = 0;
    QuarnEngine::Vector3 layerRotation{0, 0, 0};
    float layerIntensity = 0;
    bool useBlendGradient = false;
    float blendFactor = 0;
    bool SameAs(const GradientSkyApplied& other) const;
};

class GradientSkybox : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(GradientSkybox)
public:
    GradientSkybox();

    managed::Ref<managed::Object> skyShader;
    managed::Ref<QuarnEngine::Gradient> skyGradient;
    int32_t gradientResolution = 32;
    QuarnEngine::Color overlayColor{0.51f, 0.32f, 0.03f, 1.0f};
    float overlayValue = 0.0f;
    managed::Ref<managed::Object> discTexture;
    float discPitch = 45.0f;
    float discYaw = 0.0f;
    float discSize = 0.8f;
    float discIntensity = 0.0f;
    managed::Ref<managed::Object> layerTexture;
    QuarnEngine::Vector3 layerRotation{0, 0, 0};
    float layerIntensity = 0.0f;
    float skyParam1 = 16.0f;
    float skyParam2 = 1.0f;
    bool useBlendGradient = false;
    float blendFactor = 0.0f;
    managed::Ref<QuarnEngine::Gradient> blendGradient;
    managed::Ref<QuarnEngine::Material> skyMaterial;
    managed::Ref<QuarnEngine::Texture2D> skyTexture;
    managed::Ref<QuarnEngine::Texture2D> blendTexture;
    bool skyDirty = true;
    bool blendDirty = true;
    GradientSkyApplied applied;

    void SetGradient(QuarnEngine::Gradient* gradient);
    void BeginBlend(QuarnEngine::Gradient* gradient);
    void SetBlendFactor(float factor);
    void EndBlend();

    void Update();
    void OnValidate();
    void OnDisable();
    bool EnsureMaterial();
    void ApplyToMaterial();
};

class RenderSettingsPreset : public managed::Object
{
    MANAGED_OBJECT(RenderSettingsPreset)
public:
    int32_t ambientMode = 0;
    float ambientIntensity = 0.0f;
    QuarnEngine::Color ambientLight{0, 0, 0, 0};
    QuarnEngine::Color ambientSkyColor{0, 0, 0, 0};
    QuarnEngine::Color ambientEquatorColor{0, 0, 0, 0};
    QuarnEngine::Color ambientGroundColor{0, 0, 0, 0};
    managed::Ref<managed::Object> customReflection;
    bool fog = false;
    managed::Ref<managed::Object> presetObject;

    void Apply() const;
    void Deactivate() const;
};

class RenderSettingsPresetSwitch : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(RenderSettingsPresetSwitch)
public:
    // Serialized records; an empty one is skipped.
    managed::Ref<RenderSettingsPreset> firstPreset;
    managed::Ref<RenderSettingsPreset> secondPreset;

    void UseFirstPreset();
    void UseSecondPreset();
};

void RegisterGradientSkyboxClasses(managed::Image& image);
} // namespace VelmoraGame
