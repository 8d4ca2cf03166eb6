#include "game/world/PostEffect.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include "engine/scripting/api/AnimationCurve.h"
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/GraphicsDrawMesh.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ShaderMembers.h"
#include "engine/scripting/api/Vector4.h"
#include "game/world/WorldCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "platform/tween/Tween.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
namespace posteffect_detail
{
using MObj = managed::Object;
using QuarnEngine::Vector4;

constexpr int32_t kFormatHalf = 2;    // RenderTextureFormat half-float ARGB
constexpr int32_t kFormatDefault = 7; // RenderTextureFormat.Default
constexpr int32_t kFormatARGB32 = 5;  // TextureFormat.ARGB32
constexpr int32_t kCurveHideFlags = 52;
constexpr int32_t kCurveWidth = 256;
constexpr int32_t kCurveHeight = 4;

void Warn(const char* text)
{
    managed::Ref<managed::String> s = managed::String::NewUTF8(text);
    QuarnEngine::Debug::LogWarning(s.Get());
}

bool ShaderUsable(MObj* shader)
{
    if (!WorldCalls::IsAlive(static_cast<QuarnEngine::Object*>(shader)))
        return false;
    static managed::InternalCall<bool (*)(MObj*)> supported("QuarnEngine.Shader::get_isSupported");
    return supported(shader);
}

bool SupportsImageEffects()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.SystemInfo::get_supportsImageEffects");
    return call();
}

void SetBehaviourEnabled(MObj* behaviour, bool on)
{
    static managed::InternalCall<void (*)(MObj*, bool)> call("QuarnEngine.Behaviour::set_enabled");
    call(behaviour, on);
}

bool BehaviourEnabled(MObj* behaviour)
{
    static managed::InternalCall<bool (*)(MObj*)> call("QuarnEngine.Behaviour::get_enabled");
    return call(behaviour);
}

// No material is made of a missing shader: the render then passes the image through.
void MakeMaterial(managed::Ref<QuarnEngine::Material>& slot, MObj* shader)
{
    if (!WorldCalls::IsAlive(slot.Get()) && ShaderUsable(shader))
        slot = QuarnEngine::MaterialMembers::ConstructWithShader(shader);
}

bool Usable(const managed::Ref<QuarnEngine::Material>& material) { return WorldCalls::IsAlive(material.Get()); }

void SetTexture(MObj* material, int32_t id, MObj* texture)
{
    static managed::InternalCall<void (*)(MObj*, int32_t, MObj*)> call("QuarnEngine.Material::SetTextureImpl");
    call(material, id, texture);
}

int32_t Width(MObj* texture)
{
    static managed::InternalCall<int32_t (*)(MObj*)> call("QuarnEngine.Texture::Internal_GetWidth");
    return call(texture);
}

int32_t Height(MObj* texture)
{
    static managed::InternalCall<int32_t (*)(MObj*)> call("QuarnEngine.Texture::Internal_GetHeight");
    return call(texture);
}

bool AllowHDR(MObj* camera)
{
    if (!WorldCalls::IsAlive(static_cast<QuarnEngine::Object*>(camera)))
        return false;
    static managed::InternalCall<bool (*)(MObj*)> call("QuarnEngine.Camera::get_allowHDR");
    return call(camera);
}

// The engine's pool and blits.
MObj* EngineGetTemporary(int32_t width, int32_t height, int32_t format)
{
    managed::Ref<QuarnEngine::RenderTexture> t = QuarnEngine::RenderTexture::GetTemporary(width, height, 0, format);
    return t.Get();
}
void EngineReleaseTemporary(MObj* texture)
{
    static managed::InternalCall<void (*)(MObj*)> call("QuarnEngine.RenderTexture::ReleaseTemporary");
    call(texture);
}
void EngineBlit(MObj* source, MObj* destination, MObj* material, int32_t pass)
{
    auto* src = static_cast<QuarnEngine::Object*>(source);
    auto* dst = static_cast<QuarnEngine::RenderTexture*>(destination);
    if (material == nullptr)
        QuarnEngine::Graphics::Blit(src, dst);
    else
        QuarnEngine::Graphics::Blit(src, dst, static_cast<QuarnEngine::Material*>(material), pass);
}

PostEffectPasses EnginePasses()
{
    PostEffectPasses p;
    p.getTemporary = &EngineGetTemporary;
    p.releaseTemporary = &EngineReleaseTemporary;
    p.blit = &EngineBlit;
    return p;
}
PostEffectPasses g_Passes = EnginePasses();

