#pragma once
// PostEffect: the game's full-screen image effect on a camera. Five switches (bloom, colour
// curves, saturation, vignette, a screen blur ending in a wave pass) share one combine pass; the
// component disables itself while every switch is off. Materials and the 256 x 4 curve lookup
// are made on first need and kept; material work waits for the next rendered frame after a
// switch changed. PostEffectQuality turns four switches per quality level.
#include <cstdint>
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/ManagedBehaviour.h"
#include "game/world/QualityConfig.h"

namespace managed
{
class Array;
class Image;
} // namespace managed

namespace QuarnEngine
{
class AnimationCurve;
class Camera;
class Material;
class RenderTexture;
class Texture2D;
} // namespace QuarnEngine

namespace DG
{
namespace Tweening
{
class Tween;
}
} // namespace DG

namespace VelmoraGame
{
// The effect shaders' interface: property names (ids resolved once per process) and the combine
// pass's keywords.
struct PostEffectShaderIds
{
    static int32_t Threshold();
    static int32_t Offsets();
    static int32_t BloomTexture();
    static int32_t BloomIntensity();
    static int32_t Saturation();
    static int32_t CurveTexture();
    static int32_t VignetteIntensity();
    static int32_t WaveStrength();
    static const char* const kThresholdName;
    static const char* const kOffsetsName;
    static const char* const kBloomTextureName;
    static const char* const kBloomIntensityName;
    static const char* const kSaturationName;
    static const char* const kCurveTextureName;
    static const char* const kVignetteIntensityName;
    static const char* const kWaveStrengthName;
    // Blend mode 1 and blend mode 0 of the bloom, then the three effect keywords.
    static const char* const kBlendScreenKeyword;
    static const char* const kBlendAddKeyword;
    static const char* const kColorCurvesKeyword;
    static const char* const kSaturationKeyword;
    static const char* const kVignetteKeyword;
    // Forgets the resolved ids (tests that swap property tables).
    static void Reset();
};

// The warnings of the resource check, one per failing step.
struct PostEffectWarnings
{
    static const char* const kNoImageEffects;
    static const char* const kNoCombineShader;
    static const char* const kNoDownSampleShader;
    static const char* const kNoBrightPassShader;
    static const char* const kNoBlurShader;
    static const char* const kNoWaveShader;
};

// What the effect does with render textures: the engine's temporary pool and blits by default;
// tests record the passes instead.
struct PostEffectPasses
{
    managed::Object* (*getTemporary)(int32_t width, int32_t height, int32_t format) = nullptr;
    void (*releaseTemporary)(managed::Object* texture) = nullptr;
    // A null material copies; otherwise one pass of it.
    void (*blit)(managed::Object* source, managed::Object* destination, managed::Object* material, int32_t pass) = nullptr;
};
PostEffectPasses& GetPostEffectPasses();
void ResetPostEffectPasses();

class PostEffect : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(PostEffect)
public:
    PostEffect();

    managed::Ref<managed::Object> downSampleShader;
    managed::Ref<managed::Object> brightPassShader;
    managed::Ref<managed::Object> blurShader;
    managed::Ref<managed::Object> combineShader;
    managed::Ref<managed::Object> waveShader;
    bool enableBloom = false;
    int32_t bloomBlendMode = 1;
    float bloomIntensity = 0.5f;
    float bloomThreshold = 0.5f;
    QuarnEngine::Color bloomThresholdColor{1, 1, 1, 1};
    float bloomBlurSpread = 2.5f;
    bool enableColorCurves = false;
    managed::Ref<QuarnEngine::AnimationCurve> redCurve;
    managed::Ref<QuarnEngine::AnimationCurve> greenCurve;
    managed::Ref<QuarnEngine::AnimationCurve> blueCurve;
    bool enableSaturation = false;
    float saturation = 1.0f;
    bool enableVignette = false;
    float vignetteIntensity = 0.375f;
    bool enableBlur = false;
    float blurSpread = 2.5f;
    float waveStrength = 0.02f;

    managed::Ref<QuarnEngine::Camera> camera;
    bool dirty = true;
    managed::Ref<QuarnEngine::Texture2D> curveTexture;
    managed::Ref<QuarnEngine::Material> downSampleMaterial;
    managed::Ref<QuarnEngine::Material> brightPassMaterial;
    managed::Ref<QuarnEngine::Material> blurMaterial;
    managed::Ref<QuarnEngine::Material> combineMaterial;
    managed::Ref<QuarnEngine::Material> waveMaterial;

    bool GetEnableBloom() const { return enableBloom; }
    void SetEnableBloom(bool value) { SetSwitch(enableBloom, value); }
    bool GetEnableColorCurves() const { return enableColorCurves; }
    void SetEnableColorCurves(bool value) { SetSwitch(enableColorCurves, value); }
    bool GetEnableSaturation() const { return enableSaturation; }
    void SetEnableSaturation(bool value) { SetSwitch(enableSaturation, value); }
    bool GetEnableVignette() const { return enableVignette; }
    void SetEnableVignette(bool value) { SetSwitch(enableVignette, value); }
    bool GetEnableBlur() const { return enableBlur; }
    // Switching the blur on needs the blur and wave shaders: without them it stays off with the
    // resource check's warning.
    void SetEnableBlur(bool value);
    float GetBlurSpread() const { return blurSpread; }
    void SetBlurSpread(float value) { blurSpread = value; }
    float GetWaveStrength() const { return waveStrength; }
    void SetWaveStrength(float value) { waveStrength = value; }
    managed::Ref<DG::Tweening::Tween> TweenBlurSpread(float endValue, float duration);
    managed::Ref<DG::Tweening::Tween> TweenWaveStrength(float endValue, float duration);

    bool AnySwitchOn() const { return enableBloom || enableColorCurves || enableSaturation || enableVignette || enableBlur; }
    void UpdateEnabled();
    // False when the component was switched off (no image effects, no usable combine shader).
    bool CheckResources();
    void UpdateMaterials();
    // True when every material the switches on need exists.
    bool MaterialsReady() const;

    void Awake();
    void Start();
    void OnRenderImage(managed::Object* source, managed::Object* destination);

private:
    void SetSwitch(bool& field, bool value);
    bool BlurShadersUsable(bool warn);
    void FillCurveTexture();
};

// Per quality level, four switches of the PostEffect on the same object (levels past an array's
// end read as off; the blur is not governed).
class PostEffectQuality : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(PostEffectQuality)
public:
    managed::Ref<managed::Array> bloomByLevel;       // bool[]
    managed::Ref<managed::Array> colorCurvesByLevel; // bool[]
    managed::Ref<managed::Array> saturationByLevel;  // bool[]
    managed::Ref<managed::Array> vignetteByLevel;    // bool[]
    managed::Ref<PostEffect> postEffect;
    managed::Ref<QualityConfig::ListenerHandle> listenerHandle;

    // A negative level raises IndexOutOfRangeException.
    void Apply(int32_t level);
    void OnEnable();
    void OnDisable();
};

void RegisterPostEffectClasses(managed::Image& image);
} // namespace VelmoraGame
