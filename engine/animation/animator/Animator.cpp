#include "engine/animation/animator/Animator.h"
#include "engine/animation/animator/AnimatorInternal.h"
#include "engine/animation/animator/AnimatorRecorder.h"
#include "engine/core/memory/MemoryMacros.h"

#include <cstring>
#include <type_traits>
#include "engine/animation/director/DirectorManager.h"
#include "engine/animation/director/PlayableGraph.h"
#include "engine/animation/kinemo/ControllerRuntime.h"
#include "engine/animation/playables/AnimatorControllerPlayable.h"
#include "engine/animation/rorarur/AnimatorController.h"
#include "engine/animation/rorarur/AnimatorOverrideController.h"
#include "engine/animation/rorarur/Avatar.h"
#include "engine/core/log/Log.h"
#include "engine/core/utility/CRC32.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/PlayerLoop.h"

namespace animator_detail
{
// The bool fields carry this type-tree meta flag.
const uint32_t kAlignedBoolFlag = 0x800000;

Object* ProduceAnimator(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) Animator(label);
}

// The base AnimatorController of a controller, following override controllers down their chain
// (bounded: a chain that loops has no base).
RuntimeAnimatorController* BaseControllerOf(RuntimeAnimatorController* controller)
{
    for (int step = 0; controller != nullptr && step < 64; ++step)
    {
        AnimatorOverrideController* over = dynamic_cast<AnimatorOverrideController*>(controller);
        if (over == nullptr)
            return controller;
        controller = over->GetBaseController();
    }
    return nullptr;
}
} // namespace animator_detail

Animator::Animator(MemLabelId label)
    : Behaviour(label), avatarReference(this), clipUsers(this, kMemAnimation), controllerUsers(this, kMemAnimation),
      ownUsers(this, kMemAnimation)
{
}

Animator::~Animator()
{
    ReleaseEvaluationSet();
    if (recorder != nullptr)
        QUARN_DELETE(recorder, kMemAnimation);
    recorder = nullptr;
}

const Type* Animator::GetTypeRecord() const
{
    return &TypeStorage::Animator;
}
const Type* Animator::GetTypeStatic()
{
    return &TypeStorage::Animator;
}

void RegisterAnimatorClass()
{
    ClassImplementation implementation;
    implementation.factory = animator_detail::ProduceAnimator;
    implementation.size = int32_t(sizeof(Animator));
    SetClassImplementation(TypeStorage::Animator, implementation);
}

void Animator::Reset()
{
    Behaviour::Reset();
    m_CullingMode = 0;
    m_UpdateMode = 0;
    m_ApplyRootMotion = false;
    m_HasTransformHierarchy = true;
}

// ---- stored form -------------------------------------------------------------------------------

template <class TransferFunction>
void Animator::TransferFields(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_Avatar, "m_Avatar");
    transfer.Transfer(m_Controller, "m_Controller");
    if constexpr (!std::is_same_v<TransferFunction, PPtrRemapTransfer>)
    {
        transfer.Transfer(m_CullingMode, "m_CullingMode");
        transfer.Transfer(m_UpdateMode, "m_UpdateMode");
        transfer.Transfer(m_ApplyRootMotion, "m_ApplyRootMotion", animator_detail::kAlignedBoolFlag);
        transfer.Transfer(m_LinearVelocityBlending, "m_LinearVelocityBlending", animator_detail::kAlignedBoolFlag);
        if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
        {
            // Older files kept only an "animate physics" switch: it decides the update mode.
            if (transfer.IsVersionAtMost(2))
            {
                bool animatePhysics = false;
                transfer.Transfer(animatePhysics, "m_AnimatePhysics");
                m_UpdateMode = animatePhysics ? 1 : 0;
            }
        }
        transfer.Align();
        transfer.Transfer(m_HasTransformHierarchy, "m_HasTransformHierarchy", animator_detail::kAlignedBoolFlag);
        transfer.Transfer(m_AllowConstantClipSamplingOptimization, "m_AllowConstantClipSamplingOptimization",
                          animator_detail::kAlignedBoolFlag);
        transfer.Align();
    }
}

