#pragma once
// Builders of controller constants for tests, and recording doubles of the playables and the
// behaviour dispatcher that the state machine evaluation drives.
#include <memory>
#include <tuple>
#include <vector>
#include "engine/animation/kinemo/ControllerConstant.h"
#include "engine/animation/kinemo/StateMachine.h"
#include "tests/engine/animation/kinemo/KinemoTestSupport.h"

namespace ctrltest
{

struct Param
{
    uint32_t id;
    uint32_t type;
};

// A value description with slots numbered per kind in the given order.
kinemo::ValueArrayConstant* MakeValues(const std::vector<Param>& params, kinemo::memory::Allocator& allocator);
kinemo::ConditionConstant* MakeCondition(uint32_t mode, uint32_t id, float threshold,
                                         kinemo::memory::Allocator& allocator);
kinemo::TransitionConstant* MakeTransition(uint32_t destination, const std::vector<kinemo::ConditionConstant*>& conditions,
                                           kinemo::memory::Allocator& allocator);
kinemo::SelectorTransitionConstant* MakeSelectorTransition(uint32_t destination,
                                                           const std::vector<kinemo::ConditionConstant*>& conditions,
                                                           kinemo::memory::Allocator& allocator);
kinemo::SelectorStateConstant* MakeSelector(bool entry, uint32_t fullPathID,
                                            const std::vector<kinemo::SelectorTransitionConstant*>& choices,
                                            kinemo::memory::Allocator& allocator);
// One state; per motion set a tree or null; speed 1, writes defaults, IK on feet.
kinemo::StateConstant* MakeState(uint32_t nameID, const std::vector<kinemo::TransitionConstant*>& transitions,
                                 const std::vector<kinemo::BlendTreeConstant*>& trees,
                                 kinemo::memory::Allocator& allocator);
kinemo::BlendTreeNodeConstant* MakeLeaf(uint32_t clip, kinemo::memory::Allocator& allocator);
kinemo::BlendTreeNodeConstant* MakeInner(uint32_t type, uint32_t parameterX, uint32_t parameterY,
                                         const std::vector<uint32_t>& children, kinemo::memory::Allocator& allocator);
kinemo::BlendTreeConstant* MakeTree(const std::vector<kinemo::BlendTreeNodeConstant*>& nodes,
                                    kinemo::memory::Allocator& allocator);
// Defaults come from the description (zeroed values of each kind).
kinemo::ControllerConstant* MakeController(const std::vector<kinemo::LayerConstant*>& layers,
                                           const std::vector<kinemo::StateMachineConstant*>& stateMachines,
                                           kinemo::ValueArrayConstant* values, kinemo::memory::Allocator& allocator);
// One layer of weight 1 over one state machine of the given states (one motion set), with
// any-state transitions and selectors; null when the result fails validation.
kinemo::ControllerConstant* MakeOneLayerController(const std::vector<kinemo::StateConstant*>& states,
                                                   uint32_t defaultState, kinemo::ValueArrayConstant* values,
                                                   kinemo::memory::Allocator& allocator,
                                                   const std::vector<kinemo::TransitionConstant*>& any = {},
                                                   const std::vector<kinemo::SelectorStateConstant*>& selectors = {});
// A state playing one clip through a single-leaf tree.
kinemo::StateConstant* MakeLeafState(uint32_t nameID, uint32_t clip,
                                     const std::vector<kinemo::TransitionConstant*>& transitions,
                                     kinemo::memory::Allocator& allocator);

// Two layers sharing one state machine (motion sets 0 and 1) and an empty layer; states with
// 1D, planar, direct and single-leaf trees; any-state, selector and conditional transitions;
// parameters of every kind; a skeleton mask on the first layer.
kinemo::ControllerConstant* MakeSampleController(kinemo::memory::Allocator& allocator);

// Parameter ids of the sample.
const uint32_t kSpeedParam = 0x1001;
const uint32_t kBlendParam = 0x1002;
const uint32_t kCountParam = 0x1003;
const uint32_t kFlagParam = 0x1004;
const uint32_t kJumpTrigger = 0x1005;
const uint32_t kOtherTrigger = 0x1006;

class RecordingClip : public kinemo::StateClipPlayable
{
public:
    explicit RecordingClip(uint32_t clipIndex) : clip(clipIndex) {}
    kinemo::StateClipFields& GetFields() override { return fields; }
    void SetTime(double seconds) override { time = seconds; }
    void SetMessage(uint32_t message, float weight) override
    {
        fields.message = message;
        messages.emplace_back(message, weight);
    }
    float GetLength() const override { return length; }

