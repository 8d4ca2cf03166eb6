#include "game/world/actor/BodyEffects.h"

#include "game/world/RendererGroup.h"
#include "game/world/WorldCalls.h"
#include "game/world/actor/ActorServices.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
// ---- HitFlash -----------------------------------------------------------------------------
void HitFlash::Play()
{
    fadeInRemaining = fadeInTotal = fadeInTime;
    holdRemaining = holdTime;
    fadeOutRemaining = fadeOutTotal = fadeOutTime;
    const ActorRendererServices& r = GetActorRendererServices();
    for (auto& renderer : renderers)
        if (r.disableFlag != nullptr && WorldCalls::IsAlive(renderer.Get()))
            r.disableFlag(renderer.Get(), kFlagBit);
    renderers.clear();
    FindRenderers(this, false, renderers);
    for (auto& renderer : renderers)
        if (r.enableFlag != nullptr)
            r.enableFlag(renderer.Get(), kFlagBit);
}

void HitFlash::Write(float value)
{
    const ActorRendererServices& r = GetActorRendererServices();
    if (r.setFloat == nullptr)
        return;
    const int32_t id = GameShaderIds::HitFlashId();
    for (auto& renderer : renderers)
        if (WorldCalls::IsAlive(renderer.Get()))
            r.setFloat(renderer.Get(), id, value);
}

void HitFlash::Update()
{
    // The value is computed before the clock advances: each phase's first frame writes its
    // starting value.
    const float dt = WorldCalls::DeltaTime();
    if (fadeInRemaining > 0.0f)
    {
        Write((1.0f - fadeInRemaining / fadeInTotal) * intensity);
        fadeInRemaining -= dt;
    }
    else if (holdRemaining > 0.0f)
    {
        holdRemaining -= dt;
    }
    else if (fadeOutRemaining > 0.0f)
    {
        Write(fadeOutRemaining / fadeOutTotal * intensity);
        fadeOutRemaining -= dt;
        if (fadeOutRemaining <= 0.0f)
        {
            const ActorRendererServices& r = GetActorRendererServices();
            for (auto& renderer : renderers)
                if (r.disableFlag != nullptr && WorldCalls::IsAlive(renderer.Get()))
                    r.disableFlag(renderer.Get(), kFlagBit);
            renderers.clear();
        }
    }
}

// ---- BodyEffect ---------------------------------------------------------------------------
template <typename F> void BodyEffect::EachPart(F f)
{
    if (!parts)
        return;
    for (int64_t i = 0; i < int64_t(parts->GetLength()); ++i)
        if (managed::Object* p = parts->GetRef(i))
            f(*static_cast<BodyPart*>(p));
}

void BodyEffect::Start()
{
    const ActorRendererServices& r = GetActorRendererServices();
    EachPart([&](BodyPart& part) {
        if (r.getMaterials != nullptr && WorldCalls::IsAlive(part.renderer.Get()))
            part.savedMaterials = r.getMaterials(part.renderer.Get());
    });
}

void BodyEffect::Play(int which, std::function<void()> onEnd, float duration)
{
    float& remaining = which == 0 ? remainingA : remainingB;
    float& total = which == 0 ? totalA : totalB;
    float& otherRemaining = which == 0 ? remainingB : remainingA;
    float& otherTotal = which == 0 ? totalB : totalA;
    std::function<void()>& end = which == 0 ? onEndA : onEndB;
    std::function<void()>& otherEnd = which == 0 ? onEndB : onEndA;
    remaining = total = duration;
    end = std::move(onEnd);
    if (otherRemaining > 0.0f)
    {
        Restore();
        otherRemaining = otherTotal = -1.0f;
        std::function<void()> callback = std::move(otherEnd);
        otherEnd = nullptr;
        if (callback)
            callback();
    }
    const ActorRendererServices& r = GetActorRendererServices();
    const ActorEngineCalls& e = GetActorEngineCalls();
    QuarnEngine::Object* prefab = which == 0 ? prefabA.Get() : prefabB.Get();
    EachPart([&](BodyPart& part) {
        if (!WorldCalls::IsAlive(part.renderer.Get()))
            return;
        if (r.setMaterials != nullptr)
            r.setMaterials(part.renderer.Get(), part.effectMaterials.Get());
        if (!WorldCalls::IsAlive(prefab))
            return;
        managed::Ref<QuarnEngine::Object> skinned = e.skinnedMeshOf(part.renderer.Get());
        if (!WorldCalls::IsAlive(skinned.Get()))
            return;
        // A restarted effect spawns a further instance; the earlier one is no longer referenced.
        part.instance = e.instantiate(prefab);
        part.particles.clear();
        part.hasParticles = true;
        if (WorldCalls::IsAlive(part.instance.Get()))
            e.particlesOf(part.instance.Get(), part.particles);
        for (auto& ps : part.particles)
            e.setShapeSkinnedMesh(ps.Get(), skinned.Get());
    });
}

