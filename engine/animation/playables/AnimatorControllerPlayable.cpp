#include "engine/animation/playables/AnimatorControllerPlayable.h"
#include <cmath>
#include <cstring>
#include <limits>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/AnimationSetBindings.h"
#include "engine/animation/kinemo/AnimationSet.h"
#include "engine/animation/kinemo/BlendTree.h"
#include "engine/animation/kinemo/ControllerConstant.h"
#include "engine/animation/kinemo/ControllerRuntime.h"
#include "engine/animation/kinemo/RuntimeMemory.h"
#include "engine/animation/kinemo/StateMachine.h"
#include "engine/animation/kinemo/StateMachineBehaviourRanges.h"
#include "engine/animation/kinemo/ValueArray.h"
#include "engine/animation/module/RuntimeAnimatorController.h"
#include "engine/core/log/Log.h"
#include "engine/core/utility/CRC32.h"
#include "engine/core/utility/StringUtils.h"

namespace
{
using namespace kinemo;

const StateMachineConstant* MachineAt(const ControllerConstant& constant, uint32_t index)
{
    if (index >= constant.m_StateMachineCount || constant.m_StateMachineArray.IsNull())
        return nullptr;
    return constant.m_StateMachineArray[index].Get();
}

const LayerConstant* LayerAt(const ControllerConstant& constant, uint32_t index)
{
    if (index >= constant.m_LayerCount || constant.m_LayerArray.IsNull())
        return nullptr;
    return constant.m_LayerArray[index].Get();
}

StateMachineMemory* MachineMemory(const ControllerMemory* memory, uint32_t index)
{
    if (memory == nullptr || index >= memory->m_StateMachineCount)
        return nullptr;
    return memory->m_StateMachineMemory[index].Get();
}

// The most leaves with a clip that any state's tree of the state machine has.
uint32_t LargestLeafCount(const StateMachineConstant& machine)
{
    uint32_t largest = 0;
    for (uint32_t s = 0; s < machine.m_StateConstantCount; ++s)
    {
        const StateConstant* state = machine.m_StateConstantArray[s].Get();
        for (uint32_t m = 0; state != nullptr && m < machine.m_MotionSetCount; ++m)
        {
            const BlendTreeConstant* tree = GetStateBlendTree(*state, m);
            uint32_t leaves = 0;
            for (uint32_t n = 0; tree != nullptr && n < tree->m_NodeCount; ++n)
                if (const BlendTreeNodeConstant* node = tree->m_NodeArray[n].Get())
                    leaves += node->m_ClipID != kBlendNone ? 1 : 0;
            largest = leaves > largest ? leaves : largest;
        }
    }
    return largest;
}

// The first layer that owns the state machine (motion set 0); -1 when none.
int32_t OwningLayer(const ControllerConstant& constant, uint32_t stateMachine)
{
    for (uint32_t i = 0; i < constant.m_LayerCount; ++i)
    {
        const LayerConstant* layer = LayerAt(constant, i);
        if (layer != nullptr && layer->m_StateMachineIndex == stateMachine && layer->m_StateMachineMotionSetIndex == 0)
            return int32_t(i);
    }
    return -1;
}

bool StateMatches(const StateConstant& state, uint32_t hash)
{
    return state.m_FullPathID == hash || state.m_PathID == hash || state.m_NameID == hash;
}

const char* const kBehaviourMethods[7] = {"OnStateEnter", "OnStateExit", "OnStateUpdate", "OnStateMove",
                                          "OnStateIK", "OnStateMachineEnter", "OnStateMachineExit"};
} // namespace

BehaviourMessageHooks& GetBehaviourMessageHooks()
{
    static BehaviourMessageHooks hooks;
    return hooks;
}

AnimatorControllerPlayable::AnimatorControllerPlayable()
{
    restrictions = kControllerPlayableRestrictions;
}

AnimatorControllerPlayable::~AnimatorControllerPlayable()
{
    ReleaseConstant();
    AnimatorControllerPlayable::ReleaseEvaluationMemory();
}

ScriptingClassPtr AnimatorControllerPlayable::GetScriptingClass()
{
    return GetAnimationPlayableScriptingClasses().controllerPlayable;
}

bool AnimatorControllerPlayable::IsOfType(ScriptingClassPtr klass)
{
    return (klass != nullptr && klass == GetScriptingClass()) || AnimationPlayable::IsOfType(klass);
}

Object* AnimatorControllerPlayable::GetAsset()
{
    return controller;
}

bool AnimatorControllerPlayable::IsGraphPaused() const
{
    return graph != nullptr && !graph->IsPlaying();
}

AnimationLayerMixerPlayable* AnimatorControllerPlayable::GetLayerMixer() const
{
    Playable* playable = HandleTarget<Playable>(layerMixer);
    return playable != nullptr && !playable->IsDestroyed() ? static_cast<AnimationLayerMixerPlayable*>(playable)
                                                           : nullptr;
}

AnimationStateMachineMixerPlayable* AnimatorControllerPlayable::GetStateMachineMixer(uint32_t stateMachine,
                                                                                     uint32_t motionSet) const
{
    if (stateMachine >= stateMachineMixers.size() || motionSet >= stateMachineMixers[stateMachine].size())
        return nullptr;
    return static_cast<AnimationStateMachineMixerPlayable*>(stateMachineMixers[stateMachine][motionSet]);
}

AnimationClip* AnimatorControllerPlayable::GetControllerClip(uint32_t index) const
{
    if (controller == nullptr)
        return nullptr;
    AnimationSetBindings* bindings = controller->GetAnimationSetBindings();
    if (bindings != nullptr && bindings->animationSet != nullptr)
        return index < bindings->animationSet->clipCount ? bindings->animationSet->clips[index].clip : nullptr;
    const AnimationClipVector clips = controller->GetAnimationClips();
    return index < clips.size() ? clips[index].Dereference() : nullptr;
}

// ---- binding and the internal tree -----------------------------------------------------------

void AnimatorControllerPlayable::SetController(RuntimeAnimatorController* value)
{
    if (value == controller && (value == nullptr || IsValid()))
        return;
    DestroyBehaviours();
    ReleaseConstant();
    controller = value;
    SetAssetReference(value != nullptr ? value->GetInstanceID() : 0);
    BindConstant();
    RebuildTree();
    InstantiateBehaviours();
    MarkDirty();
    const bool threaded = controller != nullptr && controller->IsMultiThreadedStateMachine();
    if (threaded != multiThreaded)
    {
        multiThreaded = threaded;
        if (graph != nullptr)
            graph->RecomputeThreadedEvaluation();
    }
}

void AnimatorControllerPlayable::SetControllerReference(RuntimeAnimatorController* value)
{
    controller = value;
    MarkDirty();
}

void AnimatorControllerPlayable::BindConstant()
{
    if (controller == nullptr)
        return;
    const ControllerConstant* constant = controller->GetControllerConstant();
    if (constant == nullptr)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, controller->GetInstanceID(),
                            "The Animator Controller (%s) you have used is not valid. Animations will not play",
                            controller->GetName());
        return;
    }
    evaluation.input = CreateControllerStepInput(*constant, allocator);
    evaluation.memory = CreateControllerMemory(*constant, allocator);
    evaluation.workspace = CreateControllerScratch(*constant, allocator);
    if (evaluation.input == nullptr || evaluation.memory == nullptr || evaluation.workspace == nullptr)
    {
        ReleaseConstant();
        return;
    }
    evaluation.constant = constant;
    evaluation.phase = 0;
}

