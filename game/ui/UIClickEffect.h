#pragma once
// UIClickEffect: on a canvas, plays a small effect where the player presses on the interface.
// Each new press over a UI element takes the next prefab of the list (round robin) from the
// framework's object pool and places it at the press; the effect goes back to the pool when its
// animator raises the end event or when the next press comes first. Main thread only.
#include <cstdint>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/Vector2.h"

namespace managed
{
class Array;
class Image;
} // namespace managed
namespace QuarnEngine
{
class Object;
class RectTransform;
} // namespace QuarnEngine
namespace VelmoraRuntime
{
class LinkedListHandle;
}

namespace VelmoraGame
{
class UIClickEffect : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(UIClickEffect)
public:
    // The animation event an effect's animator raises when the effect is over; the effect's
    // root carries the animator event dispatcher that hears it.
    static const char* const kEndEventName;

    void Awake();
    void Update();
    // Returns the shown effect to the pool (nothing when none is shown).
    void ReleaseEffect();

    managed::Ref<managed::Array> effectPrefabs; // GameObject[]
    managed::Ref<QuarnEngine::Object> currentEffect;
    managed::Ref<QuarnEngine::RectTransform> rectTransform;
    managed::Ref<QuarnEngine::Object> canvas;
    int32_t nextIndex = 0;

private:
    void Spawn(const QuarnEngine::Vector2& screenPoint);
    // The end listener of the shown effect: dropped with it, so a pooled instance reused later
    // does not gather listeners of earlier presses.
    managed::Ref<VelmoraRuntime::LinkedListHandle> m_EndListener;
};

void RegisterClickEffectClasses(managed::Image& image);
} // namespace VelmoraGame
