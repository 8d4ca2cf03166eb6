#include "engine/animation/module/RuntimeAnimatorController.h"
#include "engine/animation/AnimationClip.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Messages.h"

RuntimeAnimatorController::RuntimeAnimatorController(MemLabelId label)
    : NamedObject(label), m_Users(this, kMemDynamicArray), m_ClipDependencies(this, kMemDynamicArray)
{
}

RuntimeAnimatorController::~RuntimeAnimatorController() = default;

void RuntimeAnimatorController::CleanupBeforeDestroy()
{
    NotifyControllerUsers(Messages::kOnDidModifyAnimatorController);
    m_ClipDependencies.Clear();
    m_Users.Clear();
}

const Type* RuntimeAnimatorController::GetTypeRecord() const
{
    return &TypeStorage::RuntimeAnimatorController;
}

const Type* RuntimeAnimatorController::GetTypeStatic()
{
    return &TypeStorage::RuntimeAnimatorController;
}

void RuntimeAnimatorController::RegisterClipDependencies()
{
    AnimationClipVector clips = GetDependentClips();
    m_ClipDependencies.Clear();
    m_ClipDependencies.Reserve(clips.size());
    for (const PPtr<AnimationClip>& reference : clips)
    {
        AnimationClip* clip = reference.Dereference();
        if (clip != nullptr)
            clip->GetUsers().Connect(m_ClipDependencies);
    }
}

void RuntimeAnimatorController::NotifyControllerUsers(const MessageIdentifier& message)
{
    m_Users.SendMessage(message);
}