// A temporary held for one frame's passes: released when it goes out of scope or is given back.
class Temporary
{
public:
    Temporary(int32_t width, int32_t height, int32_t format) : m_Texture(g_Passes.getTemporary(width, height, format)) {}
    ~Temporary() { Release(); }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    MObj* Get() const { return m_Texture.Get(); }
    void Release()
    {
        if (m_Texture)
            g_Passes.releaseTemporary(m_Texture.Get());
        m_Texture = nullptr;
    }

private:
    managed::Ref<MObj> m_Texture;
};

struct Ids
{
    int32_t values[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};
Ids& ShaderIds()
{
    static Ids ids;
    return ids;
}
int32_t Resolve(int index, const char* name)
{
    int32_t& id = ShaderIds().values[index];
    if (id == -1)
        id = WorldCalls::PropertyToID(name);
    return id;
}
} // namespace posteffect_detail

const char* const PostEffectShaderIds::kThresholdName = "_BloomThreshold";
const char* const PostEffectShaderIds::kOffsetsName = "_Offsets";
const char* const PostEffectShaderIds::kBloomTextureName = "_BloomTex";
const char* const PostEffectShaderIds::kBloomIntensityName = "_BloomIntensity";
const char* const PostEffectShaderIds::kSaturationName = "_Saturation";
const char* const PostEffectShaderIds::kCurveTextureName = "_CurveTex";
const char* const PostEffectShaderIds::kVignetteIntensityName = "_VignetteIntensity";
const char* const PostEffectShaderIds::kWaveStrengthName = "_WaveStrength";
const char* const PostEffectShaderIds::kBlendScreenKeyword = "POST_BLOOM_SCREEN";
const char* const PostEffectShaderIds::kBlendAddKeyword = "POST_BLOOM_ADD";
const char* const PostEffectShaderIds::kColorCurvesKeyword = "POST_COLOR_CURVES";
const char* const PostEffectShaderIds::kSaturationKeyword = "POST_SATURATION";
const char* const PostEffectShaderIds::kVignetteKeyword = "POST_VIGNETTE";

int32_t PostEffectShaderIds::Threshold() { return posteffect_detail::Resolve(0, kThresholdName); }
int32_t PostEffectShaderIds::Offsets() { return posteffect_detail::Resolve(1, kOffsetsName); }
int32_t PostEffectShaderIds::BloomTexture() { return posteffect_detail::Resolve(2, kBloomTextureName); }
int32_t PostEffectShaderIds::BloomIntensity() { return posteffect_detail::Resolve(3, kBloomIntensityName); }
int32_t PostEffectShaderIds::Saturation() { return posteffect_detail::Resolve(4, kSaturationName); }
int32_t PostEffectShaderIds::CurveTexture() { return posteffect_detail::Resolve(5, kCurveTextureName); }
int32_t PostEffectShaderIds::VignetteIntensity() { return posteffect_detail::Resolve(6, kVignetteIntensityName); }
int32_t PostEffectShaderIds::WaveStrength() { return posteffect_detail::Resolve(7, kWaveStrengthName); }
void PostEffectShaderIds::Reset() { posteffect_detail::ShaderIds() = posteffect_detail::Ids(); }

const char* const PostEffectWarnings::kNoImageEffects = "PostEffect: image effects are not supported; the effect is off";
const char* const PostEffectWarnings::kNoCombineShader = "PostEffect: the combine shader is missing or unsupported; the effect is off";
const char* const PostEffectWarnings::kNoDownSampleShader = "PostEffect: the down sample shader is missing or unsupported; bloom is off";
const char* const PostEffectWarnings::kNoBrightPassShader = "PostEffect: the bright pass shader is missing or unsupported; bloom is off";
const char* const PostEffectWarnings::kNoBlurShader = "PostEffect: the blur shader is missing or unsupported";
const char* const PostEffectWarnings::kNoWaveShader = "PostEffect: the wave shader is missing or unsupported; the blur is off";

PostEffectPasses& GetPostEffectPasses() { return posteffect_detail::g_Passes; }
void ResetPostEffectPasses() { posteffect_detail::g_Passes = posteffect_detail::EnginePasses(); }

PostEffect::PostEffect()
    : redCurve(WorldCalls::TwoKeyCurve(0, 0, 1, 1)), greenCurve(WorldCalls::TwoKeyCurve(0, 0, 1, 1)),
      blueCurve(WorldCalls::TwoKeyCurve(0, 0, 1, 1))
{
}