void AnimatorControllerPlayable::ReleaseConstant()
{
    DestroyControllerStepInput(evaluation.input, allocator);
    // A compacted memory is one block.
    if (compactSize != 0)
        allocator.Deallocate(evaluation.memory);
    else
        DestroyControllerMemory(evaluation.memory, allocator);
    compactSize = 0;
    DestroyControllerScratch(evaluation.workspace, allocator);
    evaluation = Memory();
}

template <typename T>
T* AnimatorControllerPlayable::AddInternal(T* playable)
{
    playable->restrictions = kInternalPlayableRestrictions;
    return playable;
}

namespace
{
// Appends `source` as the next input of `destination` with a weight; the connection is the
// controller's own, so neither end reports changed inputs.
void Link(Playable* source, Playable* destination, float weight)
{
    Playable::Connect(source, 0, destination, -1);
    destination->SetInputWeight(destination->GetInputCount() - 1, weight);
    if (AnimationPlayable* a = AsAnimationPlayable(source))
        a->inputsChanged = false;
    if (AnimationPlayable* b = AsAnimationPlayable(destination))
        b->inputsChanged = false;
}
} // namespace

void AnimatorControllerPlayable::TearDownTree()
{
    if (Playable* mixer = GetLayerMixer())
    {
        if (graph != nullptr)
            graph->DestroySubgraph(layerMixer);
        else
            Playable::DisconnectAllOutputs(mixer);
    }
    layerMixer = PlayableHandle::Null();
    stateMachineMixers.clear();
    rootPointers.clear();
    eventScanEpoch = 0;
    if (evaluation.workspace != nullptr)
        for (uint32_t i = 0; i < evaluation.workspace->stateMachineCount; ++i)
            if (evaluation.workspace->stateMachineOutputs[i] != nullptr)
                evaluation.workspace->stateMachineOutputs[i]->rootPlayables = nullptr;
}

void AnimatorControllerPlayable::RebuildTree()
{
    TearDownTree();
    if (controller == nullptr || !IsValid() || graph == nullptr)
        return;
    const ControllerConstant& constant = *evaluation.constant;
    AnimationLayerMixerPlayable* mixer = AddInternal(CreateAnimationPlayable<AnimationLayerMixerPlayable>(graph));
    layerMixer = mixer->GetHandle();
    if (GetInputCount() == 0)
        Link(mixer, this, 1.0f);
    else
    {
        if (GetInputPlayable(0) != nullptr)
            Playable::Disconnect(this, 0);
        Playable::Connect(mixer, 0, this, 0);
        Playable::SetInputWeight(0, 1.0f);
        mixer->inputsChanged = false;
    }
    stateMachineMixers.resize_initialized(constant.m_StateMachineCount);
    rootPointers.resize_initialized(constant.m_StateMachineCount, nullptr);
    for (uint32_t j = 0; j < constant.m_StateMachineCount; ++j)
    {
        const StateMachineConstant* machine = MachineAt(constant, j);
        stateMachineMixers[j].resize_initialized(machine != nullptr ? machine->m_MotionSetCount : 0, nullptr);
    }
    for (uint32_t i = 0; i < constant.m_LayerCount; ++i)
    {
        const LayerConstant* layer = LayerAt(constant, i);
        const uint32_t j = layer != nullptr ? layer->m_StateMachineIndex : kNoStateMachine;
        const StateMachineConstant* machine = j != kNoStateMachine ? MachineAt(constant, j) : nullptr;
        if (machine == nullptr || layer->m_StateMachineMotionSetIndex >= stateMachineMixers[j].size())
        {
            // Layer indices stay aligned with the layer mixer's inputs.
            mixer->SetInputCount(mixer->GetInputCount() + 1);
            continue;
        }
        if (StateMachineMemory* memory = MachineMemory(evaluation.memory, j))
            memory->m_InInterruptedTransition = false;
        AnimationStateMachineMixerPlayable* root =
            AddInternal(CreateAnimationPlayable<AnimationStateMachineMixerPlayable>(graph, this));
        Link(root, mixer, i == 0 ? 1.0f : evaluation.memory->m_LayerWeights[i]);
        AnimationMixerPlayable* current = AddInternal(CreateAnimationPlayable<AnimationMixerPlayable>(graph));
        AnimationMixerPlayable* next = AddInternal(CreateAnimationPlayable<AnimationMixerPlayable>(graph));
        AnimationPosePlayable* pose = AddInternal(CreateAnimationPlayable<AnimationPosePlayable>(graph));
        Link(current, root, 1.0f);
        Link(next, root, 0.0f);
        Link(pose, root, 0.0f);
        const uint32_t leaves = LargestLeafCount(*machine);
        for (uint32_t k = 0; k < leaves; ++k)
        {
            Link(AddInternal(CreateAnimationPlayable<AnimationClipPlayable>(graph)), current, 0.0f);
            Link(AddInternal(CreateAnimationPlayable<AnimationClipPlayable>(graph)), next, 0.0f);
        }
        Link(AddInternal(CreateAnimationPlayable<AnimationPosePlayable>(graph)), current, 0.0f);
        Link(AddInternal(CreateAnimationPlayable<AnimationPosePlayable>(graph)), next, 0.0f);
        stateMachineMixers[j][layer->m_StateMachineMotionSetIndex] = root;
    }
    for (uint32_t j = 0; j < constant.m_StateMachineCount; ++j)
    {
        rootPointers[j] = stateMachineMixers[j].data();
        if (evaluation.workspace->stateMachineOutputs[j] != nullptr)
            evaluation.workspace->stateMachineOutputs[j]->rootPlayables = rootPointers[j];
    }
    InitializeStateMachines();
    ApplyLayerWeights();
}

void AnimatorControllerPlayable::FillMotionSetWeights(uint32_t stateMachine, float* weights) const
{
    const ControllerConstant& constant = *evaluation.constant;
    const StateMachineConstant* machine = MachineAt(constant, stateMachine);
    for (uint32_t m = 0; machine != nullptr && m < machine->m_MotionSetCount; ++m)
        weights[m] = 0.0f;
    for (uint32_t i = 0; i < constant.m_LayerCount; ++i)
    {
        const LayerConstant* layer = LayerAt(constant, i);
        if (layer == nullptr || layer->m_StateMachineIndex != stateMachine || machine == nullptr ||
            layer->m_StateMachineMotionSetIndex >= machine->m_MotionSetCount)
            continue;
        const uint32_t m = layer->m_StateMachineMotionSetIndex;
        if (m == 0)
            weights[m] = 1.0f;
        else
            weights[m] = layer->m_SyncedLayerAffectsTiming ? evaluation.memory->m_LayerWeights[i] : 0.0f;
    }
}

