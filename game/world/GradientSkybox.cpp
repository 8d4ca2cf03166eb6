#include "game/world/GradientSkybox.h"

#include <algorithm>
#include <limits>
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/Gradient.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ShaderMembers.h"
#include "engine/scripting/api/Vector4.h"
#include "game/world/WorldCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
namespace gradientskybox_detail
{
using QuarnEngine::Color;
using MObj = managed::Object;

// Off for a layer: zero or negative (below the smallest positive float).
bool Off(float v) { return v < std::numeric_limits<float>::min(); }

// Not saved in the editor or the build, kept by the unused-asset sweep.
constexpr int32_t kSkyHideFlags = 52;
constexpr int32_t kFormatRGB24 = 3;
constexpr int32_t kWrapClamp = 1;
constexpr int32_t kFilterBilinear = 1;

void Warn(const char* text)
{
    managed::Ref<managed::String> s = managed::String::NewUTF8(text);
    QuarnEngine::Debug::LogWarning(s.Get());
}


int32_t Id(const char* name) { return WorldCalls::PropertyToID(name); }

void Keyword(MObj* material, const char* keyword, bool on) { WorldCalls::SetMaterialKeyword(material, keyword, on); }

// The sky shader's property ids, each resolved once per process.
struct SkyIds
{
    int32_t gradient, param1, param2, overlayColor, overlayValue, discTexture, discVector, discIntensity, layerTexture,
        layerMatrix, layerIntensity, blendTexture, blendFactor;
};
const SkyIds& Ids()
{
    using N = GradientSkyboxNames;
    static const SkyIds ids{Id(N::kGradientTexture), Id(N::kParam1),          Id(N::kParam2),
                            Id(N::kOverlayColor),    Id(N::kOverlayValue),    Id(N::kDiscTexture),
                            Id(N::kDiscVector),      Id(N::kDiscIntensity),   Id(N::kLayerTexture),
                            Id(N::kLayerMatrix),     Id(N::kLayerIntensity),  Id(N::kBlendTexture),
                            Id(N::kBlendFactor)};
    return ids;
}

void SetTexture(MObj* material, int32_t id, MObj* texture)
{
    static managed::InternalCall<void (*)(MObj*, int32_t, MObj*)> call("QuarnEngine.Material::SetTextureImpl");
    call(material, id, texture);
}

void SetMatrix(MObj* material, int32_t id, const QuarnEngine::Matrix4x4& m)
{
    static managed::InternalCall<void (*)(MObj*, int32_t, const QuarnEngine::Matrix4x4*)> call(
        "QuarnEngine.Material::INTERNAL_CALL_SetMatrixImpl");
    call(material, id, &m);
}

bool SameColor(const Color& a, const Color& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

Color Evaluate(QuarnEngine::Gradient* g, float t)
{
    static managed::InternalCall<void (*)(void*, float, Color*)> call("QuarnEngine.Gradient::INTERNAL_CALL_Evaluate");
    Color out(0, 0, 0, 0);
    call(g, t, &out);
    return out;
}

// Copies the colour and alpha keys of one gradient into another (null source or target:
// NullReferenceException from the gradient calls).
void CopyKeys(QuarnEngine::Gradient* from, QuarnEngine::Gradient* to)
{
    static managed::InternalCall<managed::Array* (*)(void*)> colors("QuarnEngine.Gradient::get_colorKeys");
    static managed::InternalCall<managed::Array* (*)(void*)> alphas("QuarnEngine.Gradient::get_alphaKeys");
    static managed::InternalCall<void (*)(void*, managed::Array*, managed::Array*)> setKeys(
        "QuarnEngine.Gradient::SetKeys");
    managed::Ref<managed::Array> c(colors(from));
    managed::Ref<managed::Array> a(alphas(from));
    setKeys(to, c.Get(), a.Get());
}

managed::Ref<QuarnEngine::Gradient> DefaultSkyGradient()
{
    managed::Ref<QuarnEngine::Gradient> g = managed::New<QuarnEngine::Gradient>();
    managed::Ref<managed::Array> c = managed::Array::New(managed::ClassOf<QuarnEngine::GradientColorKey>(), 2);
    managed::Ref<managed::Array> a = managed::Array::New(managed::ClassOf<QuarnEngine::GradientAlphaKey>(), 2);
    QuarnEngine::GradientColorKey* ck = c->Data<QuarnEngine::GradientColorKey>();
    ck[0] = QuarnEngine::GradientColorKey(Color(0.94f, 0.97f, 0.83f, 1.0f), 0.0f);
    ck[1] = QuarnEngine::GradientColorKey(Color(0.35f, 0.45f, 0.62f, 1.0f), 1.0f);
    QuarnEngine::GradientAlphaKey* ak = a->Data<QuarnEngine::GradientAlphaKey>();
    ak[0] = QuarnEngine::GradientAlphaKey(1.0f, 0.0f);
    ak[1] = QuarnEngine::GradientAlphaKey(1.0f, 1.0f);
    static managed::InternalCall<void (*)(void*, managed::Array*, managed::Array*)> setKeys(
        "QuarnEngine.Gradient::SetKeys");
    setKeys(g.Get(), c.Get(), a.Get());
    return g;
}

int32_t TextureHeight(MObj* texture)
{
    static managed::InternalCall<int32_t (*)(MObj*)> call("QuarnEngine.Texture::Internal_GetHeight");
    return call(texture);
}

// The lookup texture of a gradient: made 1 x n (RGB, no mips, clamped, bilinear) when absent or
// of another height, refilled when dirty.
void DestroyTexture(managed::Ref<QuarnEngine::Texture2D>& slot)
{
    if (WorldCalls::IsAlive(slot.Get()))
    {
        static managed::InternalCall<void (*)(managed::Object*, bool)> destroy("QuarnEngine.Object::DestroyImmediate");
        destroy(slot.Get(), false);
    }
    slot = nullptr;
}

void Lookup(QuarnEngine::Gradient* g, int32_t n, managed::Ref<QuarnEngine::Texture2D>& slot, bool& dirty)
{
    if (!WorldCalls::IsAlive(slot.Get()) || TextureHeight(slot.Get()) != n)
    {
        // A texture of another height is replaced, not left behind.
        DestroyTexture(slot);
        slot = QuarnEngine::Texture2D::Construct(1, n, kFormatRGB24, false, false);
        static managed::InternalCall<void (*)(MObj*, int32_t)> wrap("QuarnEngine.Texture::set_wrapMode");
        static managed::InternalCall<void (*)(MObj*, int32_t)> filter("QuarnEngine.Texture::set_filterMode");
        static managed::InternalCall<void (*)(MObj*, int32_t)> aniso("QuarnEngine.Texture::set_anisoLevel");
        wrap(slot.Get(), kWrapClamp);
        filter(slot.Get(), kFilterBilinear);
        aniso(slot.Get(), 1);
        dirty = true;
    }
    if (!dirty)
        return;
    managed::Ref<managed::Array> pixels = managed::Array::New(managed::ClassOf<Color>(), uint64_t(n));
    Color* p = pixels->Data<Color>();
    // n = 1 would sample at 0/0; the single texel takes the gradient's start instead.
    for (int32_t i = 0; i < n; ++i)
        p[i] = Evaluate(g, n > 1 ? float(i) / float(n - 1) : 0.0f);
    static managed::InternalCall<void (*)(MObj*, int32_t, int32_t, int32_t, int32_t, managed::Array*, int32_t)> set(
        "QuarnEngine.Texture2D::SetPixels");
    set(slot.Get(), 0, 0, 1, n, pixels.Get(), 0);
    slot->Apply(true, false);
    dirty = false;
}
} // namespace gradientskybox_detail

const char* const GradientSkyboxNames::kGradientTexture = "_SkyGradientTex";
const char* const GradientSkyboxNames::kParam1 = "_SkyParam1";
const char* const GradientSkyboxNames::kParam2 = "_SkyParam2";
const char* const GradientSkyboxNames::kOverlayColor = "_OverlayColor";
const char* const GradientSkyboxNames::kOverlayValue = "_OverlayValue";
const char* const GradientSkyboxNames::kDiscTexture = "_DiscTex";
const char* const GradientSkyboxNames::kDiscVector = "_DiscVector";
const char* const GradientSkyboxNames::kDiscIntensity = "_DiscIntensity";
const char* const GradientSkyboxNames::kLayerTexture = "_LayerTex";
const char* const GradientSkyboxNames::kLayerMatrix = "_LayerMatrix";
const char* const GradientSkyboxNames::kLayerIntensity = "_LayerIntensity";
const char* const GradientSkyboxNames::kBlendTexture = "_BlendGradientTex";
const char* const GradientSkyboxNames::kBlendFactor = "_BlendFactor";
const char* const GradientSkyboxNames::kOverlayOn = "SKY_OVERLAY_ON";
const char* const GradientSkyboxNames::kOverlayOff = "SKY_OVERLAY_OFF";
const char* const GradientSkyboxNames::kDiscOn = "SKY_DISC_ON";
const char* const GradientSkyboxNames::kDiscOff = "SKY_DISC_OFF";
const char* const GradientSkyboxNames::kLayerOn = "SKY_LAYER_ON";
const char* const GradientSkyboxNames::kLayerSecond = "SKY_LAYER_SECOND";
const char* const GradientSkyboxNames::kBlendOn = "SKY_BLEND_ON";
const char* const GradientSkyboxNames::kNoShaderWarning = "GradientSkybox: no sky shader, the sky is switched off";
const char* const GradientSkyboxNames::kNoBlendWarning = "GradientSkybox: no blend is running";
const char* const GradientSkyboxNames::kEmptyGradientWarning = "GradientSkybox: the blend gradient is empty";

GradientSkybox::GradientSkybox()
    : skyGradient(gradientskybox_detail::DefaultSkyGradient()), blendGradient(managed::New<QuarnEngine::Gradient>())
{
}

void GradientSkybox::SetGradient(QuarnEngine::Gradient* gradient)
{
    if (gradient == nullptr)
        managed::RaiseNullReferenceException("Object reference not set to an instance of an object");
    if (!skyGradient)
        skyGradient = managed::New<QuarnEngine::Gradient>();
    gradientskybox_detail::CopyKeys(gradient, skyGradient.Get());
    skyDirty = true;
}

void GradientSkybox::BeginBlend(QuarnEngine::Gradient* gradient)
{
    if (gradient == nullptr)
    {
        gradientskybox_detail::Warn(GradientSkyboxNames::kEmptyGradientWarning);
        return;
    }
    useBlendGradient = true;
    if (!blendGradient)
        blendGradient = managed::New<QuarnEngine::Gradient>();
    gradientskybox_detail::CopyKeys(gradient, blendGradient.Get());
    blendFactor = 0.0f;
    blendDirty = true;
}

void GradientSkybox::SetBlendFactor(float factor)
{
    if (!useBlendGradient)
    {
        gradientskybox_detail::Warn(GradientSkyboxNames::kNoBlendWarning);
        return;
    }
    blendFactor = factor;
}

void GradientSkybox::EndBlend()
{
    if (!useBlendGradient)
    {
        gradientskybox_detail::Warn(GradientSkyboxNames::kNoBlendWarning);
        return;
    }
    gradientskybox_detail::CopyKeys(blendGradient.Get(), skyGradient.Get());
    skyDirty = true;
    useBlendGradient = false;
}

bool GradientSkybox::EnsureMaterial()
{
    if (!WorldCalls::IsAlive(skyMaterial.Get()))
    {
        if (!WorldCalls::IsAlive(static_cast<QuarnEngine::Object*>(skyShader.Get())))
            return false;
        skyMaterial = QuarnEngine::MaterialMembers::ConstructWithShader(skyShader.Get());
        static managed::InternalCall<void (*)(managed::Object*, int32_t)> hide("QuarnEngine.Object::set_hideFlags");
        hide(skyMaterial.Get(), gradientskybox_detail::kSkyHideFlags);
    }
    static managed::InternalCall<void (*)(managed::Object*)> setSkybox("QuarnEngine.RenderSettings::set_skybox");
    setSkybox(skyMaterial.Get());
    return true;
}

bool GradientSkyApplied::SameAs(const GradientSkyApplied& o) const
{
    namespace d = gradientskybox_detail;
    return valid && o.valid && material.Get() == o.material.Get() && skyTexture.Get() == o.skyTexture.Get() &&
           discTexture.Get() == o.discTexture.Get() && layerTexture.Get() == o.layerTexture.Get() &&
           blendTexture.Get() == o.blendTexture.Get() && skyParam1 == o.skyParam1 && skyParam2 == o.skyParam2 &&
           d::SameColor(overlayColor, o.overlayColor) && overlayValue == o.overlayValue && discPitch == o.discPitch &&
           discYaw == o.discYaw && discSize == o.discSize && discIntensity == o.discIntensity &&
           layerRotation.x == o.layerRotation.x && layerRotation.y == o.layerRotation.y &&
           layerRotation.z == o.layerRotation.z && layerIntensity == o.layerIntensity &&
           useBlendGradient == o.useBlendGradient && blendFactor == o.blendFactor;
}

void GradientSkybox::ApplyToMaterial()
{
    namespace d = gradientskybox_detail;
    using N = GradientSkyboxNames;
    using QuarnEngine::MaterialMembers;
    managed::Object* m = skyMaterial.Get();
    // A resolution of 0 or below from level data would fail to make a texture every frame.
    const int32_t n = std::max(gradientResolution, 1);

    // The lookups are refilled (or remade) as their gradients ask; a refill in place counts as a
    // change of the texture, so the material takes it again.
    const bool skyRefill = skyDirty;
    d::Lookup(skyGradient.Get(), n, skyTexture, skyDirty);
    bool blendRefill = false;
    if (useBlendGradient)
    {
        blendRefill = blendDirty;
        d::Lookup(blendGradient.Get(), n, blendTexture, blendDirty);
    }
    GradientSkyApplied now;
    now.valid = true;
    now.material = managed::Ref<managed::Object>(m);
    now.skyTexture = managed::Ref<managed::Object>(skyTexture.Get());
    now.discTexture = discTexture;
    now.layerTexture = layerTexture;
    now.blendTexture = managed::Ref<managed::Object>(useBlendGradient ? blendTexture.Get() : nullptr);
    now.skyParam1 = skyParam1;
    now.skyParam2 = skyParam2;
    now.overlayColor = overlayColor;
    now.overlayValue = overlayValue;
    now.discPitch = discPitch;
    now.discYaw = discYaw;
    now.discSize = discSize;
    now.discIntensity = discIntensity;
    now.layerRotation = layerRotation;
    now.layerIntensity = layerIntensity;
    now.useBlendGradient = useBlendGradient;
    now.blendFactor = blendFactor;
    if (!skyRefill && !blendRefill && now.SameAs(applied))
        return;
    applied = now;

    const d::SkyIds& id = d::Ids();
    d::SetTexture(m, id.gradient, skyTexture.Get());
    MaterialMembers::SetFloat(m, id.param1, skyParam1);
    MaterialMembers::SetFloat(m, id.param2, skyParam2);

    const float grey = 0.299f * overlayColor.r + 0.587f * overlayColor.g + 0.114f * overlayColor.b;
    if (d::Off(grey))
    {
        d::Keyword(m, N::kOverlayOn, false);
        d::Keyword(m, N::kOverlayOff, true);
    }
    else
    {
        d::Keyword(m, N::kOverlayOff, false);
        d::Keyword(m, N::kOverlayOn, true);
        MaterialMembers::SetColor(m, id.overlayColor, overlayColor);
        MaterialMembers::SetFloat(m, id.overlayValue, overlayValue);
    }

    if (d::Off(discIntensity))
    {
        d::Keyword(m, N::kDiscOn, false);
        d::Keyword(m, N::kDiscOff, true);
    }
    else
    {
        d::Keyword(m, N::kDiscOff, false);
        d::Keyword(m, N::kDiscOn, true);
        const QuarnEngine::Vector3 dir =
            WorldCalls::Rotate(WorldCalls::Euler(discPitch, discYaw, 0.0f), QuarnEngine::Vector3{0, 0, 1});
        const float size = std::clamp(discSize, 0.0f, 1.0f);
        const float exponent = 8.0f + (0.5f - 8.0f) * size;
        d::SetTexture(m, id.discTexture, discTexture.Get());
        MaterialMembers::SetVector(m, id.discVector, QuarnEngine::Vector4{dir.x, dir.y, dir.z, exponent});
        MaterialMembers::SetFloat(m, id.discIntensity, discIntensity);
    }

    if (d::Off(layerIntensity))
    {
        d::Keyword(m, N::kLayerOn, false);
        d::Keyword(m, N::kLayerSecond, false);
    }
    else
    {
        d::Keyword(m, N::kLayerSecond, false);
        d::Keyword(m, N::kLayerOn, true);
        d::SetTexture(m, id.layerTexture, layerTexture.Get());
        const QuarnEngine::Quaternion r = WorldCalls::Euler(layerRotation.x, layerRotation.y, layerRotation.z);
        d::SetMatrix(m, id.layerMatrix,
                     QuarnEngine::Matrix4x4::TRS(QuarnEngine::Vector3{0, 0, 0}, r, QuarnEngine::Vector3{1, 1, 1}));
        MaterialMembers::SetFloat(m, id.layerIntensity, layerIntensity);
    }

    if (useBlendGradient)
    {
        d::Keyword(m, N::kBlendOn, true);
        d::SetTexture(m, id.blendTexture, blendTexture.Get());
        MaterialMembers::SetFloat(m, id.blendFactor, blendFactor);
    }
    else
        d::Keyword(m, N::kBlendOn, false);
}

void GradientSkybox::Update()
{
    if (EnsureMaterial())
    {
        ApplyToMaterial();
        return;
    }
    gradientskybox_detail::Warn(GradientSkyboxNames::kNoShaderWarning);
    static managed::InternalCall<void (*)(managed::Object*, bool)> setEnabled("QuarnEngine.Behaviour::set_enabled");
    setEnabled(this, false);
}

void GradientSkybox::OnValidate()
{
    static managed::InternalCall<bool (*)(managed::Object*)> enabled("QuarnEngine.Behaviour::get_enabled");
    if (enabled(this))
        skyDirty = true;
}

void GradientSkybox::OnDisable()
{
    if (WorldCalls::IsAlive(skyMaterial.Get()))
    {
        static managed::InternalCall<void (*)(managed::Object*, bool)> destroy("QuarnEngine.Object::DestroyImmediate");
        destroy(skyMaterial.Get(), false);
    }
    skyMaterial = nullptr;
    // The lookup textures are this component's own: made again on the next enable.
    gradientskybox_detail::DestroyTexture(skyTexture);
    gradientskybox_detail::DestroyTexture(blendTexture);
    skyDirty = blendDirty = true;
    applied = GradientSkyApplied();
}

namespace gradientskybox_detail
{
void SetActive(managed::Object* go, bool on)
{
    static managed::InternalCall<void (*)(managed::Object*, bool)> call("QuarnEngine.GameObject::SetActive");
    call(go, on);
}
} // namespace gradientskybox_detail

void RenderSettingsPreset::Apply() const
{
    using C = QuarnEngine::Color;
    static managed::InternalCall<void (*)(int32_t)> mode("QuarnEngine.RenderSettings::set_ambientMode");
    static managed::InternalCall<void (*)(float)> intensity("QuarnEngine.RenderSettings::set_ambientIntensity");
    static managed::InternalCall<void (*)(const C*)> light("QuarnEngine.RenderSettings::INTERNAL_set_ambientLight");
    static managed::InternalCall<void (*)(const C*)> sky("QuarnEngine.RenderSettings::INTERNAL_set_ambientSkyColor");
    static managed::InternalCall<void (*)(const C*)> equator(
        "QuarnEngine.RenderSettings::INTERNAL_set_ambientEquatorColor");
    static managed::InternalCall<void (*)(const C*)> ground(
        "QuarnEngine.RenderSettings::INTERNAL_set_ambientGroundColor");
    static managed::InternalCall<void (*)(managed::Object*)> reflection(
        "QuarnEngine.RenderSettings::set_customReflection");
    static managed::InternalCall<void (*)(bool)> fogOn("QuarnEngine.RenderSettings::set_fog");
    mode(ambientMode);
    intensity(ambientIntensity);
    light(&ambientLight);
    sky(&ambientSkyColor);
    equator(&ambientEquatorColor);
    ground(&ambientGroundColor);
    reflection(customReflection.Get());
    fogOn(fog);
    if (WorldCalls::IsAlive(static_cast<QuarnEngine::Object*>(presetObject.Get())))
        gradientskybox_detail::SetActive(presetObject.Get(), true);
}

void RenderSettingsPreset::Deactivate() const
{
    if (WorldCalls::IsAlive(static_cast<QuarnEngine::Object*>(presetObject.Get())))
        gradientskybox_detail::SetActive(presetObject.Get(), false);
}

void RenderSettingsPresetSwitch::UseFirstPreset()
{
    if (secondPreset)
        secondPreset->Deactivate();
    if (firstPreset)
        firstPreset->Apply();
}

void RenderSettingsPresetSwitch::UseSecondPreset()
{
    if (firstPreset)
        firstPreset->Deactivate();
    if (secondPreset)
        secondPreset->Apply();
}

void RegisterGradientSkyboxClasses(managed::Image& image)
{
    if (GradientSkybox::StaticClass() != nullptr)
        return;
    managed::Class* behaviour = QuarnEngine::RegisterManagedBehaviourClass();
    using G = GradientSkybox;
    managed::Class* shaderClass = WorldCalls::EngineFieldType("Shader");
    managed::Class* textureClass = WorldCalls::EngineFieldType("Texture");
    managed::ClassBuilder<G>(image, gamenames::kGameNamespace, "GradientSkybox")
        .Parent(behaviour)
        .Field("skyShader", &G::skyShader, shaderClass, managed::kFieldPublic)
        .Field("skyGradient", &G::skyGradient)
        .Field("gradientResolution", &G::gradientResolution)
        .Field("overlayColor", &G::overlayColor)
        .Field("overlayValue", &G::overlayValue)
        .Field("discTexture", &G::discTexture, textureClass, managed::kFieldPublic)
        .Field("discPitch", &G::discPitch)
        .Field("discYaw", &G::discYaw)
        .Field("discSize", &G::discSize)
        .Field("discIntensity", &G::discIntensity)
        .Field("layerTexture", &G::layerTexture, textureClass, managed::kFieldPublic)
        .Field("layerRotation", &G::layerRotation)
        .Field("layerIntensity", &G::layerIntensity)
        .Field("skyParam1", &G::skyParam1)
        .Field("skyParam2", &G::skyParam2)
        .Field("useBlendGradient", &G::useBlendGradient)
        .Field("blendFactor", &G::blendFactor)
        .Field("blendGradient", &G::blendGradient)
        .Field("skyMaterial", &G::skyMaterial)
        .Field("skyTexture", &G::skyTexture)
        .Field("blendTexture", &G::blendTexture)
        .Field("skyDirty", &G::skyDirty)
        .Field("blendDirty", &G::blendDirty)
        .Method("Update", &G::Update)
        .Method("OnValidate", &G::OnValidate)
        .Method("OnDisable", &G::OnDisable);
    using P = RenderSettingsPreset;
    managed::ClassBuilder<P>(image, gamenames::kGameNamespace, "RenderSettingsPreset")
        .Flags(managed::kClassSerializable)
        .Field("ambientMode", &P::ambientMode)
        .Field("ambientIntensity", &P::ambientIntensity)
        .Field("ambientLight", &P::ambientLight)
        .Field("ambientSkyColor", &P::ambientSkyColor)
        .Field("ambientEquatorColor", &P::ambientEquatorColor)
        .Field("ambientGroundColor", &P::ambientGroundColor)
        .Field("customReflection", &P::customReflection)
        .Field("fog", &P::fog)
        .Field("presetObject", &P::presetObject);
    using S = RenderSettingsPresetSwitch;
    managed::ClassBuilder<S>(image, gamenames::kGameNamespace, "RenderSettingsPresetSwitch")
        .Parent(behaviour)
        .Field("firstPreset", &S::firstPreset)
        .Field("secondPreset", &S::secondPreset)
        .Method("UseFirstPreset", &S::UseFirstPreset)
        .Method("UseSecondPreset", &S::UseSecondPreset);
}
} // namespace VelmoraGame
