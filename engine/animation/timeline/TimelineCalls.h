#pragma once
// What the timeline module asks of the engine's managed API: engine-object equality, names and
// hide flags, deferred destruction, scriptable-object creation, logging through Debug, the
// managed AnimationCurve and the length of an animation clip. All of it goes through the
// registered internal calls; nothing here includes the native engine.
#include <cstdint>
#include <string>
#include "platform/managed/Object.h"

namespace managed
{
class Class;
class String;
} // namespace managed

namespace QuarnEngine
{
class Object;
class AnimationCurve;

namespace Timeline
{
// Engine-object equality with null: a missing reference or one whose native object is gone.
bool IsNull(const managed::Object* object);
inline bool IsAlive(const managed::Object* object) { return !IsNull(object); }

std::string GetObjectName(managed::Object* object);
void SetObjectName(managed::Object* object, const std::string& name);
int32_t GetHideFlags(managed::Object* object);
void SetHideFlags(managed::Object* object, int32_t flags);
// The engine's deferred destroy, only for objects that are not already null.
void DestroyDeferred(managed::Object* object);
// A new scriptable object of the class (null when the engine makes none).
managed::Ref<managed::Object> CreateScriptableObject(managed::Class* klass);
bool IsScriptableObjectClass(const managed::Class* klass);

void LogError(const std::string& message);
void LogErrorWithContext(const std::string& message, managed::Object* context);
void LogWarning(const std::string& message);

// The two-key curve with flat tangents from (t0, v0) to (t1, v1).
managed::Ref<AnimationCurve> MakeFlatEndsCurve(float t0, float v0, float t1, float v1);
float EvaluateCurve(AnimationCurve* curve, float time);
int32_t CurveKeyCount(AnimationCurve* curve);

// Hooks the animation module fills; null answers take the absent path.
struct TimelineAnimationHooks
{
    // The length in seconds of an engine AnimationClip wrapper (absent: 0).
    float (*clipLength)(managed::Object* clip) = nullptr;
};
TimelineAnimationHooks& GetTimelineAnimationHooks();
float GetAnimationClipLength(managed::Object* clip);

// A weak back link to a managed object (parents of tracks and clips): owners hold their
// children strongly, so the links upward must not keep anything alive.
class WeakLink
{
public:
    WeakLink() = default;
    WeakLink(const WeakLink&) = delete;
    WeakLink& operator=(const WeakLink&) = delete;
    ~WeakLink() { Reset(); }
    void Set(managed::Object* target);
    void Reset();
    managed::Ref<managed::Object> Get() const;
    template <typename T>
    managed::Ref<T> GetAs() const
    {
        return managed::DynamicCast<T>(Get());
    }

private:
    uint32_t m_Handle = 0xFFFFFFFFu;
};
} // namespace Timeline
} // namespace QuarnEngine