void Animator::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void Animator::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void Animator::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void Animator::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void Animator::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void Animator::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

// ---- life cycle --------------------------------------------------------------------------------

void Animator::CleanupBeforeDestroy()
{
    ClearBindings();
    if (IsPlayableGraphHandleValid(graph))
    {
        DestroyControllerPlayable();
        if (AnimationPlayableOutput* own = ResolveOwnOutput())
            own->SetSourcePlayable(nullptr);
        PlayableGraph::Destroy(graph);
        graph = PlayableGraphHandle::Null();
    }
    ownUsers.Clear();
    // The links to clips and controllers go here, on the main thread: the object itself may be
    // freed later on the batch-delete thread while a controller still walks its users.
    clipUsers.Clear();
    controllerUsers.Clear();
    avatarReference.Clear();
    // Outputs of other graphs forget this target (on a copy: each one unbinds itself).
    dynamic_array<BoundOutput> copy(boundOutputs);
    for (const BoundOutput& bound : copy)
        if (AnimationPlayableOutput* out = HandleTarget<AnimationPlayableOutput>(bound.output))
            out->OnTargetDestroyed(this);
    boundOutputs.clear();
    controllerPlayables.clear();
    Behaviour::CleanupBeforeDestroy();
}

void Animator::PostLoad(int mode)
{
    Behaviour::PostLoad(mode);
    Rebind(false);
}

void Animator::AddToManager()
{
    if (!IsAddedToManager())
        return;
    if (!IsPlayableGraphHandleValid(graph))
        CreateGraph();
    if (controllerPlayable == nullptr)
        CreateControllerPlayable();
    if (PlayableGraph* g = ResolveGraph())
        g->Play();
}

void Animator::RemoveFromManager()
{
    if (IsAddedToManager())
        return;
    // Leaving the managers (disabled or deactivated): renderer lists emptied, bindings cleared
    // (which destroys the controller playable), graph stopped.
    AnimatorLeaveRenderers(*this);
    ClearBindings();
    if (PlayableGraph* g = ResolveGraph())
        g->Stop();
}

void Animator::SetUpdateMode(int32_t mode)
{
    if (mode == m_UpdateMode)
        return;
    m_UpdateMode = mode;
    // Only a playing world's registered Animator moves its graph to the new phase; otherwise the
    // mode waits for the next AddToManager.
    PlayableGraph* g = ResolveGraph();
    if (g == nullptr || !IsWorldPlayingThisFrame() || !IsAddedToManager())
        return;
    // The phase can only change while the graph is stopped.
    const bool playing = g->IsPlaying();
    g->Stop();
    g->SetTimeUpdateMode(m_UpdateMode == 2 ? kDirectorUpdateModeUnscaledGameTime : kDirectorUpdateModeGameTime);
    ApplyUpdatePhase();
    if (playing)
        g->Play();
}

void Animator::ApplyUpdatePhase()
{
    if (PlayableGraph* g = ResolveGraph())
        g->SetUpdatePhase(m_UpdateMode == 1 ? 0 : 3);
}

const dynamic_array<int32_t>* Animator::GetBehaviourInstances() const
{
    if (m_Controller.GetInstanceID() != 0 && controllerPlayable != nullptr)
        return &controllerPlayable->GetBehaviourInstances();
    return nullptr;
}

PlayableGraph* Animator::ResolveGraph() const
{
    return HandleTarget<PlayableGraph>(graph);
}

AnimationPlayableOutput* Animator::ResolveOwnOutput() const
{
    return HandleTarget<AnimationPlayableOutput>(output);
}

void Animator::CreateGraph()
{
    if (IsPlayableGraphHandleValid(graph) || GetDirectorManagerPtr() == nullptr)
        return;
    PlayableGraph* g = PlayableGraph::Create(*GetDirectorManagerPtr(), graph);
    AnimationPlayableOutput* own = CreateAnimationOutput(g, "AnimatorOuput");
    output = own->GetHandle();
    own->SetTarget(this);
    if (controllerPlayable != nullptr)
        own->SetSourcePlayable(controllerPlayable);
    g->SetTimeUpdateMode(m_UpdateMode == 2 ? kDirectorUpdateModeUnscaledGameTime : kDirectorUpdateModeGameTime);
    ApplyUpdatePhase();
}

