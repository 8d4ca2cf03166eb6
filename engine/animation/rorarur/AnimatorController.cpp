#include "engine/animation/rorarur/AnimatorController.h"
#include <type_traits>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/AnimationSetBindings.h"
#include "engine/animation/kinemo/BlendTree.h"
#include "engine/animation/kinemo/ControllerConstant.h"
#include "engine/animation/rorarur/NameTableTransfer.h"
#include "engine/core/log/Log.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace animatorcontroller_detail
{
// Stands in for the behaviour class in the stored element type ("PPtr<ManagedBehaviour>"):
// the scripting layer sits above this module.
class StoredBehaviourClass
{
public:
    static const Type* GetTypeStatic() { return &TypeStorage::ManagedBehaviour; }
};
typedef dynamic_array<PPtr<StoredBehaviourClass>> StoredBehaviourList;

void ForwardClipChange(void* receiver, int, MessageData&)
{
    static_cast<AnimatorController*>(receiver)->NotifyControllerUsers(Messages::kOnDidModifyAnimatorController);
}
} // namespace animatorcontroller_detail

uint32_t CountControllerClipReferences(const kinemo::ControllerConstant& constant)
{
    uint32_t count = 0;
    const kinemo::OffsetPtr<kinemo::StateMachineConstant>* machines = constant.m_StateMachineArray.Get();
    for (uint32_t m = 0; machines != nullptr && m < constant.m_StateMachineCount; ++m)
    {
        const kinemo::StateMachineConstant* machine = machines[m].Get();
        const kinemo::OffsetPtr<kinemo::StateConstant>* states = machine != nullptr ? machine->m_StateConstantArray.Get() : nullptr;
        for (uint32_t s = 0; states != nullptr && s < machine->m_StateConstantCount; ++s)
        {
            const kinemo::StateConstant* state = states[s].Get();
            const kinemo::OffsetPtr<kinemo::BlendTreeConstant>* trees =
                state != nullptr ? state->m_BlendTreeConstantArray.Get() : nullptr;
            for (uint32_t t = 0; trees != nullptr && t < state->m_BlendTreeConstantCount; ++t)
            {
                const kinemo::BlendTreeConstant* tree = trees[t].Get();
                const kinemo::OffsetPtr<kinemo::BlendTreeNodeConstant>* nodes = tree != nullptr ? tree->m_NodeArray.Get() : nullptr;
                for (uint32_t n = 0; nodes != nullptr && n < tree->m_NodeCount; ++n)
                {
                    const kinemo::BlendTreeNodeConstant* node = nodes[n].Get();
                    if (node != nullptr && node->m_ClipID != kinemo::kBlendNone && node->m_ClipID + 1 > count)
                        count = node->m_ClipID + 1;
                }
            }
        }
    }
    return count;
}

AnimatorController::AnimatorController(MemLabelId label)
    : RuntimeAnimatorController(label), m_AnimationClips(kMemDynamicArray), m_Store(label), m_AnimationSet(nullptr),
      m_MultiThreadedStateMachine(true), m_StateMachineBehaviours(kMemDynamicArray)
{
}

AnimatorController::~AnimatorController()
{
    ResetController();
}

const Type* AnimatorController::GetTypeRecord() const
{
    return &TypeStorage::AnimatorController;
}

const Type* AnimatorController::GetTypeStatic()
{
    return &TypeStorage::AnimatorController;
}

void AnimatorController::ResetController()
{
    // The animation set and the constant live in the store's allocator: its reset frees both.
    m_AnimationSet = nullptr;
    m_TOS.clear();
    m_Store.Clear();
    m_AnimationClips.clear_dealloc();
    m_StateMachineBehaviours.clear_dealloc();
    m_StateMachineBehaviourVectorDescription.m_StateMachineBehaviourRanges.clear_dealloc();
    m_StateMachineBehaviourVectorDescription.m_StateMachineBehaviourIndices.clear_dealloc();
    m_MultiThreadedStateMachine = true;
}

void AnimatorController::CleanupBeforeDestroy()
{
    ResetController();
    RuntimeAnimatorController::CleanupBeforeDestroy();
}

void AnimatorController::PostLoad(int)
{
    if (m_AnimationSet != nullptr || m_Store.GetConstant() == nullptr)
        return;
    RegisterClipDependencies();
    m_AnimationSet = CreateAnimationSetBindingsFromClipRefs(m_AnimationClips.data(), uint32_t(m_AnimationClips.size()),
                                                           m_Store.GetAllocator());
}