void PostEffect::SetSwitch(bool& field, bool value)
{
    if (field == value)
        return;
    field = value;
    dirty = true;
    UpdateEnabled();
}

bool PostEffect::BlurShadersUsable(bool warn)
{
    namespace d = posteffect_detail;
    if (!d::ShaderUsable(blurShader.Get()))
    {
        if (warn)
            d::Warn(PostEffectWarnings::kNoBlurShader);
        return false;
    }
    if (!d::ShaderUsable(waveShader.Get()))
    {
        if (warn)
            d::Warn(PostEffectWarnings::kNoWaveShader);
        return false;
    }
    return true;
}

void PostEffect::SetEnableBlur(bool value)
{
    // A material made from no wave shader would blit with nothing: the blur stays off.
    if (value && !enableBlur && !BlurShadersUsable(true))
        return;
    SetSwitch(enableBlur, value);
}

managed::Ref<DG::Tweening::Tween> PostEffect::TweenBlurSpread(float endValue, float duration)
{
    managed::Ref<PostEffect> self(this);
    return DG::Tweening::DOTween::To([self]() { return self->blurSpread; }, [self](float v) { self->blurSpread = v; },
                                     endValue, duration);
}

managed::Ref<DG::Tweening::Tween> PostEffect::TweenWaveStrength(float endValue, float duration)
{
    managed::Ref<PostEffect> self(this);
    return DG::Tweening::DOTween::To([self]() { return self->waveStrength; }, [self](float v) { self->waveStrength = v; },
                                     endValue, duration);
}

void PostEffect::UpdateEnabled() { posteffect_detail::SetBehaviourEnabled(this, AnySwitchOn()); }

bool PostEffect::CheckResources()
{
    namespace d = posteffect_detail;
    if (!d::SupportsImageEffects())
    {
        d::Warn(PostEffectWarnings::kNoImageEffects);
        d::SetBehaviourEnabled(this, false);
        return false;
    }
    if (!d::ShaderUsable(combineShader.Get()))
    {
        d::Warn(PostEffectWarnings::kNoCombineShader);
        d::SetBehaviourEnabled(this, false);
        return false;
    }
    if (enableBloom)
    {
        const struct
        {
            managed::Object* shader;
            const char* warning;
        } steps[] = {{downSampleShader.Get(), PostEffectWarnings::kNoDownSampleShader},
                     {brightPassShader.Get(), PostEffectWarnings::kNoBrightPassShader},
                     {blurShader.Get(), PostEffectWarnings::kNoBlurShader}};
        for (const auto& step : steps)
            if (!d::ShaderUsable(step.shader))
            {
                d::Warn(step.warning);
                enableBloom = false;
                break;
            }
    }
    // The blur needs its blur and wave shaders as the bloom needs its own.
    if (enableBlur && !BlurShadersUsable(true))
        enableBlur = false;
    return true;
}

void PostEffect::FillCurveTexture()
{
    namespace d = posteffect_detail;
    if (!WorldCalls::IsAlive(curveTexture.Get()))
    {
        curveTexture = QuarnEngine::Texture2D::Construct(d::kCurveWidth, d::kCurveHeight, d::kFormatARGB32, false, true);
        static managed::InternalCall<void (*)(managed::Object*, int32_t)> hide("QuarnEngine.Object::set_hideFlags");
        static managed::InternalCall<void (*)(managed::Object*, int32_t)> wrap("QuarnEngine.Texture::set_wrapMode");
        static managed::InternalCall<void (*)(managed::Object*, int32_t)> filter("QuarnEngine.Texture::set_filterMode");
        hide(curveTexture.Get(), d::kCurveHideFlags);
        wrap(curveTexture.Get(), 1);
        filter(curveTexture.Get(), 1);
    }
    if (!redCurve || !greenCurve || !blueCurve)
        return;
    // Rows 0 to 2 hold red, green and blue as grey texels; row 3 is left as it is.
    managed::Ref<managed::Array> pixels = managed::Array::New(managed::ClassOf<QuarnEngine::Color>(), uint64_t(d::kCurveWidth) * 3);
    QuarnEngine::Color* p = pixels->Data<QuarnEngine::Color>();
    QuarnEngine::AnimationCurve* curves[3] = {redCurve.Get(), greenCurve.Get(), blueCurve.Get()};
    for (int32_t row = 0; row < 3; ++row)
        for (int32_t i = 0; i < d::kCurveWidth; ++i)
        {
            const float v = std::clamp(WorldCalls::Evaluate(curves[row], float(i) * 0.00390625f), 0.0f, 1.0f);
            p[row * d::kCurveWidth + i] = QuarnEngine::Color(v, v, v, 1.0f);
        }
    static managed::InternalCall<void (*)(managed::Object*, int32_t, int32_t, int32_t, int32_t, managed::Array*, int32_t)> set(
        "QuarnEngine.Texture2D::SetPixels");
    set(curveTexture.Get(), 0, 0, d::kCurveWidth, 3, pixels.Get(), 0);
    curveTexture->Apply(true, false);
}

