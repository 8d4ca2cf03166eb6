#include "game/ui/UIParticle.h"

#include <algorithm>
#include <cmath>
#include "engine/particles/bindings/ParticleScriptingRecords.h"
#include "engine/scripting/api/AnimationCurve.h"
#include "engine/scripting/api/Color32.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/QuarnEvent.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/ShaderMembers.h"
#include "engine/ui/core/VertexHelper.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "game/world/WorldCalls.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

// The engine's exchange record, named only for the signatures of its two record calls (the
// game's mirror of it has the same layout).
struct ParticleRecord;

namespace uiparticle_detail
{
typedef managed::Object MObj;
using QuarnEngine::Quaternion;
using QuarnEngine::Vector2;
using QuarnEngine::Vector3;
using UICore::UIObjectCalls;
namespace wc = VelmoraGame::WorldCalls;

const float kRadToDeg = 180.0f / 3.14159265358979f;

bool Alive(const managed::Object* o)
{
    return o != nullptr && QuarnEngine::ObjectIdentity::IsAlive(static_cast<const QuarnEngine::Object*>(o));
}

managed::Class* ParticleSystemClass()
{
    // Found by name (a program without the particle module has none); not remembered until found.
    static managed::Class* klass = nullptr;
    if (klass == nullptr)
        if (managed::Image* engine = managed::GetOrCreateImage("QuarnEngine.dll"))
            klass = engine->FindClass("QuarnEngine", "ParticleSystem");
    return klass;
}

// Shared by every instance: only one mesh population runs at a time (main thread).
managed::Ref<managed::Array>& ParticleBuffer()
{
    static managed::Ref<managed::Array> buffer;
    return buffer;
}
Vector2 g_QuadUVs[4];

int32_t MaxParticles(MObj* s)
{
    static managed::InternalCall<int32_t (*)(MObj*)> call("QuarnEngine.ParticleSystem/MainModule::GetMaxParticles");
    return call(s);
}
int32_t SimulationSpace(MObj* s)
{
    static managed::InternalCall<int32_t (*)(MObj*)> call("QuarnEngine.ParticleSystem/MainModule::GetSimulationSpace");
    return call(s);
}
bool IsPlaying(MObj* s)
{
    static managed::InternalCall<bool (*)(MObj*)> call("QuarnEngine.ParticleSystem::get_isPlaying");
    return call(s);
}
void Simulate(MObj* s, float t)
{
    static managed::InternalCall<void (*)(MObj*, float, bool, bool, bool)> call("QuarnEngine.ParticleSystem::Simulate");
    call(s, t, true, false, true);
}
int32_t GetParticles(MObj* s, managed::Array* buffer)
{
    static managed::InternalCall<int32_t (*)(MObj*, managed::Array*)> call("QuarnEngine.ParticleSystem::GetParticles");
    return call(s, buffer);
}
Vector3 CurrentSize(MObj* s, const VelmoraGame::UIParticleRecord& p)
{
    static managed::InternalCall<void (*)(MObj*, const ::ParticleRecord*, Vector3*)> call(
        "QuarnEngine.ParticleSystem/Particle::INTERNAL_CALL_GetCurrentSize3D");
    Vector3 out{0, 0, 0};
    call(s, reinterpret_cast<const ::ParticleRecord*>(&p), &out);
    return out;
}
QuarnEngine::Color32 CurrentColor(MObj* s, const VelmoraGame::UIParticleRecord& p)
{
    static managed::InternalCall<void (*)(MObj*, const ::ParticleRecord*, QuarnEngine::Color32*)> call(
        "QuarnEngine.ParticleSystem/Particle::INTERNAL_CALL_GetCurrentColor");
    QuarnEngine::Color32 out{255, 255, 255, 255};
    call(s, reinterpret_cast<const ::ParticleRecord*>(&p), &out);
    return out;
}

// The module values the quads read.
struct SheetSettings
{
    bool enabled = false;
    int32_t tilesX = 1, tilesY = 1, animationType = 0, cycleCount = 1, rowIndex = 0;
    bool randomRow = false;
    QuarnEngine::ParticleMinMaxCurve frameOverTime;
};
SheetSettings Sheet(MObj* s)
{
#define QUARN_SHEET_CALL(TYPE, NAME)                                                                                   \
    static managed::InternalCall<TYPE (*)(MObj*)> NAME("QuarnEngine.ParticleSystem/TextureSheetAnimationModule::" #NAME)
    QUARN_SHEET_CALL(bool, GetEnabled);
    QUARN_SHEET_CALL(int32_t, GetNumTilesX);
    QUARN_SHEET_CALL(int32_t, GetNumTilesY);
    QUARN_SHEET_CALL(int32_t, GetAnimationType);
    QUARN_SHEET_CALL(int32_t, GetCycleCount);
    QUARN_SHEET_CALL(int32_t, GetRowIndex);
    QUARN_SHEET_CALL(bool, GetUseRandomRow);
#undef QUARN_SHEET_CALL
    static managed::InternalCall<void (*)(MObj*, QuarnEngine::ParticleMinMaxCurve*)> frame(
        "QuarnEngine.ParticleSystem/TextureSheetAnimationModule::GetFrameOverTime");
    SheetSettings out;
    out.enabled = GetEnabled(s);
    if (!out.enabled)
        return out;
    out.tilesX = GetNumTilesX(s);
    out.tilesY = GetNumTilesY(s);
    out.animationType = GetAnimationType(s);
    out.cycleCount = GetCycleCount(s);
    out.rowIndex = GetRowIndex(s);
    out.randomRow = GetUseRandomRow(s);
    frame(s, &out.frameOverTime);
    return out;
}

struct VelocitySettings
{
    bool enabled = false;
    QuarnEngine::ParticleMinMaxCurve x, y, z;
};
VelocitySettings Velocity(MObj* s)
{
    static managed::InternalCall<bool (*)(MObj*)> enabled("QuarnEngine.ParticleSystem/VelocityOverLifetimeModule::GetEnabled");
    typedef void (*CurveCall)(MObj*, QuarnEngine::ParticleMinMaxCurve*);
    static managed::InternalCall<CurveCall> x("QuarnEngine.ParticleSystem/VelocityOverLifetimeModule::GetX");
    static managed::InternalCall<CurveCall> y("QuarnEngine.ParticleSystem/VelocityOverLifetimeModule::GetY");
    static managed::InternalCall<CurveCall> z("QuarnEngine.ParticleSystem/VelocityOverLifetimeModule::GetZ");
    VelocitySettings out;
    out.enabled = enabled(s);
    if (out.enabled)
    {
        x(s, &out.x);
        y(s, &out.y);
        z(s, &out.z);
    }
    return out;
}

// MinMaxCurve.Evaluate(time): the upper constant or curve (times its multiplier).
float Evaluate(const QuarnEngine::ParticleMinMaxCurve& c, float t)
{
    switch (c.mode)
    {
    case 1:
    case 2: {
        auto* curve = dynamic_cast<QuarnEngine::AnimationCurve*>(c.maxCurve.Get());
        return curve != nullptr ? wc::Evaluate(curve, t) * c.multiplier : 0.0f;
    }
    default:
        return c.maxConstant;
    }
}

void RandomInitState(int32_t seed)
{
    static managed::InternalCall<void (*)(int32_t)> call("QuarnEngine.Random::InitState");
    call(seed);
}
int32_t RandomRange(int32_t min, int32_t max)
{
    static managed::InternalCall<int32_t (*)(int32_t, int32_t)> call("QuarnEngine.Random::RandomRangeInt");
    return call(min, max);
}

void SwitchOnKeyword(MObj* material, const char* keyword)
{
    static managed::InternalCall<void (*)(MObj*, managed::String*)> enable("QuarnEngine.Material::EnableKeyword");
    managed::Ref<managed::String> text = managed::String::NewUTF8(keyword);
    enable(material, text.Get());
}

managed::Ref<MObj> SharedMaterial(QuarnEngine::Renderer* r)
{
    static managed::InternalCall<MObj* (*)(MObj*)> call("QuarnEngine.Renderer::get_sharedMaterial");
    return managed::Ref<MObj>(call(r));
}
void SetSharedMaterial(QuarnEngine::Renderer* r, MObj* m)
{
    static managed::InternalCall<void (*)(MObj*, MObj*)> call("QuarnEngine.Renderer::set_sharedMaterial");
    call(r, m);
}
bool RendererEnabled(QuarnEngine::Renderer* r)
{
    static managed::InternalCall<bool (*)(MObj*)> call("QuarnEngine.Renderer::get_enabled");
    return call(r);
}
void SetRendererEnabled(QuarnEngine::Renderer* r, bool on)
{
    static managed::InternalCall<void (*)(MObj*, bool)> call("QuarnEngine.Renderer::set_enabled");
    call(r, on);
}
int32_t RendererMode(QuarnEngine::Renderer* r)
{
    static managed::OptionalInternalCall<int32_t (*)(MObj*)> call("QuarnEngine.ParticleSystemRenderer::get_renderMode");
    int32_t (*f)(MObj*) = call.Get();
    return f != nullptr ? f(r) : 0;
}
} // namespace uiparticle_detail

namespace VelmoraGame
{
namespace upd = uiparticle_detail;
using QuarnEngine::Quaternion;
using QuarnEngine::Vector2;
using QuarnEngine::Vector3;

const char* const UIParticle::kClipKeyword = "QUARN_UI_CLIP_RECT";

void UIParticle::Awake()
{
    UICore::ClippableGraphic::Awake();
    managed::Ref<QuarnEngine::GameObject> go = upd::UIObjectCalls::GameObjectOf(this);
    managed::Ref<managed::Object> found =
        go && upd::ParticleSystemClass() != nullptr ? upd::UIObjectCalls::GetComponent(go.Get(), upd::ParticleSystemClass()) : nullptr;
    managed::Ref<managed::Object> renderer = go ? upd::UIObjectCalls::GetComponent(go.Get(), QuarnEngine::Renderer::StaticClass()) : nullptr;
    auto* r = dynamic_cast<QuarnEngine::Renderer*>(renderer.Get());
    // A missing renderer is the runtime's null-reference error, as the first use of it would be.
    if (r == nullptr)
        managed::ThrowNullReference();
    if (!m_Material)
        m_Material = managed::Ref<QuarnEngine::Material>(dynamic_cast<QuarnEngine::Material*>(upd::SharedMaterial(r).Get()));
    if (upd::RendererMode(r) == 1)
        renderMode = kStretchedBillboard;
    SetParticleSystem(dynamic_cast<QuarnEngine::Component*>(found.Get()));
    particleRenderer = managed::Ref<QuarnEngine::Renderer>(r);
}

void UIParticle::Update()
{
    if (ignoreTimeScale)
    {
        if (upd::Alive(particleSystem.Get()))
        {
            upd::Simulate(particleSystem.Get(), upd::wc::UnscaledDeltaTime());
            MarkVerticesDirty();
        }
    }
    else if (upd::Alive(particleSystem.Get()) && upd::IsPlaying(particleSystem.Get()))
        MarkVerticesDirty();
    if (upd::Alive(particleRenderer.Get()) && upd::RendererEnabled(particleRenderer.Get()))
        upd::SetRendererEnabled(particleRenderer.Get(), false);
}

void UIParticle::SetParticleSystem(QuarnEngine::Component* value)
{
    if (particleSystem.Get() == value)
        return;
    particleSystem = managed::Ref<QuarnEngine::Component>(value);
    MarkAllDirty();
}

void UIParticle::SetRenderMode(int32_t mode)
{
    if (renderMode == mode)
        return;
    renderMode = mode;
    MarkAllDirty();
}

managed::Ref<QuarnEngine::Texture> UIParticle::GetMainTexture()
{
    managed::Ref<QuarnEngine::Material> material = GetMaterial();
    if (upd::Alive(material.Get()))
    {
        managed::Ref<managed::String> name = managed::String::NewUTF8("_MainTex");
        if (QuarnEngine::MaterialMembers::HasProperty(material.Get(), name.Get()))
            if (auto* t = dynamic_cast<QuarnEngine::Texture*>(QuarnEngine::MaterialMembers::GetTexture(material.Get(), name.Get())))
                return managed::Ref<QuarnEngine::Texture>(t);
    }
    // The graphic's own answer is the UI's shared white texture.
    return UICore::Graphic::GetMainTexture();
}

managed::Ref<QuarnEngine::Material> UIParticle::AdjustMaterial(QuarnEngine::Material* baseMaterial)
{
    if (!supportClip)
        return managed::Ref<QuarnEngine::Material>(baseMaterial);
    managed::Ref<QuarnEngine::Material> stencilled = UICore::ClippableGraphic::AdjustMaterial(baseMaterial);
    if (!stencilled)
        return stencilled;
    managed::Ref<QuarnEngine::Material> copy = QuarnEngine::MaterialMembers::ConstructWithMaterial(stencilled.Get());
    upd::SwitchOnKeyword(copy.Get(), kClipKeyword);
    upd::UIObjectCalls::SetHideFlags(copy.Get(), 52);
    return copy;
}

void UIParticle::MarkMaterialDirty()
{
    UICore::ClippableGraphic::MarkMaterialDirty();
    if (upd::Alive(particleRenderer.Get()))
        upd::SetSharedMaterial(particleRenderer.Get(), m_Material.Get());
}

int32_t UIParticle::SheetFrameIndex(int32_t animationType, int32_t tilesX, int32_t tilesY, float frame, int32_t row)
{
    const int32_t nx = std::max(1, tilesX);
    const int32_t ny = std::max(1, tilesY);
    // A non-finite frame (a curve gone wrong) is frame 0, not an undefined conversion.
    const float f = std::isfinite(frame) ? frame : 0.0f;
    if (animationType == 0)
        return std::clamp(int32_t(std::floor(float(nx * ny) * f)), 0, nx * ny - 1);
    if (animationType == 1)
    {
        const int32_t column = std::clamp(int32_t(std::floor(f * float(nx))), 0, nx - 1);
        return column + std::clamp(row, 0, ny - 1) * nx;
    }
    return 0;
}

void UIParticle::SheetFrameUVs(int32_t index, int32_t tilesX, int32_t tilesY, Vector2 out[4])
{
    const int32_t nx = std::max(1, tilesX);
    const int32_t ny = std::max(1, tilesY);
    const float w = 1.0f / float(nx);
    const float h = 1.0f / float(ny);
    const float left = float(index % nx) / float(nx);
    const float bottom = float(ny - 1 - index / nx) / float(ny);
    out[0] = Vector2(left, bottom);
    out[1] = Vector2(left, bottom + h);
    out[2] = Vector2(left + w, bottom + h);
    out[3] = Vector2(left + w, bottom);
}

float UIParticle::StretchAngle(const Vector3& v)
{
    const float a = Vector3::Angle(v, Vector3{0, 1, 0});
    return v.x < 0 ? a : -a;
}

void UIParticle::AddParticleQuad(UICore::VertexHelper* helper, const UIParticleRecord& p, bool worldSpace)
{
    upd::MObj* ps = particleSystem.Get();
    Vector3 position{p.position[0], p.position[1], p.position[2]};
    Quaternion rotation = upd::wc::Euler(p.rotation[0] * upd::kRadToDeg, p.rotation[1] * upd::kRadToDeg,
                                         p.rotation[2] * upd::kRadToDeg);
    if (worldSpace)
    {
        managed::Ref<QuarnEngine::RectTransform> rect = GetRectTransform();
        if (rect)
            position = rect->InverseTransformPoint(position);
    }
    const float age = p.startLifetime - p.remainingLifetime;
    const float normalisedAge = p.startLifetime > 0 ? age / p.startLifetime : 0.0f;
    Vector3 size = upd::CurrentSize(ps, p);
    const QuarnEngine::Color32 colour = upd::CurrentColor(ps, p);
    if (renderMode == kStretchedBillboard)
    {
        Vector3 v{p.velocity[0], p.velocity[1], p.velocity[2]};
        const upd::VelocitySettings extra = upd::Velocity(ps);
        if (extra.enabled)
        {
            v.x += upd::Evaluate(extra.x, normalisedAge);
            v.y += upd::Evaluate(extra.y, normalisedAge);
            v.z += upd::Evaluate(extra.z, normalisedAge);
        }
        rotation = upd::wc::Euler(0, 0, StretchAngle(v));
        const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        size.y = size.y * stretchedLengthScale + stretchedSpeedScale * speed;
    }
    const float w = size.x * 0.5f;
    const float h = size.y * 0.5f;
    const Vector3 corners[4] = {{-w, h, 0}, {w, h, 0}, {w, -h, 0}, {-w, -h, 0}};
    Vector3 placed[4];
    for (int i = 0; i < 4; ++i)
    {
        const Vector3 r = upd::wc::Rotate(rotation, corners[i]);
        placed[i] = Vector3{r.x + position.x, r.y + position.y, r.z + position.z};
    }
    const upd::SheetSettings sheet = upd::Sheet(ps);
    if (sheet.enabled)
    {
        const float cycle = p.startLifetime / float(sheet.cycleCount);
        // A zero cycle (no lifetime or cycles) would make the remainder NaN: frame time 0.
        const float t = cycle > 0 && std::isfinite(cycle) ? std::fmod(age, cycle) / cycle : 0.0f;
        const float f = upd::Evaluate(sheet.frameOverTime, t);
        int32_t row = sheet.rowIndex;
        if (sheet.animationType == 1 && sheet.randomRow)
        {
            upd::RandomInitState(int32_t(p.randomSeed));
            row = upd::RandomRange(0, std::max(1, sheet.tilesY));
        }
        SheetFrameUVs(SheetFrameIndex(sheet.animationType, sheet.tilesX, sheet.tilesY, f, row), sheet.tilesX, sheet.tilesY,
                      upd::g_QuadUVs);
    }
    else
    {
        upd::g_QuadUVs[0] = Vector2(0, 0);
        upd::g_QuadUVs[1] = Vector2(0, 1);
        upd::g_QuadUVs[2] = Vector2(1, 1);
        upd::g_QuadUVs[3] = Vector2(1, 0);
    }
    const int32_t i = helper->GetVertexCount();
    helper->AddVertex(placed[3], colour, upd::g_QuadUVs[0]);
    helper->AddVertex(placed[0], colour, upd::g_QuadUVs[1]);
    helper->AddVertex(placed[1], colour, upd::g_QuadUVs[2]);
    helper->AddVertex(placed[2], colour, upd::g_QuadUVs[3]);
    helper->AddTriangle(i, i + 1, i + 2);
    helper->AddTriangle(i + 2, i + 3, i);
}

void UIParticle::OnPopulateMesh(UICore::VertexHelper* helper)
{
    if (!upd::Alive(particleSystem.Get()))
    {
        UICore::ClippableGraphic::OnPopulateMesh(helper);
        return;
    }
    upd::MObj* ps = particleSystem.Get();
    const int32_t max = std::max(0, upd::MaxParticles(ps));
    managed::Ref<managed::Array>& buffer = upd::ParticleBuffer();
    if (!buffer || int64_t(buffer->GetLength()) < int64_t(max))
        buffer = managed::Array::New(managed::ClassOf<UIParticleRecord>(), uint64_t(max));
    const int32_t count = upd::GetParticles(ps, buffer.Get());
    helper->Clear();
    const bool worldSpace = upd::SimulationSpace(ps) == 1;
    const auto* records = static_cast<const UIParticleRecord*>(buffer->GetData());
    for (int32_t k = 0; k < count; ++k)
        AddParticleQuad(helper, records[k], worldSpace);
}

void RegisterUIParticleClasses(managed::Image& image)
{
    managed::ClassBuilder<UIParticleRecord>(image, gamenames::kGameNamespace, "UIParticleRecord");
    managed::Image* engine = managed::GetOrCreateImage("QuarnEngine.dll");
    managed::Class* stored = engine != nullptr ? engine->FindClass("QuarnEngine", "SerializeField") : nullptr;
    auto former = [](const char* name) {
        managed::Ref<managed::String> text = managed::String::NewUTF8(name);
        return managed::Ref<managed::Object>(managed::New<QuarnEngine::FormerlySerializedAsAttribute>(text.Get()).Get());
    };
    managed::ClassBuilder<UIParticle> b(image, gamenames::kGameNamespace, "UIParticle");
    b.Parent(UICore::ClippableGraphic::StaticClass());
    auto keep = [&] {
        if (stored != nullptr)
            b.FieldAttribute(stored);
    };
    b.Field("particleSystem", &UIParticle::particleSystem, QuarnEngine::Component::StaticClass(), managed::kFieldPrivate)
        .FieldAttributeInstance(former("m_ParticleSystem"));
    keep();
    b.Field("renderMode", &UIParticle::renderMode, managed::kFieldPrivate).FieldAttributeInstance(former("m_RenderMode"));
    keep();
    b.Field("stretchedSpeedScale", &UIParticle::stretchedSpeedScale, managed::kFieldPrivate)
        .FieldAttributeInstance(former("m_StretchedSpeedScale"));
    keep();
    b.Field("stretchedLengthScale", &UIParticle::stretchedLengthScale, managed::kFieldPrivate)
        .FieldAttributeInstance(former("m_StretchedLenghScale"));
    keep();
    b.Field("supportClip", &UIParticle::supportClip, managed::kFieldPrivate);
    keep();
    b.Field("ignoreTimeScale", &UIParticle::ignoreTimeScale, managed::kFieldPrivate).FieldAttributeInstance(former("m_IgnoreTimescale"));
    keep();
    b.Method("Update", &UIParticle::Update);
    using upd::MObj;
    managed::RegisterTypedInternalCall("Velmora.Game.UIParticle::get_particleSystem", +[](MObj* o) {
        auto* p = dynamic_cast<UIParticle*>(o);
        if (p == nullptr)
            managed::ThrowNullReference();
        return static_cast<MObj*>(managed::KeepLocal(p->particleSystem.Get()));
    });
    managed::RegisterTypedInternalCall("Velmora.Game.UIParticle::set_particleSystem", +[](MObj* o, MObj* s) {
        auto* p = dynamic_cast<UIParticle*>(o);
        if (p == nullptr)
            managed::ThrowNullReference();
        p->SetParticleSystem(dynamic_cast<QuarnEngine::Component*>(s));
    });
    managed::RegisterTypedInternalCall("Velmora.Game.UIParticle::get_renderMode", +[](MObj* o) {
        auto* p = dynamic_cast<UIParticle*>(o);
        if (p == nullptr)
            managed::ThrowNullReference();
        return p->GetRenderMode();
    });
    managed::RegisterTypedInternalCall("Velmora.Game.UIParticle::set_renderMode", +[](MObj* o, int32_t mode) {
        auto* p = dynamic_cast<UIParticle*>(o);
        if (p == nullptr)
            managed::ThrowNullReference();
        p->SetRenderMode(mode);
    });
}
} // namespace VelmoraGame