AnimationClipVector AnimatorController::GetAnimationClips() const
{
    AnimationClipVector copy(kMemDynamicArray);
    copy.assign(m_AnimationClips.begin(), m_AnimationClips.end());
    return copy;
}

AnimationClipVector AnimatorController::GetDependentClips() const
{
    return GetAnimationClips();
}

const char* AnimatorController::StringFromID(uint32_t id) const
{
    NameTable::const_iterator it = m_TOS.find(id);
    return it != m_TOS.end() ? it->second.c_str() : "";
}

void AnimatorController::CheckClipIndices()
{
    const kinemo::ControllerConstant* constant = m_Store.GetConstant();
    if (constant == nullptr)
        return;
    const uint32_t needed = CountControllerClipReferences(*constant);
    if (needed <= m_AnimationClips.size())
        return;
    // The evaluation indexes the clip list and the animation set with these ids unchecked.
    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                        "Animator controller '%s' plays clip %u of %u clips; it plays nothing", GetName(), needed - 1,
                        uint32_t(m_AnimationClips.size()));
    m_AnimationSet = nullptr;
    m_Store.Clear();
}

template <typename TransferFunction>
void AnimatorController::TransferImpl(TransferFunction& transfer)
{
    namespace d = animatorcontroller_detail;
    NamedObject::Transfer(transfer);
    transfer.SetVersion(5);
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(m_AnimationClips, "m_AnimationClips");
        d::StoredBehaviourList behaviours(kMemTempAlloc);
        for (const PPtr<Object>& b : m_StateMachineBehaviours)
            behaviours.push_back(PPtr<d::StoredBehaviourClass>(b.GetInstanceID()));
        transfer.Transfer(behaviours, "m_StateMachineBehaviours");
        for (size_t i = 0; i < behaviours.size(); ++i)
            m_StateMachineBehaviours[i] = PPtr<Object>(behaviours[i].GetInstanceID());
        return;
    }
    else
    {
        m_Store.Transfer(transfer, GetName(), GetInstanceID());
        transfer.Align();
        TransferNameTable(transfer, m_TOS);
        transfer.Transfer(m_AnimationClips, "m_AnimationClips");
        transfer.Align();
        transfer.Transfer(m_StateMachineBehaviourVectorDescription, "m_StateMachineBehaviourVectorDescription");
        d::StoredBehaviourList behaviours(kMemTempAlloc);
        for (const PPtr<Object>& b : m_StateMachineBehaviours)
            behaviours.push_back(PPtr<d::StoredBehaviourClass>(b.GetInstanceID()));
        transfer.Transfer(behaviours, "m_StateMachineBehaviours");
        transfer.Align();
        if constexpr (!std::is_same_v<TransferFunction, BinaryWriteTransfer> &&
                      !std::is_same_v<TransferFunction, TypeTreeBuildTransfer>)
        {
            m_StateMachineBehaviours.clear();
            for (const PPtr<d::StoredBehaviourClass>& b : behaviours)
                m_StateMachineBehaviours.push_back(PPtr<Object>(b.GetInstanceID()));
        }
        transfer.Transfer(m_MultiThreadedStateMachine, "m_MultiThreadedStateMachine");
        transfer.Align();
        if constexpr (std::is_same_v<TransferFunction, BinaryReadTransfer> ||
                      std::is_same_v<TransferFunction, SwappedBinaryReadTransfer> ||
                      std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
            CheckClipIndices();
    }
}

void AnimatorController::Transfer(BinaryWriteTransfer& t)
{
    TransferImpl(t);
}
void AnimatorController::Transfer(BinaryReadTransfer& t)
{
    TransferImpl(t);
}
void AnimatorController::Transfer(PPtrRemapTransfer& t)
{
    TransferImpl(t);
}
void AnimatorController::Transfer(TypeTreeBuildTransfer& t)
{
    TransferImpl(t);
}
void AnimatorController::Transfer(SwappedBinaryReadTransfer& t)
{
    TransferImpl(t);
}
void AnimatorController::Transfer(TypeTreeReadTransfer& t)
{
    TransferImpl(t);
}

void AnimatorController::InitializeClass()
{
    namespace d = animatorcontroller_detail;
    MessageHandler& handler = GetMessageHandler();
    handler.RegisterMessageCallback(TypeOf<AnimatorController>(), Messages::kOnDidModifyMotion, &d::ForwardClipChange,
                                    Messages::kOnDidModifyMotion.parameterType);
    handler.RegisterMessageCallback(TypeOf<AnimatorController>(), Messages::kOnDidDeleteMotion, &d::ForwardClipChange,
                                    Messages::kOnDidDeleteMotion.parameterType);
}