void PostEffect::UpdateMaterials()
{
    namespace d = posteffect_detail;
    using N = PostEffectShaderIds;
    if (enableBloom)
    {
        d::MakeMaterial(downSampleMaterial, downSampleShader.Get());
        d::MakeMaterial(brightPassMaterial, brightPassShader.Get());
        d::MakeMaterial(blurMaterial, blurShader.Get());
    }
    if (enableBlur)
    {
        d::MakeMaterial(blurMaterial, blurShader.Get());
        d::MakeMaterial(waveMaterial, waveShader.Get());
    }
    d::MakeMaterial(combineMaterial, combineShader.Get());
    if (!d::Usable(combineMaterial))
        return;
    managed::Object* combine = combineMaterial.Get();
    if (!enableBloom)
    {
        WorldCalls::SetMaterialKeyword(combine, N::kBlendScreenKeyword, false);
        WorldCalls::SetMaterialKeyword(combine, N::kBlendAddKeyword, false);
    }
    else if (bloomBlendMode == 0)
    {
        WorldCalls::SetMaterialKeyword(combine, N::kBlendScreenKeyword, false);
        WorldCalls::SetMaterialKeyword(combine, N::kBlendAddKeyword, true);
    }
    else if (bloomBlendMode == 1)
    {
        WorldCalls::SetMaterialKeyword(combine, N::kBlendScreenKeyword, true);
        WorldCalls::SetMaterialKeyword(combine, N::kBlendAddKeyword, false);
    }
    if (enableColorCurves)
        FillCurveTexture();
    WorldCalls::SetMaterialKeyword(combine, N::kColorCurvesKeyword, enableColorCurves);
    WorldCalls::SetMaterialKeyword(combine, N::kSaturationKeyword, enableSaturation);
    WorldCalls::SetMaterialKeyword(combine, N::kVignetteKeyword, enableVignette);
}

void PostEffect::Awake() { camera = WorldCalls::CameraOf(this); }

void PostEffect::Start()
{
    if (!CheckResources())
        return;
    if (!posteffect_detail::BehaviourEnabled(this))
        return;
    UpdateMaterials();
    dirty = false;
    UpdateEnabled();
}

bool PostEffect::MaterialsReady() const
{
    using posteffect_detail::Usable;
    const bool others = enableBloom || enableColorCurves || enableSaturation || enableVignette;
    if ((others || !enableBlur) && !Usable(combineMaterial))
        return false;
    if (enableBloom && !(Usable(downSampleMaterial) && Usable(brightPassMaterial) && Usable(blurMaterial)))
        return false;
    if (enableBlur && !(Usable(blurMaterial) && Usable(waveMaterial)))
        return false;
    return true;
}

