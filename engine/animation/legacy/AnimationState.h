#pragma once
// The playback record of one clip inside a legacy Animation component: clip time and how it
// wraps, speed, weight and its fades, layer and blend mode, the hierarchy filter, and the
// cursor into the clip's sorted events.
#include <cstdint>
#include <limits>
#include <map>
#include "engine/animation/AnimationClip.h"
#include "engine/core/containers/String.h"
#include "engine/object/ScriptingGCHandle.h"

class AnimationState;
class Object;
class Transform;

// The state's membership in its clip's ring of legacy states; knows its state.
class AnimationStateClipLink : public ClipStateListNode
{
public:
    explicit AnimationStateClipLink(AnimationState* owner) : m_Owner(owner) {}
    AnimationState* GetOwner() const { return m_Owner; }

private:
    AnimationState* m_Owner;
};

enum LegacyWrapMode : int32_t
{
    kLegacyWrapDefault = 0,
    kLegacyWrapOnce = 1,
    kLegacyWrapLoop = 2,
    kLegacyWrapPingPong = 4,
    kLegacyWrapClampForever = 8,
};

// The time inside [start, stop] at which a clip is sampled for running time t.
float WrapTime(float start, float stop, int32_t mode, float t);

// The legacy clip hook: every state of the clip hears of the change; with a null clip the
// states lose their clip and the ring is emptied.
void OnLegacyClipChanged(AnimationClip* clip, ClipStateList& states);

class AnimationState
{
public:
    enum Flags : uint16_t
    {
        kFading = 0x1,
        kEnabled = 0x2,
        kStopWhenFaded = 0x4,
        kDestroyWhenStopped = 0x8,
        kOwnsCurves = 0x10,
        kAutoFadeOutStarted = 0x20,
        kMarkedForDestroy = 0x40,
        kFireEvents = 0x80,
        kIsClone = 0x100,
        kEventCursorMask = 0x600,
    };
    enum EventCursor : uint16_t
    {
        kCursorValid = 0,
        kCursorSearch = 0x200,
        kCursorNoneAhead = 0x400,
        kCursorHalted = 0x600,
    };
    enum DirtyBits : int32_t
    {
        kDirtyRebind = 1,
        kDirtyResort = 2,
    };

    AnimationState();
    ~AnimationState();
    AnimationState(const AnimationState&) = delete;
    AnimationState& operator=(const AnimationState&) = delete;

    void Init(const core::string& name, AnimationClip* clip, int32_t wrapMode, bool isClone, double now);

    void SetWrapMode(int32_t mode);
    int32_t GetWrapMode() const { return m_WrapMode; }
    // Times and speeds that are not finite are ignored (the state keeps playing as it was).
    void SetTime(double t);
    double GetTime() const { return m_Time; }
    float GetWrappedTime() const { return m_WrappedTime; }
    float GetNormalizedTime() const { return float(m_Time / m_ClipStop); }
    void SetNormalizedTime(float n) { SetTime(double(m_ClipStop * n)); }
    void SetSpeed(float speed);
    float GetSpeed() const { return m_Speed; }
    float GetSyncedSpeed() const { return m_SyncedSpeed; }
    // Layer synchronisation sets the applied speed alone.
    void SetSyncedSpeed(float speed) { m_SyncedSpeed = speed; }
    float GetNormalizedSpeed() const { return m_Speed / m_ClipStop; }
    void SetNormalizedSpeed(float n);
    float GetLength() const { return m_ClipStop; }
    void SetEnabled(bool enabled);
    bool GetEnabled() const { return (m_Flags & kEnabled) != 0; }
    float GetWeight() const { return m_Weight; }
    void SetWeight(float w) { m_Weight = w; }
    int32_t GetLayer() const { return m_Layer; }
    void SetLayer(int32_t layer)
    {
        m_Layer = layer;
        m_DirtyMask |= kDirtyResort;
    }
    int32_t GetBlendMode() const { return m_BlendMode; }
    void SetBlendMode(int32_t mode) { m_BlendMode = mode; }
    const core::string& GetName() const { return m_Name; }
    void SetName(const core::string& name) { m_Name = name; }
    const core::string& GetParentName() const { return m_ParentName; }
    void SetParentName(const core::string& name) { m_ParentName = name; }
    AnimationClip* GetClip() const { return m_Clip; }

