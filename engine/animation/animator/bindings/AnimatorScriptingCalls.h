#pragma once
// The rest of QuarnEngine.Animator's internal calls (properties, root motion, IK, bones, target
// matching, layers, states, clips, play requests, parameters by id, behaviours, recording) and the
// managed records scripts receive: AnimatorTransitionInfo, AnimatorClipInfo,
// AnimatorControllerParameter, and AnimatorOverrideController's clip lookup by name.
#include <cstdint>
#include "engine/scripting/api/QuarnEngineObject.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
// The transition record, field by field as native code hands it over.
struct AnimatorTransitionInfo
{
    int32_t m_FullPath = 0;
    int32_t m_UserName = 0;
    int32_t m_Name = 0;
    bool m_HasFixedDuration = false;
    float m_Duration = 0.0f;
    float m_NormalizedTime = 0.0f;
    bool m_AnyState = false;
    int32_t m_TransitionType = 0;

    bool IsName(managed::String* name) const;
    bool IsUserName(managed::String* name) const;
    int32_t get_fullPathHash() const { return m_FullPath; }
    int32_t get_nameHash() const { return m_Name; }
    int32_t get_userNameHash() const { return m_UserName; }
    // 0 when the duration is in seconds, 1 when normalized.
    int32_t get_durationUnit() const { return m_HasFixedDuration ? 0 : 1; }
    float get_duration() const { return m_Duration; }
    float get_normalizedTime() const { return m_NormalizedTime; }
    bool get_anyState() const { return m_AnyState; }
    bool get_entry() const { return (m_TransitionType & 2) != 0; }
    bool get_exit() const { return (m_TransitionType & 4) != 0; }
};

// {clip instance id, weight}: eight bytes, as the clip info arrays hold them.
struct AnimatorClipInfo
{
    int32_t m_ClipInstanceID = 0;
    float m_Weight = 0.0f;

    managed::Object* get_clip() const;
    float get_weight() const { return m_Weight; }
    bool operator==(const AnimatorClipInfo& o) const { return m_ClipInstanceID == o.m_ClipInstanceID && m_Weight == o.m_Weight; }
};
static_assert(sizeof(AnimatorClipInfo) == 8, "clip info element size");

class AnimatorControllerParameter : public managed::Object
{
    MANAGED_OBJECT(AnimatorControllerParameter)
public:
    managed::Ref<managed::String> m_Name;
    int32_t m_Type = 0;
    float m_DefaultFloat = 0.0f;
    int32_t m_DefaultInt = 0;
    bool m_DefaultBool = false;

    managed::String* get_name() const { return m_Name.Get(); }
    int32_t get_nameHash() const;
    int32_t get_type() const { return m_Type; }
    float get_defaultFloat() const { return m_DefaultFloat; }
    int32_t get_defaultInt() const { return m_DefaultInt; }
    bool get_defaultBool() const { return m_DefaultBool; }
    bool Equals(const managed::Object* other) const override;
    int32_t GetHashCode() const override;
};

class AnimatorOverrideController : public Object
{
    MANAGED_OBJECT(AnimatorOverrideController)
public:
    // The override clip of the overridden clip with that name (null when none or not bound).
    managed::Object* get_Item(managed::String* name);
};

// The records above in "QuarnEngine.dll" (once).
void RegisterAnimatorRecordClasses();
} // namespace QuarnEngine

struct AnimatorClipInfo;
struct AnimatorControllerParameter;

// The record arrays and lists the Animator and the controller playable both hand to scripts.
// A new AnimatorClipInfo[] of {clip instance id (0 once the clip is gone), weight} per entry.
managed::Array* NewAnimatorClipInfoArray(const ::AnimatorClipInfo* clips, size_t count);
// Refuses what is not a List<AnimatorClipInfo>: null raises NullReferenceException, another list
// type or element class ArgumentException("clips"). Call before gathering the clips.
void CheckAnimatorClipInfoList(managed::Object* list);
// Fills a checked list in place: the item array replaced only when too short, count set,
// version incremented.
void StoreAnimatorClipInfoList(managed::Object* list, const ::AnimatorClipInfo* clips, size_t count);
// A new AnimatorControllerParameter[] with one new record per parameter.
managed::Array* NewAnimatorParameterArray(const ::AnimatorControllerParameter* parameters, size_t count);

void RegisterAnimatorControlCalls();