void AnimatorControllerPlayable::InitializeStateMachines()
{
    const ControllerConstant& constant = *evaluation.constant;
    AnimationSetBindings* bindings = controller->GetAnimationSetBindings();
    for (uint32_t j = 0; j < constant.m_StateMachineCount; ++j)
    {
        const StateMachineConstant* machine = MachineAt(constant, j);
        StateMachineMemory* memory = MachineMemory(evaluation.memory, j);
        const int32_t layer = OwningLayer(constant, j);
        if (machine == nullptr || memory == nullptr || layer < 0)
            continue;
        float* weights = memory->m_MotionSetAutoWeightArray.Get();
        if (weights != nullptr)
            FillMotionSetWeights(j, weights);
        StateMachineInput input;
        input.deltaTime = 0.0f;
        input.clips = bindings != nullptr ? bindings->animationSet : nullptr;
        input.speedFactor = evaluation.input->stepFactor;
        input.values = evaluation.memory->m_Values.Get();
        input.motionSetWeights = weights;
        input.request = &evaluation.input->layerEntries[layer];
        input.dispatcher = this;
        input.layerIndex = uint32_t(layer);
        EvaluateStateMachineCurrentOnly(*machine, input, *evaluation.workspace->stateMachineOutputs[j], *memory,
                                        *evaluation.workspace->stateMachineWorkspaces[j]);
    }
}

void AnimatorControllerPlayable::PrepareFrame(const EvaluationFrame& frame)
{
    AnimationPlayable::PrepareFrame(frame);
    // The pass before a graph goes steps nothing: no behaviour hears of a frame that never runs.
    if (!evaluation.steppedByAnimator && frame.kind != kEvaluateGraphDestruction)
        StepStateMachines(float(frame.delta));
}

void AnimatorControllerPlayable::StepStateMachines(float deltaTime)
{
    if (!IsValid() || GetLayerMixer() == nullptr)
        return;
    if (deltaTime != 0.0f && evaluation.phase == 0)
        evaluation.phase = 1;
    rebindRequested = false;
    ControllerScratch& workspace = *evaluation.workspace;
    ValueArray* values = evaluation.memory->m_Values.Get();
    if (workspace.parameterFlags != nullptr && values != nullptr)
        std::memset(workspace.parameterFlags, 0, values->m_BoolCount);
    const ControllerConstant& constant = *evaluation.constant;
    AnimationSetBindings* bindings = controller->GetAnimationSetBindings();
    for (uint32_t j = 0; j < constant.m_StateMachineCount; ++j)
    {
        const StateMachineConstant* machine = MachineAt(constant, j);
        StateMachineMemory* memory = MachineMemory(evaluation.memory, j);
        const int32_t layer = OwningLayer(constant, j);
        if (machine == nullptr || memory == nullptr || layer < 0)
            continue;
        float* weights = memory->m_MotionSetAutoWeightArray.Get();
        if (weights != nullptr)
            FillMotionSetWeights(j, weights);
        StateMachineInput input;
        input.deltaTime = deltaTime;
        input.clips = bindings != nullptr ? bindings->animationSet : nullptr;
        input.speedFactor = evaluation.input->stepFactor;
        input.values = values;
        input.motionSetWeights = weights;
        input.request = &evaluation.input->layerEntries[layer];
        input.entryMode = evaluation.phase == 1 ? 1u : 0u;
        input.dispatcher = this;
        input.layerIndex = uint32_t(layer);
        StateMachineOutput& output = *workspace.stateMachineOutputs[j];
        EvaluateStateMachine(*machine, input, output, *memory, *workspace.stateMachineWorkspaces[j]);
        if (output.transitionStartedInTransition)
            rebindRequested = true;
        // A behaviour removed the controller: the step ends here.
        if (!IsValid())
            return;
    }
    if (constant.m_Values.Get() != nullptr && values != nullptr)
        ResetConsumedTriggers(*constant.m_Values, *values, workspace.parameterFlags);
    ApplyLayerWeights();
    // The root is looked for only when there is something to tell it.
    if (memoryDirty || !memoryAllocated || rebindRequested)
        if (AnimationPlayable* root = FindTreeRoot())
        {
            if (memoryDirty || !memoryAllocated)
                root->subtreeDirty = true;
            if (rebindRequested)
                root->rebindRequested = true;
        }
}

void AnimatorControllerPlayable::ApplyLayerWeights()
{
    AnimationLayerMixerPlayable* mixer = GetLayerMixer();
    if (!IsValid() || mixer == nullptr)
        return;
    const ControllerConstant& constant = *evaluation.constant;
    for (uint32_t i = 0; i < constant.m_LayerCount && int32_t(i) < mixer->GetInputCount(); ++i)
    {
        const LayerConstant* layer = LayerAt(constant, i);
        const float stored = evaluation.memory->m_LayerWeights[i];
        float motionSetWeight = 0.0f;
        if (layer != nullptr)
            if (StateMachineMemory* memory = MachineMemory(evaluation.memory, layer->m_StateMachineIndex))
                if (layer->m_StateMachineMotionSetIndex < memory->m_MotionSetCount)
                    motionSetWeight = memory->m_MotionSetAutoWeightArray[layer->m_StateMachineMotionSetIndex];
        mixer->SetInputWeight(int32_t(i), i == 0 ? 1.0f : stored * motionSetWeight);
        if (AnimationLayerRecord* record = mixer->GetLayerRecord(int32_t(i)))
        {
            record->weight = i == 0 ? 1.0f : stored;
            record->additive = layer != nullptr && layer->m_LayerBlendingMode == 1;
        }
    }
}

void AnimatorControllerPlayable::ApplyTransitionEvents()
{
    if (!IsValid())
        return;
    for (uint32_t j = 0; j < stateMachineMixers.size(); ++j)
    {
        StateMachineMemory* memory = MachineMemory(evaluation.memory, j);
        const StateMachineOutput* output = evaluation.workspace->stateMachineOutputs[j];
        for (uint32_t m = 0; memory != nullptr && m < stateMachineMixers[j].size(); ++m)
            if (AnimationStateMachineMixerPlayable* mixer = GetStateMachineMixer(j, m))
                mixer->OnTransitionEvent(memory->m_InInterruptedTransition,
                                         output != nullptr && output->transitionStartedInTransition);
    }
}

void AnimatorControllerPlayable::MarkFirstFrameDone()
{
    if (evaluation.phase == 1)
        evaluation.phase = 2;
}