    void AddMixingTransform(Transform& transform, bool recursive);
    void RemoveMixingTransform(Transform& transform);
    bool ShouldMixTransform(Transform& transform) const;
    const std::map<int32_t, bool>& GetMixingTransforms() const { return m_MixingTransforms; }

    void Stop();
    void Rewind();
    void BeginFade(float target, float length, bool stopWhenFaded);
    // True when the fade finished and stopped the state.
    bool UpdateFade(bool forceFinish, float dt);
    bool UpdateFading(float dt);
    // Advances the state to game time `now`, firing events on `receiver`; true when it stopped.
    bool Update(Object* receiver, double now);
    void OnClipChanged(AnimationClip* clip);

    uint16_t GetFlags() const { return m_Flags; }
    bool HasFlag(uint16_t bits) const { return (m_Flags & bits) != 0; }
    void SetFlag(uint16_t bits, bool on) { m_Flags = on ? uint16_t(m_Flags | bits) : uint16_t(m_Flags & ~bits); }
    uint16_t GetEventCursor() const { return uint16_t(m_Flags & kEventCursorMask); }
    void SetEventCursor(uint16_t cursor) { m_Flags = uint16_t((m_Flags & ~kEventCursorMask) | cursor); }
    int32_t GetEventIndex() const { return m_EventIndex; }
    int32_t GetDirtyMask() const { return m_DirtyMask; }
    void SetDirtyMask(int32_t mask) { m_DirtyMask = mask; }
    float GetStopTime() const { return m_StopTime; }
    float GetFadeOutLength() const { return m_FadeOutLength; }
    void SetFadeOutLength(float length) { m_FadeOutLength = length; }
    float GetFadeTarget() const { return m_FadeTarget; }
    float GetFadeSpeed() const { return m_FadeSpeed; }
    float GetStopSampleTime() const { return m_StopSampleTime; }
    // A state that stopped this update is sampled once more where it stopped.
    void ExchangeWrappedAndStopSampleTime()
    {
        const float t = m_WrappedTime;
        m_WrappedTime = m_StopSampleTime;
        m_StopSampleTime = t;
    }
    float GetSavedWeight() const { return m_SavedWeight; }
    void SetSavedWeight(float w) { m_SavedWeight = w; }
    float GetClipStart() const { return m_ClipStart; }
    float GetClipStop() const { return m_ClipStop; }
    double GetLastUpdateTime() const { return m_LastUpdateTime; }
    void SetLastUpdateTime(double t) { m_LastUpdateTime = t; }

    // One entry per bound value of the owning component; owned when kOwnsCurves is set.
    void** GetBoundCurves() const { return m_BoundCurves; }
    void SetBoundCurves(void** curves, bool owned);

    // The managed wrapper's handle (empty until a script asks for one). It is the first member:
    // the wrapper's native pointer is the handle's address, which is the state's.
    ScriptingGCHandle& GetScriptingHandle() { return m_ScriptingHandle; }

private:
    void UpdateStopTime();
    bool FireEvents(bool forward, Object* receiver, bool reverse, float target, float base, double offset);
    float Wrap(float t) const { return WrapTime(m_ClipStart, m_ClipStop, m_WrapMode, t); }

    ScriptingGCHandle m_ScriptingHandle;
    void** m_BoundCurves;
    float m_Weight;
    float m_WrappedTime;
    double m_Time;
    double m_LastUpdateTime;
    int32_t m_Layer;
    float m_Speed;
    float m_SyncedSpeed;
    float m_StopTime;
    float m_FadeOutLength;
    float m_FadeTarget;
    uint16_t m_Flags;
    int32_t m_EventIndex;
    int32_t m_DirtyMask;
    int32_t m_WrapMode;
    int32_t m_BlendMode;
    float m_FadeSpeed;
    float m_StopSampleTime;
    float m_SavedWeight;
    float m_ClipStart;
    float m_ClipStop;
    AnimationClip* m_Clip;
    AnimationStateClipLink m_ClipLink;
    core::string m_Name;
    core::string m_ParentName;
    std::map<int32_t, bool> m_MixingTransforms;
};