RuntimeAnimatorController* Animator::GetRuntimeAnimatorController() const
{
    return m_Controller.Dereference();
}

Avatar* Animator::GetAvatar() const
{
    return m_Avatar.Dereference();
}

void Animator::CreateControllerPlayable()
{
    RuntimeAnimatorController* controller = GetRuntimeAnimatorController();
    if (controller == nullptr || controllerPlayable != nullptr)
        return;
    PlayableGraph* g = ResolveGraph();
    controllerPlayable = CreateAnimationPlayable<AnimatorControllerPlayable>(g);
    controllerPlayable->SetController(controller);
    if (AnimationPlayableOutput* own = ResolveOwnOutput())
        own->SetSourcePlayable(controllerPlayable);
    controllerUsers.Connect(controller->GetUsers());
    if (IsAddedToManager() && g != nullptr)
        g->Play();
}

void Animator::DestroyControllerPlayable()
{
    if (controllerPlayable != nullptr && IsPlayableGraphHandleValid(graph))
    {
        AnimatorControllerPlayable* playable = controllerPlayable;
        if (AnimationPlayableOutput* own = ResolveOwnOutput())
            own->SetSourcePlayable(nullptr);
        // The destruction is queued: the playable lets go of the controller now, which may be
        // destroyed before the queue runs.
        playable->SetController(nullptr);
        ResolveGraph()->DestroyPlayable(playable->GetHandle());
    }
    controllerPlayable = nullptr;
    controllerUsers.Clear();
    avatarReference.Clear();
    RebuildControllerPlayableList();
}

void Animator::Rebind(bool destroyControllerPlayable)
{
    if (destroyControllerPlayable)
    {
        RestoreBoundValues();
        DestroyControllerPlayable();
    }
    if ((stateFlags & kAnimatorWritingBack) == 0)
    {
        BindAll();
        SetupCulling();
    }
}

bool Animator::EnsureInitialised()
{
    if (!IsInitialised())
        BindAll();
    if (m_Controller.GetInstanceID() != 0 && controllerPlayable != nullptr && controllerPlayable->IsValid() &&
        controllerPlayable->GetEvaluation().input != nullptr)
        controllerPlayable->GetEvaluation().input->stepFactor = speed;
    return IsInitialised();
}

void Animator::SetRuntimeAnimatorController(RuntimeAnimatorController* controller)
{
    namespace d = animator_detail;
    const int32_t id = controller != nullptr ? controller->GetInstanceID() : 0;
    if (id == m_Controller.GetInstanceID())
        return;
    AnimatorOverrideController* over = dynamic_cast<AnimatorOverrideController*>(controller);
    if (over != nullptr && over->GetControllerConstant() == nullptr)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Could not set Runtime Animator Controller. The controller %s is an "
                            "AnimatorOverrideController with no AnimatorController to override.",
                            controller->GetName());
        return;
    }
    if (over != nullptr)
    {
        RuntimeAnimatorController* newBase = d::BaseControllerOf(controller);
        RuntimeAnimatorController* oldBase = d::BaseControllerOf(GetRuntimeAnimatorController());
        if (newBase != nullptr && newBase == oldBase && evaluationSet.avatarConstant != nullptr)
        {
            m_Controller = PPtr<RuntimeAnimatorController>(id);
            if (controllerPlayable == nullptr)
                Rebind(true);
            else
            {
                controllerUsers.Clear();
                controllerUsers.Connect(controller->GetUsers());
                controllerPlayable->SetControllerReference(controller);
                OnOverrideClipsChanged();
            }
            return;
        }
    }
    m_Controller = PPtr<RuntimeAnimatorController>(id);
    Rebind(true);
}