void AnimatorControllerPlayable::ProcessBindings()
{
    if (!IsValid())
        return;
    const ControllerConstant& constant = *evaluation.constant;
    for (uint32_t j = 0; j < stateMachineMixers.size(); ++j)
    {
        const StateMachineConstant* machine = MachineAt(constant, j);
        const StateMachineMemory* memory = MachineMemory(evaluation.memory, j);
        if (machine == nullptr || memory == nullptr)
            continue;
        for (uint32_t m = 0; m < stateMachineMixers[j].size(); ++m)
        {
            AnimationStateMachineMixerPlayable* root = GetStateMachineMixer(j, m);
            if (root == nullptr)
                continue;
            for (int32_t role = 1; role >= 0; --role)
            {
                if (role == 0 && root->poseInput == 0)
                    continue;
                const uint32_t stateIndex = role == 1 ? memory->m_NextStateIndex : memory->m_CurrentStateIndex;
                if (stateIndex >= machine->m_StateConstantCount)
                    continue;
                const BlendTreeConstant* tree = GetStateBlendTree(*machine->m_StateConstantArray[stateIndex], m);
                AnimationMixerPlayable* mixer = root->GetRoleMixer(role == 1 ? kStateRoleNext : kStateRoleCurrent);
                int32_t k = 0;
                for (uint32_t n = 0; mixer != nullptr && tree != nullptr && n < tree->m_NodeCount; ++n)
                {
                    const BlendTreeNodeConstant* node = tree->m_NodeArray[n].Get();
                    if (node == nullptr || node->m_ClipID == kBlendNone || k + 1 >= mixer->GetInputCount())
                        continue;
                    if (AnimationClipPlayable* clip = AsAnimationClipPlayable(mixer->GetInputPlayable(k)))
                        clip->SetClip(GetControllerClip(node->m_ClipID));
                    ++k;
                }
            }
        }
    }
}

void AnimatorControllerPlayable::CompactMemory()
{
    if (!IsValid() || compactSize != 0)
        return;
    size_t size = 0;
    ControllerMemory* copy = CopyBlob(*evaluation.memory, allocator, size);
    if (copy == nullptr)
        return;
    DestroyControllerMemory(evaluation.memory, allocator);
    evaluation.memory = copy;
    compactSize = size;
}

void AnimatorControllerPlayable::RestoreMemory(const ControllerMemory& saved)
{
    if (!IsValid())
        return;
    CompactMemory();
    dynamic_array<uint8_t> image(kMemTempAlloc);
    WriteBlobImage(const_cast<ControllerMemory&>(saved), image);
    if (image.size() > compactSize)
    {
        void* block = allocator.Allocate(image.size(), 16);
        if (block == nullptr)
            return;
        allocator.Deallocate(evaluation.memory);
        evaluation.memory = static_cast<ControllerMemory*>(block);
        compactSize = image.size();
    }
    // The image is the blob form of the memory (self-relative offsets): copied as raw bytes.
    std::memcpy(static_cast<void*>(evaluation.memory), image.data(), image.size());
    evaluation.steppedByAnimator = true;
    ApplyTransitionEvents();
}

dynamic_array<int32_t> AnimatorControllerPlayable::GetBehaviours(ScriptingClassPtr klass) const
{
    dynamic_array<int32_t> found;
    const BehaviourMessageHooks& hooks = GetBehaviourMessageHooks();
    for (size_t i = 0; hooks.isOfClass != nullptr && i < behaviourInstances.size(); ++i)
        if (behaviourInstances[i] != 0 && hooks.isOfClass(behaviourInstances[i], klass))
            found.push_back(behaviourInstances[i]);
    return found;
}

// ---- memory and passes -----------------------------------------------------------------------

void AnimatorControllerPlayable::AllocateEvaluationMemory(const AnimationBindingContext& context)
{
    if (memoryAllocated)
        return;
    AnimationPlayable::AllocateEvaluationMemory(context);
    if (!IsValid())
        return;
    const ControllerConstant& constant = *evaluation.constant;
    const ValueArrayConstant* parameters = constant.m_Values.Get();
    curveParameterIndex.resize_initialized(parameters != nullptr ? parameters->m_Count : 0, -1);
    for (uint32_t b = 0; parameters != nullptr && b < context.genericBindingCount; ++b)
    {
        const AnimationGenericBindingEntry& binding = context.genericBindings[b];
        if (binding.classID != kBindingAnimatorClassID)
            continue;
        const int32_t index = FindValueIndex(parameters, binding.attribute);
        if (index >= 0)
            curveParameterIndex[size_t(index)] = binding.floatIndex;
    }
    messageAnimator = context.animator;
    if (AnimationLayerMixerPlayable* mixer = GetLayerMixer())
        for (uint32_t i = 0; i < constant.m_LayerCount; ++i)
            if (const LayerConstant* layer = LayerAt(constant, i))
                mixer->SetLayerMasks(int32_t(i), layer->m_BodyMask, layer->m_SkeletonMask.Get());
    parameterDefaults = CreateValueArray(context.bindings, allocator);
    if (parameterDefaults != nullptr && context.defaults != nullptr)
        ValueArrayCopy(*context.defaults, *parameterDefaults);
}

void AnimatorControllerPlayable::ReleaseEvaluationMemory()
{
    curveParameterIndex.clear();
    DestroyValueArray(parameterDefaults, allocator);
    parameterDefaults = nullptr;
    AnimationPlayable::ReleaseEvaluationMemory();
}

namespace
{
// The curve-bound float parameters between the controller values and a binding value array.
void CopyCurveParameters(const ValueArrayConstant* parameters, const dynamic_array<int32_t>& curveIndex,
                         const ValueArray& from, ValueArray& to, bool toBindings)
{
    for (size_t p = 0; parameters != nullptr && p < curveIndex.size(); ++p)
    {
        const int32_t slot = curveIndex[p];
        const ValueConstant& value = parameters->m_ValueArray[p];
        if (slot < 0 || value.m_Type != kFloatType)
            continue;
        if (toBindings && uint32_t(slot) < to.m_FloatCount && value.m_Index < from.m_FloatCount)
            to.m_FloatValues[slot] = from.m_FloatValues[value.m_Index];
        else if (!toBindings && uint32_t(slot) < from.m_FloatCount && value.m_Index < to.m_FloatCount)
            to.m_FloatValues[value.m_Index] = from.m_FloatValues[slot];
    }
}
} // namespace

void AnimatorControllerPlayable::EvaluateMotion(const AnimationBindingContext& context, AnimationEvalInput& input,
                                                AnimationNodeOutput& output)
{
    AnimationEvalInput own = input;
    if (IsValid() && parameterDefaults != nullptr)
    {
        CopyCurveParametersToDefaults();
        own.defaultsOverride = parameterDefaults;
        own.writeTransformValues = true;
    }
    AnimationPlayable::EvaluateMotion(context, own, output);
}

void AnimatorControllerPlayable::CopyCurveParametersToDefaults()
{
    if (IsValid() && parameterDefaults != nullptr)
        CopyCurveParameters(evaluation.constant->m_Values.Get(), curveParameterIndex, *evaluation.memory->m_Values,
                            *parameterDefaults, true);
}

void AnimatorControllerPlayable::EvaluatePose(const AnimationBindingContext& context, AnimationEvalInput& input,
                                              AnimationNodeOutput& output)
{
    AnimationEvalInput own = input;
    if (IsValid() && parameterDefaults != nullptr)
    {
        own.defaultsOverride = parameterDefaults;
        own.writeTransformValues = true;
    }
    AnimationPlayable::EvaluatePose(context, own, output);
    // Parameters a clip curve drives take the sampled values.
    if (IsValid() && output.values != nullptr)
        CopyCurveParameters(evaluation.constant->m_Values.Get(), curveParameterIndex, *output.values,
                            *evaluation.memory->m_Values, false);
}