void BodyEffect::Tint(float alpha)
{
    const ActorRendererServices& r = GetActorRendererServices();
    if (r.setColor == nullptr)
        return;
    const int32_t id = GameShaderIds::TintColorId();
    EachPart([&](BodyPart& part) {
        if (WorldCalls::IsAlive(part.renderer.Get()))
            r.setColor(part.renderer.Get(), id, QuarnEngine::Color{1.0f, 1.0f, 1.0f, alpha});
    });
}

void BodyEffect::Restore()
{
    const ActorRendererServices& r = GetActorRendererServices();
    const ActorEngineCalls& e = GetActorEngineCalls();
    const int32_t id = GameShaderIds::TintColorId();
    EachPart([&](BodyPart& part) {
        if (WorldCalls::IsAlive(part.renderer.Get()))
        {
            if (r.setMaterials != nullptr)
                r.setMaterials(part.renderer.Get(), part.savedMaterials.Get());
            if (r.setColor != nullptr)
                r.setColor(part.renderer.Get(), id, QuarnEngine::Color{1.0f, 1.0f, 1.0f, 1.0f});
        }
        for (auto& ps : part.particles)
            if (WorldCalls::IsAlive(ps.Get()))
                e.stopEmitting(ps.Get());
        if (WorldCalls::IsAlive(part.instance.Get()))
            e.destroyLater(part.instance.Get(), 0.5f);
        part.particles.clear();
        part.hasParticles = false;
    });
}

void BodyEffect::Update()
{
    const float dt = WorldCalls::DeltaTime();
    if (remainingA > 0.0f)
    {
        Tint(remainingA / totalA);
        remainingA -= dt;
        if (remainingA < 0.0f)
        {
            std::function<void()> callback = std::move(onEndA);
            onEndA = nullptr;
            if (callback)
                callback();
            Restore();
            remainingA = totalA = -1.0f;
        }
    }
    else if (remainingB > 0.0f)
    {
        Tint(1.0f - remainingB / totalB);
        remainingB -= dt;
        if (remainingB < 0.0f)
        {
            std::function<void()> callback = std::move(onEndB);
            onEndB = nullptr;
            if (callback)
                callback();
            Restore();
            remainingB = totalB = -1.0f;
        }
    }
}

void BodyEffect::PlayADelegate(managed::Delegate* onEnd, float duration) { PlayA(WorldCalls::ActionOf(onEnd), duration); }
void BodyEffect::PlayBDelegate(managed::Delegate* onEnd, float duration) { PlayB(WorldCalls::ActionOf(onEnd), duration); }

void RegisterBodyEffectClasses(managed::Image& image)
{
    if (HitFlash::StaticClass() != nullptr)
        return;
    managed::Class* behaviour = QuarnEngine::RegisterManagedBehaviourClass();
    managed::ClassBuilder<HitFlash>(image, gamenames::kGameNamespace, "HitFlash")
        .Parent(behaviour)
        .Field("fadeInTime", &HitFlash::fadeInTime)
        .Field("holdTime", &HitFlash::holdTime)
        .Field("fadeOutTime", &HitFlash::fadeOutTime)
        .Field("intensity", &HitFlash::intensity)
        .Method("Update", &HitFlash::Update);
    managed::Class* part = managed::ClassBuilder<BodyPart>(image, gamenames::kGameNamespace, "BodyPart")
                               .Flags(managed::kClassSerializable)
                               .Field("renderer", &BodyPart::renderer)
                               .Field("effectMaterials", &BodyPart::effectMaterials)
                               .Get();
    managed::ClassBuilder<BodyEffect>(image, gamenames::kGameNamespace, "BodyEffect")
        .Parent(behaviour)
        .Field("parts", &BodyEffect::parts, part->GetArrayClass(), managed::kFieldPublic)
        .Field("prefabA", &BodyEffect::prefabA)
        .Field("prefabB", &BodyEffect::prefabB)
        .Method("Start", &BodyEffect::Start)
        .Method("Update", &BodyEffect::Update);
}
} // namespace VelmoraGame
