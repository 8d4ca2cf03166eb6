#pragma once
// HitFlash: turns on the hit-flash variant (flag bit 2) of every active framework renderer below
// it and drives the hit-flash amount through a fade-in, a hold and a fade-out. BodyEffect: one of
// two timed body effects: each body part's materials swapped for effect materials, particles
// emitted from each skinned part's mesh, the tint faded (A out, B in), then everything restored
// and the owner called back once. Main thread only.
#include <cstdint>
#include <functional>
#include <vector>
#include "engine/scripting/api/ManagedBehaviour.h"

namespace managed
{
class Array;
class Delegate;
class Image;
} // namespace managed

namespace VelmoraGame
{
class HitFlash : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(HitFlash)
public:
    static constexpr int32_t kFlagBit = 2;
    float fadeInTime = 0.01f;
    float holdTime = 0.05f;
    float fadeOutTime = 0.25f;
    float intensity = 1.0f;
    float fadeInRemaining = -1.0f, fadeInTotal = -1.0f, holdRemaining = -1.0f, fadeOutRemaining = -1.0f,
          fadeOutTotal = -1.0f;
    std::vector<managed::Ref<QuarnEngine::Object>> renderers;

    void Play();
    void Update();

private:
    void Write(float value);
};

class BodyPart : public managed::Object
{
    MANAGED_OBJECT(BodyPart)
public:
    managed::Ref<QuarnEngine::Object> renderer; // VelmoraRenderer
    managed::Ref<managed::Array> effectMaterials;
    managed::Ref<managed::Array> savedMaterials;
    managed::Ref<QuarnEngine::Object> instance;
    std::vector<managed::Ref<QuarnEngine::Object>> particles;
    bool hasParticles = false;
};

class BodyEffect : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(BodyEffect)
public:
    managed::Ref<managed::Array> parts; // BodyPart[]
    managed::Ref<QuarnEngine::Object> prefabA;
    managed::Ref<QuarnEngine::Object> prefabB;
    float remainingA = -1.0f, totalA = -1.0f;
    float remainingB = -1.0f, totalB = -1.0f;
    std::function<void()> onEndA;
    std::function<void()> onEndB;

    void Start();
    void Update();
    void PlayA(std::function<void()> onEnd, float duration) { Play(0, std::move(onEnd), duration); }
    void PlayB(std::function<void()> onEnd, float duration) { Play(1, std::move(onEnd), duration); }
    // The scripts' forms (a delegate without arguments, or null).
    void PlayADelegate(managed::Delegate* onEnd, float duration);
    void PlayBDelegate(managed::Delegate* onEnd, float duration);
    bool IsRunningA() const { return remainingA > 0.0f; }
    bool IsRunningB() const { return remainingB > 0.0f; }

private:
    void Play(int which, std::function<void()> onEnd, float duration);
    void Restore();
    void Tint(float alpha);
    template <typename F> void EachPart(F f);
};

void RegisterBodyEffectClasses(managed::Image& image);
} // namespace VelmoraGame