void AnimatorControllerPlayable::CollectClips(dynamic_array<Object*>& list)
{
    if (!IsValid())
        return;
    const AnimationClipVector clips = controller->GetAnimationClips();
    for (size_t i = 0; i < clips.size(); ++i)
        if (AnimationClip* clip = clips[i].Dereference())
            list.push_back(clip);
}

void AnimatorControllerPlayable::SnapshotPoses(const AnimationBindingContext& context, AnimationNodeOutput& output)
{
    AnimationLayerMixerPlayable* mixer = GetLayerMixer();
    if (IsValid() && mixer != nullptr && evaluation.constant->m_LayerCount > 0)
    {
        // One layer evaluates straight into the caller's output, which then holds its last pose.
        const bool single = mixer->GetInputCount() == 1;
        for (int32_t i = 0; i < mixer->GetInputCount(); ++i)
        {
            AnimationNodeOutput* layerOutput = single ? &output : mixer->GetLayerOutput(i);
            AnimationPlayable* input = mixer->GetAnimationInput(i);
            if (input != nullptr && layerOutput != nullptr)
                input->SnapshotPoses(context, *layerOutput);
        }
    }
    inputsChanged = false;
    rebindRequested = false;
}

bool AnimatorControllerPlayable::TreeHasClipEvents() const
{
    AnimationLayerMixerPlayable* mixer = GetLayerMixer();
    for (int32_t i = 0; mixer != nullptr && i < mixer->GetInputCount(); ++i)
    {
        AnimationStateMachineMixerPlayable* root = AsAnimationStateMachineMixerPlayable(mixer->GetInputPlayable(i));
        for (int32_t k = 0; root != nullptr && k < root->GetInputCount(); ++k)
        {
            AnimationMixerPlayable* stateMixer = AsAnimationMixerPlayable(root->GetInputPlayable(k));
            for (int32_t c = 0; stateMixer != nullptr && c < stateMixer->GetInputCount(); ++c)
            {
                const AnimationClipPlayable* clip = AsAnimationClipPlayable(stateMixer->GetInputPlayable(c));
                if (clip == nullptr)
                    continue;
                if (clip->GetInputCount() != 0 ||
                    (clip->GetAnimationClip() != nullptr && !clip->GetAnimationClip()->GetEvents().empty()))
                    return true;
            }
        }
    }
    return false;
}

void AnimatorControllerPlayable::CollectClipEvents(dynamic_array<AnimationClipEventRecord>& list, float weight)
{
    AnimationLayerMixerPlayable* mixer = GetLayerMixer();
    if (!IsValid() || mixer == nullptr)
        return;
    // Only a clip with events adds a record: without one anywhere in the tree there is nothing
    // to walk until some clip's events change or a clip playable takes a clip that has some.
    const uint32_t epoch = AnimationClip::GetEventEpoch();
    if (eventScanEpoch != epoch)
    {
        eventScanFound = TreeHasClipEvents();
        eventScanEpoch = epoch;
    }
    if (!eventScanFound)
        return;
    for (int32_t i = 0; i < mixer->GetInputCount(); ++i)
    {
        const AnimationLayerRecord* record = mixer->GetLayerRecord(i);
        AnimationStateMachineMixerPlayable* root =
            AsAnimationStateMachineMixerPlayable(mixer->GetInputPlayable(i));
        if (record == nullptr || record->weight == 0.0f || root == nullptr)
            continue;
        const float w = record->weight * weight;
        for (int32_t slot = 0; slot < 2; ++slot)
        {
            if (slot == 0 && root->poseInput == 0)
                continue;
            const float s = root->Playable::GetInputWeight(slot);
            AnimationMixerPlayable* stateMixer = root->GetRoleMixer(slot == 0 ? kStateRoleCurrent : kStateRoleNext);
            if (stateMixer == nullptr)
                continue;
            for (int32_t c = 0; c + 1 < stateMixer->GetInputCount(); ++c)
            {
                AnimationClipPlayable* clip = AsAnimationClipPlayable(stateMixer->GetInputPlayable(c));
                if (clip == nullptr)
                    continue;
                const float cw = stateMixer->Playable::GetInputWeight(c);
                if (w * s * cw != 0.0f || (clip->GetEventFlags() & 6) != 0)
                    clip->CollectClipEvents(list, w * s * cw);
            }
        }
    }
}

void AnimatorControllerPlayable::CollectControllerPlayables(dynamic_array<AnimatorControllerPlayable*>& list)
{
    list.push_back(this);
}

void AnimatorControllerPlayable::RegisterAssetUsers(ObjectUserList& users)
{
    if (controller != nullptr)
        users.Connect(controller->GetUsers());
    AnimationPlayable::RegisterAssetUsers(users);
}

void AnimatorControllerPlayable::Cleanup()
{
    TearDownTree();
    DestroyBehaviours();
    ReleaseConstant();
    ReleaseEvaluationMemory();
    AnimationPlayable::Cleanup();
}

// ---- behaviours --------------------------------------------------------------------------------

bool AnimatorControllerPlayable::InstantiateBehaviours()
{
    if (!IsValid() || !behaviourInstances.empty())
        return !behaviourInstances.empty();
    const dynamic_array<PPtr<Object>>* behaviours = controller->GetBehaviours();
    const BehaviourMessageHooks& hooks = GetBehaviourMessageHooks();
    for (size_t i = 0; behaviours != nullptr && i < behaviours->size(); ++i)
    {
        const int32_t id = (*behaviours)[i].GetInstanceID();
        const bool resolves = (*behaviours)[i].Dereference() != nullptr;
        // Shared behaviours (and any while no script layer can copy them) are used as they are.
        if (resolves && hooks.instantiate != nullptr && (hooks.isShared == nullptr || !hooks.isShared(id)))
            behaviourInstances.push_back(hooks.instantiate(id));
        else
            behaviourInstances.push_back(id);
    }
    return !behaviourInstances.empty();
}

void AnimatorControllerPlayable::DestroyBehaviours()
{
    const BehaviourMessageHooks& hooks = GetBehaviourMessageHooks();
    const dynamic_array<PPtr<Object>>* behaviours = controller != nullptr ? controller->GetBehaviours() : nullptr;
    for (size_t i = 0; i < behaviourInstances.size(); ++i)
    {
        const int32_t id = behaviourInstances[i];
        const bool original = behaviours != nullptr && i < behaviours->size() && (*behaviours)[i].GetInstanceID() == id;
        if (id != 0 && !original && hooks.destroy != nullptr && (hooks.isShared == nullptr || !hooks.isShared(id)))
            hooks.destroy(id);
    }
    behaviourInstances.clear();
}

void AnimatorControllerPlayable::SendStateMachineMessage(uint32_t fullPathID, uint32_t layerIndex, uint32_t message)
{
    SendBehaviourMessage(fullPathID, int32_t(layerIndex), message, false, nullptr, fullPathID);
}