void PostEffect::OnRenderImage(managed::Object* source, managed::Object* destination)
{
    namespace d = posteffect_detail;
    using N = PostEffectShaderIds;
    using QuarnEngine::MaterialMembers;
    using QuarnEngine::Vector4;
    PostEffectPasses& passes = d::g_Passes;
    if (!AnySwitchOn())
    {
        passes.blit(source, destination, nullptr, 0);
        return;
    }
    if (dirty)
    {
        UpdateMaterials();
        dirty = false;
    }
    if (!MaterialsReady())
    {
        // Switched on again without what it draws with (its shaders were missing at start, or
        // went): the image goes through unchanged rather than failing every frame.
        passes.blit(source, destination, nullptr, 0);
        return;
    }
    const int32_t w = d::Width(source);
    const int32_t h = d::Height(source);
    const float aspect = h != 0 ? float(w) / float(h) : 1.0f;
    managed::Object* combine = combineMaterial.Get();
    // The bloom image lives until the combine pass has read it.
    std::optional<d::Temporary> bloom;
    if (enableBloom)
    {
        const int32_t format = d::AllowHDR(camera.Get()) ? d::kFormatHalf : d::kFormatDefault;
        // A window a few pixels across still gets one-pixel images: a texture of side 0 is refused.
        const int32_t w2 = std::max(w / 2, 1), h2 = std::max(h / 2, 1);
        const int32_t w4 = std::max(w / 4, 1), h4 = std::max(h / 4, 1);
        d::Temporary half(w2, h2, format);
        passes.blit(source, half.Get(), nullptr, 0);
        d::Temporary quarter(w4, h4, format);
        passes.blit(half.Get(), quarter.Get(), downSampleMaterial.Get(), 0);
        half.Release();
        d::Temporary bright(w4, h4, format);
        const QuarnEngine::Color& c = bloomThresholdColor;
        MaterialMembers::SetVector(brightPassMaterial.Get(), N::Threshold(),
                                   Vector4{c.r * bloomThreshold, c.g * bloomThreshold, c.b * bloomThreshold, c.a * bloomThreshold});
        passes.blit(quarter.Get(), bright.Get(), brightPassMaterial.Get(), 0);
        quarter.Release();
        d::Temporary vertical(w4, h4, format);
        MaterialMembers::SetVector(blurMaterial.Get(), N::Offsets(), Vector4{0, bloomBlurSpread / 512.0f, 0, 0});
        passes.blit(bright.Get(), vertical.Get(), blurMaterial.Get(), 0);
        bright.Release();
        bloom.emplace(w4, h4, format);
        MaterialMembers::SetVector(blurMaterial.Get(), N::Offsets(), Vector4{(bloomBlurSpread / aspect) / 512.0f, 0, 0, 0});
        passes.blit(vertical.Get(), bloom->Get(), blurMaterial.Get(), 0);
        vertical.Release();
        d::SetTexture(combine, N::BloomTexture(), bloom->Get());
        MaterialMembers::SetFloat(combine, N::BloomIntensity(), bloomIntensity);
    }
    if (enableSaturation)
        MaterialMembers::SetFloat(combine, N::Saturation(), saturation);
    if (enableColorCurves)
        d::SetTexture(combine, N::CurveTexture(), curveTexture.Get());
    if (enableVignette)
        MaterialMembers::SetFloat(combine, N::VignetteIntensity(), vignetteIntensity);

    const bool others = enableBloom || enableColorCurves || enableSaturation || enableVignette;
    if (enableBlur)
    {
        const Vector4 wave{waveStrength, waveStrength, 0, 0};
        if (!others)
        {
            d::Temporary blurred(w, h, d::kFormatDefault);
            MaterialMembers::SetVector(blurMaterial.Get(), N::Offsets(), Vector4{0, blurSpread / 512.0f, 0, 0});
            passes.blit(source, blurred.Get(), blurMaterial.Get(), 0);
            MaterialMembers::SetVector(waveMaterial.Get(), N::Offsets(), Vector4{(blurSpread / aspect) / 512.0f, 0, 0, 0});
            MaterialMembers::SetVector(waveMaterial.Get(), N::WaveStrength(), wave);
            passes.blit(blurred.Get(), destination, waveMaterial.Get(), 0);
        }
        else
        {
            d::Temporary combined(w, h, d::kFormatDefault);
            d::Temporary blurred(w, h, d::kFormatDefault);
            passes.blit(source, combined.Get(), combine, 0);
            MaterialMembers::SetVector(blurMaterial.Get(), N::Offsets(), Vector4{0, blurSpread / 512.0f, 0, 0});
            passes.blit(combined.Get(), blurred.Get(), blurMaterial.Get(), 0);
            MaterialMembers::SetVector(waveMaterial.Get(), N::Offsets(), Vector4{(blurSpread / aspect) / 512.0f, 0, 0, 0});
            MaterialMembers::SetVector(waveMaterial.Get(), N::WaveStrength(), wave);
            passes.blit(blurred.Get(), destination, waveMaterial.Get(), 0);
        }
    }
    else
        passes.blit(source, destination, combine, 0);
}

void PostEffectQuality::Apply(int32_t level)
{
    if (level < 0)
        managed::RaiseException("System", "IndexOutOfRangeException", "Index was outside the bounds of the array.");
    if (!WorldCalls::IsAlive(postEffect.Get()))
        return;
    auto at = [level](managed::Array* flags) {
        return flags != nullptr && uint64_t(level) < flags->GetLength() && flags->Data<bool>()[level];
    };
    postEffect->SetEnableBloom(at(bloomByLevel.Get()));
    postEffect->SetEnableColorCurves(at(colorCurvesByLevel.Get()));
    postEffect->SetEnableSaturation(at(saturationByLevel.Get()));
    postEffect->SetEnableVignette(at(vignetteByLevel.Get()));
}