    uint32_t clip;
    kinemo::StateClipFields fields;
    double time = 0.0;
    float length = 1.0f;
    std::vector<std::pair<uint32_t, float>> messages;
};

class RecordingMixer : public kinemo::StateMixerPlayable
{
public:
    explicit RecordingMixer(uint32_t inputs = 4) : weights(inputs, 0.0f), clips(inputs) {}
    uint32_t GetInputCount() const override { return uint32_t(weights.size()); }
    void SetInputWeight(uint32_t input, float weight) override { weights.at(input) = weight; }
    float GetInputWeight(uint32_t input) const override { return weights.at(input); }
    kinemo::StateClipPlayable* GetClip(uint32_t input) override { return clips.at(input).get(); }
    void ConnectClip(uint32_t input, uint32_t clipIndex) override;
    RecordingClip* Clip(uint32_t input) { return clips.at(input).get(); }

    std::vector<float> weights;
    std::vector<std::unique_ptr<RecordingClip>> clips;
    int connects = 0;
};

class RecordingRoot : public kinemo::StateMachineRootPlayable
{
public:
    void SetInputWeight(uint32_t input, float weight) override { weights[input] = weight; }
    kinemo::StateMixerPlayable* GetStateMixer(kinemo::StateRole role) override { return &mixers[role]; }
    void ResetRootPlayable() override;
    void FreezeInterruptedBlend(bool ikOnFeet) override { freezes.push_back(ikOnFeet); }
    void MarkNextForReset() override { ++nextResets; }

    float weights[3] = {0.0f, 0.0f, 0.0f};
    RecordingMixer mixers[2];
    int resets = 0;
    std::vector<bool> freezes;
    int nextResets = 0;
};

class RecordingDispatcher : public kinemo::StateMachineBehaviourDispatcher
{
public:
    bool ShouldContinue() override { return keepGoing; }
    void SendStateMachineMessage(uint32_t fullPathID, uint32_t layerIndex, uint32_t message) override
    {
        sent.emplace_back(fullPathID, layerIndex, message);
    }
    bool HasBehaviours() const override { return behaviours; }
    bool IsGraphPaused() const override { return paused; }

    bool keepGoing = true;
    bool behaviours = true;
    bool paused = false;
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> sent;
};

// Everything one state machine evaluation needs, over a controller whose state machine 0 it
// runs with motion set count roots.
struct StateMachineRig
{
    StateMachineRig(kinemo::ControllerConstant& controller, uint32_t stateMachine = 0);
    ~StateMachineRig();
    void Step(float deltaTime, uint32_t entryMode = 0);
    kinemo::ValueArray& Values() { return *values; }
    void SetFloat(uint32_t id, float value);
    void SetInt(uint32_t id, int32_t value);
    void SetBool(uint32_t id, bool value);
    bool GetBool(uint32_t id) const;
    int32_t Slot(uint32_t id) const;

    kinemotest::CountingAllocator allocator;
    kinemo::ControllerConstant& controller;
    const kinemo::StateMachineConstant& constant;
    kinemo::ValueArray* values = nullptr;
    kinemo::StateMachineMemory* memory = nullptr;
    kinemo::StateMachineWorkspace* workspace = nullptr;
    kinemo::StateMachineOutput* output = nullptr;
    std::vector<uint8_t> triggerFlags;
    std::vector<float> motionSetWeights;
    std::vector<std::unique_ptr<RecordingRoot>> roots;
    std::vector<kinemo::StateMachineRootPlayable*> rootPointers;
    kinemo::StateMachineRequest request;
    RecordingDispatcher dispatcher;
    kinemo::StateMachineInput input;
};

} // namespace ctrltest