bool AnimatorControllerPlayable::SendBehaviourMessage(uint32_t stateID, int32_t layerIndex, uint32_t message,
                                                      bool isStateMessage, const AnimatorStateInfo* info,
                                                      uint32_t pathHash)
{
    if (!IsValid() || controller == nullptr)
        return false;
    const StateMachineBehaviourVectorDescription* description =
        static_cast<const StateMachineBehaviourVectorDescription*>(controller->GetBehaviourRanges());
    if (description == nullptr)
        return false;
    StateKey key;
    key.m_StateID = stateID;
    key.m_LayerIndex = layerIndex;
    const StateRange range = FindStateMachineBehaviourRange(*description, key);
    const BehaviourMessageHooks& hooks = GetBehaviourMessageHooks();
    bool any = false;
    for (uint32_t k = 0; k < range.m_Count && IsValid(); ++k)
    {
        const uint32_t position = range.m_StartIndex + k;
        if (position >= description->m_StateMachineBehaviourIndices.size())
            break;
        const uint32_t index = description->m_StateMachineBehaviourIndices[position];
        if (index >= behaviourInstances.size() || behaviourInstances[index] == 0 ||
            PPtr<Object>(behaviourInstances[index]).Dereference() == nullptr)
            continue;
        const char* method = nullptr;
        for (uint32_t bit = 0; bit < 7; ++bit)
            if (message == (1u << bit))
                method = kBehaviourMethods[bit];
        if (method == nullptr)
        {
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, behaviourInstances[index],
                                "Unknow Message ID: %x", message);
            continue;
        }
        if (hooks.invoke != nullptr &&
            hooks.invoke(behaviourInstances[index], method, messageAnimator, info,
                         isStateMessage ? uint32_t(layerIndex) : pathHash, GetHandle(), isStateMessage))
            any = true;
    }
    return any;
}

// ---- parameters --------------------------------------------------------------------------------

int32_t AnimatorControllerPlayable::ParameterIndex(uint32_t id) const
{
    return IsValid() ? FindValueIndex(evaluation.constant->m_Values.Get(), id) : -1;
}

namespace
{
bool KindAccepts(uint32_t type, uint32_t wanted)
{
    return wanted == kBoolType ? (type == kBoolType || type == kTriggerType) : type == wanted;
}
} // namespace

namespace
{
// The value slot of a parameter kind in the parameter values.
float* Slots(ValueArray& values, float*) { return values.m_FloatValues.Get(); }
int32_t* Slots(ValueArray& values, int32_t*) { return values.m_IntValues.Get(); }
bool* Slots(ValueArray& values, bool*) { return values.m_BoolValues.Get(); }
uint32_t SlotCount(const ValueArray& values, float*) { return values.m_FloatCount; }
uint32_t SlotCount(const ValueArray& values, int32_t*) { return values.m_IntCount; }
uint32_t SlotCount(const ValueArray& values, bool*) { return values.m_BoolCount; }
uint32_t KindOf(float*) { return kFloatType; }
uint32_t KindOf(int32_t*) { return kIntType; }
uint32_t KindOf(bool*) { return kBoolType; }
} // namespace

// Getters and setters share the checks, in this order: not valid, unknown id, driven by a curve
// (setters only), another kind.
template <typename T>
int32_t AnimatorControllerPlayable::AccessParameter(uint32_t id, T& value, bool write) const
{
    if (!IsValid())
        return kParameterNotInitialized;
    const int32_t index = ParameterIndex(id);
    if (index < 0)
        return kParameterNotFound;
    if (write && size_t(index) < curveParameterIndex.size() && curveParameterIndex[size_t(index)] >= 0)
        return kParameterControlledByCurve;
    const ValueConstant& entry = evaluation.constant->m_Values->m_ValueArray[index];
    if (!KindAccepts(entry.m_Type, KindOf(static_cast<T*>(nullptr))))
        return kParameterWrongType;
    ValueArray& store = *evaluation.memory->m_Values;
    if (entry.m_Index >= SlotCount(store, static_cast<T*>(nullptr)))
        return kParameterNotFound;
    T& slot = Slots(store, static_cast<T*>(nullptr))[entry.m_Index];
    if (write)
        slot = value;
    else
        value = slot;
    return kParameterDone;
}

int32_t AnimatorControllerPlayable::GetFloat(uint32_t id, float& value) const
{
    value = 0.0f;
    const int32_t code = AccessParameter(id, value, false);
    if (code != kParameterDone)
        value = 0.0f;
    return code;
}

int32_t AnimatorControllerPlayable::SetFloat(uint32_t id, float value)
{
    // A value that is not finite (a script's division by zero) would reach state speeds and
    // times through the parameter: the parameter keeps its value, the call's checks still hold.
    if (!std::isfinite(value))
    {
        float kept = 0.0f;
        return AccessParameter(id, kept, false);
    }
    return AccessParameter(id, value, true);
}

int32_t AnimatorControllerPlayable::GetInteger(uint32_t id, int32_t& value) const
{
    value = 0;
    const int32_t code = AccessParameter(id, value, false);
    if (code != kParameterDone)
        value = 0;
    return code;
}

int32_t AnimatorControllerPlayable::SetInteger(uint32_t id, int32_t value)
{
    return AccessParameter(id, value, true);
}

int32_t AnimatorControllerPlayable::GetBool(uint32_t id, bool& value) const
{
    value = false;
    const int32_t code = AccessParameter(id, value, false);
    if (code != kParameterDone)
        value = false;
    return code;
}

int32_t AnimatorControllerPlayable::SetBool(uint32_t id, bool value)
{
    return AccessParameter(id, value, true);
}

int32_t AnimatorControllerPlayable::IsParameterControlledByCurve(uint32_t id) const
{
    if (!IsValid())
        return kParameterNotInitialized;
    const int32_t index = ParameterIndex(id);
    if (index < 0)
        return kParameterNotFound;
    if (size_t(index) < curveParameterIndex.size() && curveParameterIndex[size_t(index)] >= 0)
        return kParameterControlledByCurve;
    return kParameterDone;
}

void AnimatorControllerPlayable::ReportParameterError(int32_t code, const char* name) const
{
    const int32_t context = controller != nullptr ? controller->GetInstanceID() : 0;
    if ((code & kParameterWrongType) != 0)
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, context, "Parameter type '%s' does not match.",
                            name);
    if ((code & kParameterNotFound) != 0)
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, context, "Parameter '%s' does not exist.", name);
    if ((code & kParameterNotInitialized) != 0)
        WriteLogEntry("Animator has not been initialized.", 0, __FILE__, __LINE__, kLogModeWarning, context);
    if ((code & kParameterControlledByCurve) != 0)
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, context,
                            "Parameter '%s' is controlled by a curve.", name);
}

void AnimatorControllerPlayable::ReportParameterError(int32_t code, uint32_t id) const
{
    const core::string name = Format("Hash %d", int32_t(id));
    ReportParameterError(code, name.c_str());
}