void Animator::SetAvatar(Avatar* avatar)
{
    const int32_t id = avatar != nullptr ? avatar->GetInstanceID() : 0;
    if (id == m_Avatar.GetInstanceID())
        return;
    m_Avatar = PPtr<Avatar>(id);
    Rebind(true);
}

void Animator::OnOverrideClipsChanged()
{
    for (AnimatorControllerPlayable* playable : controllerPlayables)
        playable->ProcessBindings();
    ClearGenericBindings();
    BindGenericCurves();
    for (AnimatorControllerPlayable* playable : controllerPlayables)
    {
        playable->ReleaseEvaluationMemory();
        // A tree a script wired into a cycle is refused: its poses are walked by recursion.
        if (PrepareAnimationTree(*playable, bindingContext) && evaluationSet.output != nullptr)
            playable->SnapshotPoses(bindingContext, *evaluationSet.output);
    }
}

// ---- bound outputs -----------------------------------------------------------------------------

void Animator::AddBoundOutput(AnimationPlayableOutput* out)
{
    if (out == nullptr)
        return;
    const PlayableOutputHandle handle = out->GetHandle();
    for (const BoundOutput& bound : boundOutputs)
        if (bound.output == handle)
            return;
    BoundOutput entry;
    entry.output = handle;
    Playable* source = out->GetSourcePlayable();
    entry.source = source != nullptr ? source->GetHandle() : PlayableHandle::Null();
    entry.port = out->GetSourceInputPort();
    boundOutputs.push_back(entry);
    ClearGenericBindings();
    NotifyOutputsCulling();
    RebuildControllerPlayableList();
}

void Animator::RemoveBoundOutput(AnimationPlayableOutput* out)
{
    if (out == nullptr)
        return;
    const PlayableOutputHandle handle = out->GetHandle();
    for (size_t i = 0; i < boundOutputs.size(); ++i)
    {
        if (!(boundOutputs[i].output == handle))
            continue;
        if (controllerPlayable != nullptr && out->GetSourcePlayable() == controllerPlayable)
        {
            controllerPlayable = nullptr;
            controllerUsers.Clear();
        }
        if (handle == output)
            recorderMode = 0;
        boundOutputs.erase(boundOutputs.begin() + i);
        RebuildControllerPlayableList();
        return;
    }
}

AnimationPlayable* Animator::ResolveSource(const BoundOutput& bound) const
{
    Playable* current = HandleTarget<Playable>(bound.source);
    const int32_t port = bound.port < 0 ? 0 : bound.port;
    for (int step = 0; current != nullptr && IsPlayablePassThrough(*current) && step < 1024; ++step)
        current = port < current->GetInputCount() ? current->GetInputPlayable(port) : nullptr;
    AnimationPlayable* source = current != nullptr ? AsAnimationPlayable(current) : nullptr;
    // A tree a script wired into a cycle is no source: its collection calls would not end.
    return source != nullptr && AnimationTreeIsAcyclic(*source) ? source : nullptr;
}

void Animator::OnOutputConnectionsChanged(AnimationPlayableOutput* out)
{
    if (!IsAttached() || !GetGameObject().IsActive())
        return;
    // The source may have been replaced: refresh the entry first.
    if (out != nullptr)
        for (BoundOutput& bound : boundOutputs)
            if (bound.output == out->GetHandle())
            {
                Playable* source = out->GetSourcePlayable();
                bound.source = source != nullptr ? source->GetHandle() : PlayableHandle::Null();
                bound.port = out->GetSourceInputPort();
            }
    AnimationPlayable* root = out != nullptr ? out->GetEvaluationRoot() : nullptr;
    if (root != nullptr && root->HaveConnectionsChanged() && IsInitialised())
    {
        RestoreBoundValues();
        ClearGenericBindings();
        BindGenericCurves();
        PrepareBoundPlayables();
    }
    if (IsInitialised())
        UpdateBindingContext();
    RebuildControllerPlayableList();
}

