#pragma once
// The base of the controllers an animator runs: a named asset with the list of its users
// (animators, override controllers) and a second list tied to the user lists of the clips it
// plays, so that a clip change reaches the controller.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/NamedObject.h"
#include "engine/player/services/ObjectUserList.h"

class AnimationClip;
class MessageIdentifier;
struct AnimationSetBindings;
namespace kinemo
{
struct ControllerConstant;
}

typedef dynamic_array<PPtr<AnimationClip>> AnimationClipVector;

class RuntimeAnimatorController : public NamedObject
{
public:
    explicit RuntimeAnimatorController(MemLabelId label);
    ~RuntimeAnimatorController() override;

    // Users hear "OnDidModifyAnimatorController" first; then both lists are cleared.
    void CleanupBeforeDestroy() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();

    virtual const kinemo::ControllerConstant* GetControllerConstant() = 0;
    virtual AnimationSetBindings* GetAnimationSetBindings() = 0;
    virtual AnimationClipVector GetAnimationClips() const = 0;
    virtual const char* StringFromID(uint32_t id) const = 0;
    virtual const dynamic_array<PPtr<Object>>* GetBehaviours() const = 0;
    virtual const void* GetBehaviourRanges() const = 0;
    virtual bool IsMultiThreadedStateMachine() const = 0;
    // Pairs of {base clip, override clip}; the base controller overrides nothing.
    virtual const void* GetOverrideClips() const { return nullptr; }
    // Ties clipDependencies to the user list of every clip GetDependentClips names.
    virtual void RegisterClipDependencies();
    virtual AnimationClipVector GetDependentClips() const = 0;

    void NotifyControllerUsers(const MessageIdentifier& message);
    ObjectUserList& GetUsers() { return m_Users; }
    ObjectUserList& GetClipDependencies() { return m_ClipDependencies; }

protected:
    ObjectUserList m_Users;
    ObjectUserList m_ClipDependencies;
};

// The module's class implementations (Motion, RuntimeAnimatorController, AnimationClip): set
// before the classes are numbered. Running it again is harmless.
void RegisterAnimationClipClasses();