dynamic_array<AnimatorControllerParameter> AnimatorControllerPlayable::GetParametersArray() const
{
    dynamic_array<AnimatorControllerParameter> list;
    if (!IsValid())
        return list;
    const ValueArrayConstant* parameters = evaluation.constant->m_Values.Get();
    const ValueArray* defaults = evaluation.constant->m_DefaultValues.Get();
    for (uint32_t i = 0; parameters != nullptr && i < parameters->m_Count; ++i)
    {
        const ValueConstant& entry = parameters->m_ValueArray[i];
        AnimatorControllerParameter parameter;
        const char* name = controller != nullptr ? controller->StringFromID(entry.m_ID) : nullptr;
        parameter.name = name != nullptr ? name : "";
        parameter.type = int32_t(entry.m_Type);
        if (defaults != nullptr)
        {
            if (entry.m_Type == kFloatType && entry.m_Index < defaults->m_FloatCount)
                parameter.defaultFloat = defaults->m_FloatValues[entry.m_Index];
            else if (entry.m_Type == kIntType && entry.m_Index < defaults->m_IntCount)
                parameter.defaultInt = defaults->m_IntValues[entry.m_Index];
            else if (entry.m_Type == kBoolType && entry.m_Index < defaults->m_BoolCount)
                parameter.defaultBool = defaults->m_BoolValues[entry.m_Index];
        }
        list.push_back(parameter);
    }
    return list;
}

// ---- layers and states -------------------------------------------------------------------------

int32_t AnimatorControllerPlayable::GetLayerCount() const
{
    return IsValid() ? int32_t(evaluation.constant->m_LayerCount) : 0;
}

bool AnimatorControllerPlayable::CheckLayerIndex(int32_t layer) const
{
    if (!IsValid())
        return false;
    if (layer >= 0 && layer < GetLayerCount())
        return true;
    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, controller != nullptr ? controller->GetInstanceID() : 0,
                        "Invalid Layer Index '%d'", layer);
    return false;
}

core::string AnimatorControllerPlayable::GetLayerName(int32_t layer) const
{
    if (!CheckLayerIndex(layer))
        return core::string();
    const char* name = controller->StringFromID(LayerAt(*evaluation.constant, uint32_t(layer))->m_Binding);
    return name != nullptr ? core::string(name) : core::string();
}

int32_t AnimatorControllerPlayable::GetLayerIndex(const char* name) const
{
    if (!IsValid() || name == nullptr)
        return -1;
    const uint32_t hash = CRC32End(CRC32Update(CRC32Begin(), name, std::strlen(name)));
    for (uint32_t i = 0; i < evaluation.constant->m_LayerCount; ++i)
        if (const LayerConstant* layer = LayerAt(*evaluation.constant, i))
            if (layer->m_Binding == hash)
                return int32_t(i);
    return -1;
}

float AnimatorControllerPlayable::GetLayerWeight(int32_t layer) const
{
    if (!CheckLayerIndex(layer))
        return layer == 0 ? 1.0f : 0.0f;
    return evaluation.memory->m_LayerWeights[layer];
}

void AnimatorControllerPlayable::SetLayerWeight(int32_t layer, float weight)
{
    // A weight that is not finite would spread through the layer blend and a synchronised
    // layer's timing: the layer keeps its weight.
    if (CheckLayerIndex(layer) && std::isfinite(weight))
        evaluation.memory->m_LayerWeights[layer] = weight;
}

bool AnimatorControllerPlayable::StateMachineOfLayer(int32_t layer, uint32_t& stateMachine) const
{
    const LayerConstant* record = LayerAt(*evaluation.constant, uint32_t(layer));
    if (record == nullptr || record->m_StateMachineIndex >= evaluation.constant->m_StateMachineCount)
        return false;
    stateMachine = record->m_StateMachineIndex;
    return MachineMemory(evaluation.memory, stateMachine) != nullptr;
}

bool AnimatorControllerPlayable::IsInTransition(int32_t layer) const
{
    uint32_t machine;
    if (!CheckLayerIndex(layer) || !StateMachineOfLayer(layer, machine))
        return false;
    return MachineMemory(evaluation.memory, machine)->m_InTransition;
}

bool AnimatorControllerPlayable::GetAnimatorStateInfo(int32_t layer, int32_t slot, AnimatorStateInfo& info) const
{
    uint32_t j;
    if (!CheckLayerIndex(layer) || slot < 0 || slot > 3 || !StateMachineOfLayer(layer, j))
        return false;
    const StateMachineMemory& memory = *MachineMemory(evaluation.memory, j);
    if (slot == 1 && !memory.m_InTransition)
        return false;
    const StateMachineConstant& machine = *MachineAt(*evaluation.constant, j);
    uint32_t index;
    float time, duration, speedModifier;
    switch (slot)
    {
        case 0:
            index = memory.m_CurrentStateIndex;
            time = memory.m_CurrentStatePreviousTime;
            duration = memory.m_CurrentStateDuration;
            speedModifier = memory.m_CurrentStateSpeedModifier;
            break;
        case 1:
            index = memory.m_NextStateIndex;
            time = memory.m_NextStatePreviousTime;
            duration = memory.m_NextStateDuration;
            speedModifier = memory.m_NextStateSpeedModifier;
            break;
        case 2:
            index = memory.m_ExitStateIndex;
            time = memory.m_ExitStatePreviousTime;
            duration = memory.m_ExitStateDuration;
            speedModifier = memory.m_ExitStateSpeedModifier;
            break;
        default:
            index = memory.m_InterruptedStateIndex;
            time = memory.m_InterruptedStatePreviousTime;
            duration = memory.m_InterruptedStateDuration;
            speedModifier = memory.m_InterruptedStateSpeedModifier;
            break;
    }
    if (index >= machine.m_StateConstantCount)
        return false;
    const StateConstant& state = *machine.m_StateConstantArray[index];
    info.nameID = state.m_NameID;
    info.pathID = state.m_PathID;
    info.fullPathID = state.m_FullPathID;
    info.normalizedTime = time;
    info.length = duration;
    info.speed = state.m_Speed;
    info.speedMultiplier = speedModifier;
    info.tagID = state.m_TagID;
    info.loop = state.m_Loop ? 1u : 0u;
    return true;
}

bool AnimatorControllerPlayable::GetAnimatorTransitionInfo(int32_t layer, AnimatorTransitionInfo& info) const
{
    uint32_t j;
    if (!CheckLayerIndex(layer) || !StateMachineOfLayer(layer, j))
        return false;
    const StateMachineMemory& memory = *MachineMemory(evaluation.memory, j);
    if (!memory.m_InTransition)
        return false;
    info = AnimatorTransitionInfo();
    const TransitionConstant* transition = GetCurrentTransition(*MachineAt(*evaluation.constant, j), memory);
    if (transition != nullptr)
    {
        info.fullPathID = transition->m_FullPathID;
        info.userID = transition->m_UserID;
        info.nameID = transition->m_ID;
    }
    info.hasFixedDuration = memory.m_FixedTransition;
    info.duration = memory.m_TransitionDuration;
    info.normalizedTime = memory.m_TransitionTime;
    info.anyState = transition == nullptr || memory.m_TransitionSourceStateIndex == -1;
    info.transitionType = int32_t(memory.m_TransitionType);
    return true;
}