void PostEffectQuality::OnEnable()
{
    if (listenerHandle && listenerHandle->live)
        return;
    postEffect = QuarnEngine::ComponentLookups::GetComponent<PostEffect>(this);
    managed::Ref<PostEffectQuality> self(this);
    listenerHandle = QualityConfig::AddListener([self] { self->Apply(QualityConfig::GetLevel()); });
    Apply(QualityConfig::GetLevel());
}

void PostEffectQuality::OnDisable()
{
    if (!listenerHandle)
        return;
    // The listener holds this behaviour; removing it breaks the cycle.
    QualityConfig::RemoveListener(listenerHandle.Get());
    listenerHandle = nullptr;
}

void RegisterPostEffectClasses(managed::Image& image)
{
    if (PostEffect::StaticClass() != nullptr)
        return;
    managed::Class* behaviour = QuarnEngine::RegisterManagedBehaviourClass();
    managed::Class* boolArray = managed::ClassOf<bool>()->GetArrayClass();
    managed::Image* engine = managed::GetOrCreateImage("QuarnEngine.dll");
    managed::Class* shaderClass = WorldCalls::EngineFieldType("Shader");
    managed::ClassBuilder<PostEffect>(image, gamenames::kGameNamespace, "PostEffect")
        .Parent(behaviour)
        .Field("downSampleShader", &PostEffect::downSampleShader, shaderClass, managed::kFieldPublic)
        .Field("brightPassShader", &PostEffect::brightPassShader, shaderClass, managed::kFieldPublic)
        .Field("blurShader", &PostEffect::blurShader, shaderClass, managed::kFieldPublic)
        .Field("combineShader", &PostEffect::combineShader, shaderClass, managed::kFieldPublic)
        .Field("waveShader", &PostEffect::waveShader, shaderClass, managed::kFieldPublic)
        .Field("enableBloom", &PostEffect::enableBloom)
        .Field("bloomBlendMode", &PostEffect::bloomBlendMode)
        .Field("bloomIntensity", &PostEffect::bloomIntensity)
        .Field("bloomThreshold", &PostEffect::bloomThreshold)
        .Field("bloomThresholdColor", &PostEffect::bloomThresholdColor)
        .Field("bloomBlurSpread", &PostEffect::bloomBlurSpread)
        .Field("enableColorCurves", &PostEffect::enableColorCurves)
        .Field("redCurve", &PostEffect::redCurve)
        .Field("greenCurve", &PostEffect::greenCurve)
        .Field("blueCurve", &PostEffect::blueCurve)
        .Field("enableSaturation", &PostEffect::enableSaturation)
        .Field("saturation", &PostEffect::saturation)
        .Field("enableVignette", &PostEffect::enableVignette)
        .Field("vignetteIntensity", &PostEffect::vignetteIntensity)
        .Field("enableBlur", &PostEffect::enableBlur)
        .Field("blurSpread", &PostEffect::blurSpread)
        .Field("waveStrength", &PostEffect::waveStrength)
        .Method("Awake", &PostEffect::Awake)
        .Method("Start", &PostEffect::Start)
        .Method("OnRenderImage", &PostEffect::OnRenderImage);
    // The render-image call is typed (texture, render texture) like the engine's own.
    for (managed::Method* m : PostEffect::StaticClass()->methods)
        if (std::strcmp(m->name, "OnRenderImage") == 0)
            m->parameters = {engine->FindClass("QuarnEngine", "Texture"), engine->FindClass("QuarnEngine", "RenderTexture")};
    managed::ClassBuilder<PostEffectQuality>(image, gamenames::kGameNamespace, "PostEffectQuality")
        .Parent(behaviour)
        .Field("bloomByLevel", &PostEffectQuality::bloomByLevel, boolArray, managed::kFieldPublic)
        .Field("colorCurvesByLevel", &PostEffectQuality::colorCurvesByLevel, boolArray, managed::kFieldPublic)
        .Field("saturationByLevel", &PostEffectQuality::saturationByLevel, boolArray, managed::kFieldPublic)
        .Field("vignetteByLevel", &PostEffectQuality::vignetteByLevel, boolArray, managed::kFieldPublic)
        .Method("OnEnable", &PostEffectQuality::OnEnable)
        .Method("OnDisable", &PostEffectQuality::OnDisable);
}
} // namespace VelmoraGame
