#pragma once
// The game's screen fitting: SafeAreaAdapter shrinks a full-screen panel to the device's safe
// area (polled from the native bridge at most twice a second of game time, shared by every
// adapter) and CanvasScalerMatch makes its canvas's scaler match the screen's height or width
// once, by the screen's aspect against the reference resolution's. Main thread only.
#include <cstdint>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/Vector2.h"

namespace managed
{
class Image;
}
namespace QuarnEngine
{
class GameObject;
class RectTransform;
class Canvas;
} // namespace QuarnEngine

namespace VelmoraGame
{
// Where the adapter asks for the safe area: the native binding's GetSafeArea (found by name;
// without it the area is unknown: all zero). Tests install their own answer.
struct SafeAreaSource
{
    static QuarnEngine::Rect (*query)(int32_t& pixelWidth, int32_t& pixelHeight);
    static void UseNativeBinding();
};

class SafeAreaAdapter : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(SafeAreaAdapter)
public:
    void Start();
    void Update();
    // Pushes the shared safe rectangle into the panel's offsets.
    void Apply();
    // Asks the bridge (at most every 0.5 s of game time); true when the shared rectangle changed.
    bool Poll();
    static managed::Ref<SafeAreaAdapter> GetOrAdd(QuarnEngine::GameObject* go);

    // The process-wide state every adapter shares.
    static QuarnEngine::Vector2 s_ReferenceSize;
    static QuarnEngine::Rect s_SafeRect;
    static void ResetSharedState();

    managed::Ref<QuarnEngine::RectTransform> m_Rect;
    float m_LastPollTime = 0;
    // The shared rectangle this adapter last pushed into its panel; a poll compares against it.
    QuarnEngine::Rect m_AppliedRect = QuarnEngine::Rect(0, 0, 0, 0);
};

class CanvasScalerMatch : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(CanvasScalerMatch)
public:
    void Start();

    managed::Ref<QuarnEngine::Canvas> m_Canvas;
    managed::Ref<managed::Object> m_Scaler;
};

// Registers both in the game's assembly (with the game's other classes).
void RegisterGameUIClasses(managed::Image& image);
} // namespace VelmoraGame