namespace
{
AnimationMixerPlayable* ClipInfoMixer(const AnimatorControllerPlayable& playable, const ControllerConstant& constant,
                                      int32_t layer, bool current)
{
    const LayerConstant* record = LayerAt(constant, uint32_t(layer));
    if (record == nullptr)
        return nullptr;
    AnimationStateMachineMixerPlayable* root =
        playable.GetStateMachineMixer(record->m_StateMachineIndex, record->m_StateMachineMotionSetIndex);
    if (root == nullptr || (current && root->poseInput == 0))
        return nullptr;
    // A transition that completed this step leaves the current state in the next mixer until the
    // next step swaps them.
    const StateMachineMemory* memory = MachineMemory(playable.GetEvaluation().memory, record->m_StateMachineIndex);
    const bool inNext = !current || (memory != nullptr && memory->m_CleanAfterTransition);
    return root->GetRoleMixer(inNext ? kStateRoleNext : kStateRoleCurrent);
}
} // namespace

int32_t AnimatorControllerPlayable::GetAnimatorClipInfoCount(int32_t layer, bool current) const
{
    if (!CheckLayerIndex(layer))
        return 0;
    AnimationMixerPlayable* mixer = ClipInfoMixer(*this, *evaluation.constant, layer, current);
    if (mixer == nullptr || mixer->GetInputCount() <= 1)
        return 0;
    int32_t count = 0;
    for (int32_t i = 0; i + 1 < mixer->GetInputCount(); ++i)
        count += mixer->Playable::GetInputWeight(i) != 0.0f ? 1 : 0;
    return count;
}

void AnimatorControllerPlayable::GetAnimatorClipInfo(int32_t layer, bool current,
                                                     dynamic_array<AnimatorClipInfo>& list) const
{
    uint32_t j;
    if (!CheckLayerIndex(layer) || !StateMachineOfLayer(layer, j))
        return;
    if (current && MachineMemory(evaluation.memory, j)->m_InInterruptedTransition)
        return;
    const LayerConstant* record = LayerAt(*evaluation.constant, uint32_t(layer));
    AnimationStateMachineMixerPlayable* root =
        GetStateMachineMixer(record->m_StateMachineIndex, record->m_StateMachineMotionSetIndex);
    AnimationMixerPlayable* mixer = ClipInfoMixer(*this, *evaluation.constant, layer, current);
    if (root == nullptr || mixer == nullptr)
        return;
    const float g = root->Playable::GetInputWeight(0);
    const bool inNext = !current || MachineMemory(evaluation.memory, j)->m_CleanAfterTransition;
    const float stateWeight = inNext ? 1.0f - g : g;
    for (int32_t i = 0; i + 1 < mixer->GetInputCount(); ++i)
    {
        AnimationClipPlayable* clip = AsAnimationClipPlayable(mixer->GetInputPlayable(i));
        const float w = mixer->Playable::GetInputWeight(i);
        if (clip == nullptr || clip->GetAnimationClip() == nullptr || w == 0.0f)
            continue;
        list.push_back(AnimatorClipInfo{clip->GetAnimationClip()->GetInstanceID(), stateWeight * w});
    }
}

bool AnimatorControllerPlayable::HasState(int32_t layer, uint32_t hash) const
{
    uint32_t j;
    if (!IsValid() || layer < 0 || layer >= GetLayerCount() || !StateMachineOfLayer(layer, j))
        return false;
    const StateMachineConstant& machine = *MachineAt(*evaluation.constant, j);
    for (uint32_t s = 0; s < machine.m_StateConstantCount; ++s)
        if (const StateConstant* state = machine.m_StateConstantArray[s].Get())
            if (StateMatches(*state, hash))
                return true;
    return false;
}

core::string AnimatorControllerPlayable::ResolveHash(uint32_t hash) const
{
    const char* name = controller != nullptr ? controller->StringFromID(hash) : nullptr;
    return name != nullptr ? core::string(name) : core::string();
}

void AnimatorControllerPlayable::Request(uint32_t stateHash, int32_t layer, float startTime, float duration,
                                         bool fixedTime)
{
    if (!IsValid())
        return;
    const ControllerConstant& constant = *evaluation.constant;
    const int32_t context = controller != nullptr ? controller->GetInstanceID() : 0;
    if (layer == -1)
    {
        if (stateHash == 0)
            layer = 0;
        else
        {
            for (uint32_t i = 0; i < constant.m_LayerCount && layer == -1; ++i)
            {
                const LayerConstant* record = LayerAt(constant, i);
                if (record != nullptr && record->m_StateMachineMotionSetIndex == 0 && HasState(int32_t(i), stateHash))
                    layer = int32_t(i);
            }
            if (layer == -1)
                WriteLogEntry("Animator.GotoState: State could not be found", 0, __FILE__, __LINE__, kLogModeError,
                              context);
        }
    }
    if (!CheckLayerIndex(layer))
        return;
    const LayerConstant* record = LayerAt(constant, uint32_t(layer));
    if (record == nullptr || record->m_StateMachineIndex == kNoStateMachine)
        return;
    if (record->m_StateMachineIndex >= constant.m_StateMachineCount)
    {
        WriteLogEntry("Animator.GotoState: Cannot find statemachine", 0, __FILE__, __LINE__, kLogModeError, context);
        return;
    }
    if (record->m_StateMachineMotionSetIndex != 0)
    {
        WriteLogEntry("Calling Animator.GotoState on Synchronize layer", 0, __FILE__, __LINE__, kLogModeError,
                      context);
        return;
    }
    StateMachineMemory& memory = *MachineMemory(evaluation.memory, record->m_StateMachineIndex);
    // Past the keep-the-time marker, a time that is not finite starts the state at its start
    // and a duration that is not a number is no cross-fade.
    if (std::isnan(startTime) || startTime == std::numeric_limits<float>::infinity())
        startTime = 0.0f;
    if (std::isnan(duration))
        duration = 0.0f;
    if (startTime == -std::numeric_limits<float>::infinity())
    {
        const StateMachineConstant& machine = *MachineAt(constant, record->m_StateMachineIndex);
        const StateConstant* current = memory.m_CurrentStateIndex < machine.m_StateConstantCount
                                           ? machine.m_StateConstantArray[memory.m_CurrentStateIndex].Get()
                                           : nullptr;
        if (!memory.m_InTransition && current != nullptr && StateMatches(*current, stateHash))
            return;
        startTime = 0.0f;
    }
    memory.m_ActiveGotoState = true;
    StateMachineRequest& request = evaluation.input->layerEntries[layer];
    request.stateID = stateHash;
    request.offset = fixedTime ? 0.0f : startTime;
    request.time = fixedTime ? startTime : 0.0f;
    request.duration = duration;
    request.transitionTime = 0.0f;
    request.fixedDuration = fixedTime;
}

void AnimatorControllerPlayable::Play(uint32_t stateHash, int32_t layer, float normalizedTime)
{
    Request(stateHash, layer, normalizedTime, 0.0f, false);
}

void AnimatorControllerPlayable::PlayInFixedTime(uint32_t stateHash, int32_t layer, float fixedTime)
{
    Request(stateHash, layer, fixedTime, 0.0f, true);
}

void AnimatorControllerPlayable::CrossFade(uint32_t stateHash, float duration, int32_t layer, float normalizedTime)
{
    Request(stateHash, layer, normalizedTime, duration, false);
}

void AnimatorControllerPlayable::CrossFadeInFixedTime(uint32_t stateHash, float duration, int32_t layer,
                                                      float fixedTime)
{
    Request(stateHash, layer, fixedTime, duration, true);
}