void Animator::RebuildControllerPlayableList()
{
    controllerPlayables.clear();
    for (const BoundOutput& bound : boundOutputs)
        if (AnimationPlayable* source = ResolveSource(bound))
            source->CollectControllerPlayables(controllerPlayables);
    maxLayerCount = 0;
    for (AnimatorControllerPlayable* playable : controllerPlayables)
        if (playable->GetLayerCount() > maxLayerCount)
            maxLayerCount = playable->GetLayerCount();
}

// ---- parameters --------------------------------------------------------------------------------

template <typename F>
uint32_t Animator::FanOut(F&& step)
{
    if (boundOutputs.empty())
        return kAnimatorParameterNoOutput;
    if (controllerPlayables.empty())
        return kAnimatorParameterNoController;
    uint32_t code = 0;
    // A copy: a parameter change may not alter the list, but a script hook could.
    dynamic_array<AnimatorControllerPlayable*> copy(controllerPlayables);
    for (AnimatorControllerPlayable* playable : copy)
        code |= uint32_t(step(*playable));
    return code;
}

uint32_t Animator::SetFloat(uint32_t id, float value)
{
    return FanOut([&](AnimatorControllerPlayable& p) { return p.SetFloat(id, value); });
}

uint32_t Animator::SetFloatDamped(uint32_t id, float value, float dampTime, float deltaTime)
{
    if (dampTime > 0.0f)
    {
        if (boundOutputs.empty())
            return kAnimatorParameterNoOutput;
        float current = 0.0f;
        for (AnimatorControllerPlayable* playable : controllerPlayables)
            playable->GetFloat(id, current);
        const float t = deltaTime < 0.0f ? -deltaTime : deltaTime;
        value = current + t * (value - current) / (t + dampTime);
        if (boundOutputs.empty())
            return kAnimatorParameterNoOutput;
    }
    return SetFloat(id, value);
}

uint32_t Animator::SetInteger(uint32_t id, int32_t value)
{
    return FanOut([&](AnimatorControllerPlayable& p) { return p.SetInteger(id, value); });
}

uint32_t Animator::SetBool(uint32_t id, bool value)
{
    return FanOut([&](AnimatorControllerPlayable& p) { return p.SetBool(id, value); });
}

uint32_t Animator::SetTrigger(uint32_t id)
{
    return FanOut([&](AnimatorControllerPlayable& p) { return p.SetTrigger(id); });
}

uint32_t Animator::ResetTrigger(uint32_t id)
{
    return FanOut([&](AnimatorControllerPlayable& p) { return p.ResetTrigger(id); });
}

uint32_t Animator::GetFloat(uint32_t id, float& value) const
{
    value = 0.0f;
    if (boundOutputs.empty() || controllerPlayables.empty())
        return kAnimatorParameterNoOutput;
    return uint32_t(controllerPlayables[0]->GetFloat(id, value));
}

uint32_t Animator::GetInteger(uint32_t id, int32_t& value) const
{
    value = 0;
    if (boundOutputs.empty() || controllerPlayables.empty())
        return kAnimatorParameterNoOutput;
    return uint32_t(controllerPlayables[0]->GetInteger(id, value));
}

uint32_t Animator::GetBool(uint32_t id, bool& value) const
{
    value = false;
    if (boundOutputs.empty() || controllerPlayables.empty())
        return kAnimatorParameterNoOutput;
    return uint32_t(controllerPlayables[0]->GetBool(id, value));
}

uint32_t Animator::IsParameterControlledByCurve(uint32_t id) const
{
    if (boundOutputs.empty() || controllerPlayables.empty())
        return kAnimatorParameterNoOutput;
    return uint32_t(controllerPlayables[0]->IsParameterControlledByCurve(id));
}

// ---- behaviour messages ------------------------------------------------------------------------

bool Animator::SendStateMachineBehaviourMessages(uint32_t mask)
{
    return AnimatorSendBehaviourMessages(*this, mask);
}

// ---- hashing -----------------------------------------------------------------------------------

int32_t Animator::StringToHash(const char* name)
{
    if (name == nullptr)
        return 0;
    return int32_t(CRC32End(CRC32Update(CRC32Begin(), name, std::strlen(name))));
}
