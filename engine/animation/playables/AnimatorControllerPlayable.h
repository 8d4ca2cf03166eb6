#pragma once
// Runs an animator controller inside a playable graph: binds the controller's compiled constant,
// builds the internal tree (layer mixer, a state-machine mixer per state machine and motion set,
// state mixers with one clip playable per leaf plus a pose input), steps the state machines in
// prepare-frame and applies the layer weights. The parameter, layer, state and request operations
// for scripts are the second half of the class.
#include <cstdint>
#include "engine/animation/kinemo/StateMachinePlayables.h"
#include "engine/animation/playables/AnimationPlayables.h"
#include "engine/core/containers/String.h"

class RuntimeAnimatorController;
namespace kinemo
{
struct ControllerConstant;
struct ControllerStepInput;
struct ControllerMemory;
struct ControllerScratch;
struct StateMachineRequest;
} // namespace kinemo

// Result bits of the parameter operations.
enum AnimatorParameterResult : int32_t
{
    kParameterDone = 1,
    kParameterWrongType = 2,
    kParameterNotFound = 4,
    kParameterNotInitialized = 8,
    kParameterControlledByCurve = 16,
};

struct AnimatorStateInfo
{
    uint32_t nameID = 0;
    uint32_t pathID = 0;
    uint32_t fullPathID = 0;
    float normalizedTime = 0.0f;
    float length = 0.0f;
    float speed = 0.0f;
    float speedMultiplier = 0.0f;
    uint32_t tagID = 0;
    uint32_t loop = 0;
};
static_assert(sizeof(AnimatorStateInfo) == 36, "nine words");

struct AnimatorTransitionInfo
{
    uint32_t fullPathID = 0;
    uint32_t userID = 0;
    uint32_t nameID = 0;
    bool hasFixedDuration = false;
    float duration = 0.0f;
    float normalizedTime = 0.0f;
    bool anyState = false;
    int32_t transitionType = 0;
};

struct AnimatorClipInfo
{
    int32_t clipInstanceID = 0;
    float weight = 0.0f;
};

struct AnimatorControllerParameter
{
    core::string name;
    int32_t type = 0;
    float defaultFloat = 0.0f;
    int32_t defaultInt = 0;
    bool defaultBool = false;
};

// How behaviour messages reach scripts: filled by the scripting layer (null: no behaviour runs).
// Answers whether the invocation completed without an exception.
struct BehaviourMessageHooks
{
    bool (*invoke)(int32_t behaviourInstanceID, const char* method, Object* animator, const AnimatorStateInfo* info,
                   uint32_t layerOrPathHash, PlayableHandle handle, bool stateMessage) = nullptr;
    // Whether the behaviour's class carries the shared-between-animators attribute.
    bool (*isShared)(int32_t behaviourInstanceID) = nullptr;
    // A copy of the behaviour ("(Clone)" appended, hide flags 61); 0 when it cannot be made.
    int32_t (*instantiate)(int32_t behaviourInstanceID) = nullptr;
    void (*destroy)(int32_t behaviourInstanceID) = nullptr;
    // Whether the behaviour's script class is `klass` or derives from it.
    bool (*isOfClass)(int32_t behaviourInstanceID, ScriptingClassPtr klass) = nullptr;
};
BehaviourMessageHooks& GetBehaviourMessageHooks();

class AnimatorControllerPlayable : public AnimationPlayable, public kinemo::StateMachineBehaviourDispatcher
{
public:
    struct Memory
    {
        virtual ~Memory() = default;
        const kinemo::ControllerConstant* constant = nullptr;
        kinemo::ControllerStepInput* input = nullptr;
        kinemo::ControllerMemory* memory = nullptr;
        kinemo::ControllerScratch* workspace = nullptr;
        int32_t phase = 0; // 0 not started, 1 first frame, 2 running
        bool steppedByAnimator = false;
    };

    AnimatorControllerPlayable();
    ~AnimatorControllerPlayable() override;

    bool CanRunOnWorkerThread() override { return multiThreaded; }
    void PrepareFrame(const EvaluationFrame& frame) override;
    void Cleanup() override;
    ScriptingClassPtr GetScriptingClass() override;
    bool IsOfType(ScriptingClassPtr klass) override;
    void EvaluateMotion(const AnimationBindingContext& context, AnimationEvalInput& input,
                        AnimationNodeOutput& output) override;
    void EvaluatePose(const AnimationBindingContext& context, AnimationEvalInput& input,
                      AnimationNodeOutput& output) override;
    // What the motion step does before its walk: parameters a clip curve drives, at their
    // current values, become the defaults both passes blend from.
    void CopyCurveParametersToDefaults();
    void CollectClips(dynamic_array<Object*>& list) override;
    void SnapshotPoses(const AnimationBindingContext& context, AnimationNodeOutput& output) override;
    void CollectClipEvents(dynamic_array<AnimationClipEventRecord>& list, float weight) override;
    void CollectControllerPlayables(dynamic_array<AnimatorControllerPlayable*>& list) override;
    void RegisterAssetUsers(ObjectUserList& users) override;
    void AllocateEvaluationMemory(const AnimationBindingContext& context) override;
    void ReleaseEvaluationMemory() override;
    Object* GetAsset() override;

    // The dispatcher the state machine evaluation talks to.
    bool ShouldContinue() override { return IsValid(); }
    void SendStateMachineMessage(uint32_t fullPathID, uint32_t layerIndex, uint32_t message) override;
    bool HasBehaviours() const override { return !behaviourInstances.empty(); }
    bool IsGraphPaused() const override;

    void SetController(RuntimeAnimatorController* controller);
    RuntimeAnimatorController* GetController() const { return controller; }
    void SetControllerReference(RuntimeAnimatorController* controller);
    bool IsValid() const { return evaluation.constant != nullptr; }
    // One step of every state machine (what prepare-frame does, and the Animator with its delta).
    void StepStateMachines(float deltaTime);
    void ApplyLayerWeights();
    void ApplyTransitionEvents();
    void MarkFirstFrameDone();
    bool InstantiateBehaviours();
    void DestroyBehaviours();
    const dynamic_array<int32_t>& GetBehaviourInstances() const { return behaviourInstances; }
    // Message 1 enter, 2 exit, 4 update, 8 move, 16 IK, 32 / 64 state machine enter / exit.
    bool SendBehaviourMessage(uint32_t stateID, int32_t layerIndex, uint32_t message, bool isStateMessage,
                              const AnimatorStateInfo* info, uint32_t pathHash);
    // The behaviour instances whose script class is `klass` or derives from it.
    dynamic_array<int32_t> GetBehaviours(ScriptingClassPtr klass) const;
    // Gives the clip playables of every current and next state the controller's clips again (after
    // an override controller changed its clips).
    void ProcessBindings();
    // The controller memory as one block (the Animator's recording works on such blocks).
    void CompactMemory();
    // Copies a saved controller memory into the compact block; the Animator steps it from now on.
    void RestoreMemory(const kinemo::ControllerMemory& saved);
    bool IsMemoryCompact() const { return compactSize != 0; }
    // The controller's clip `index` (its animation set's clip list).
    AnimationClip* GetControllerClip(uint32_t index) const;

    // ---- parameters -----------------------------------------------------------------------------
    int32_t GetFloat(uint32_t id, float& value) const;
    int32_t SetFloat(uint32_t id, float value);
    int32_t GetInteger(uint32_t id, int32_t& value) const;
    int32_t SetInteger(uint32_t id, int32_t value);
    int32_t GetBool(uint32_t id, bool& value) const;
    int32_t SetBool(uint32_t id, bool value);
    int32_t SetTrigger(uint32_t id) { return SetBool(id, true); }
    int32_t ResetTrigger(uint32_t id) { return SetBool(id, false); }
    int32_t IsParameterControlledByCurve(uint32_t id) const;
    void ReportParameterError(int32_t code, const char* name) const;
    void ReportParameterError(int32_t code, uint32_t id) const;
    dynamic_array<AnimatorControllerParameter> GetParametersArray() const;

    // ---- layers and states ------------------------------------------------------------------------
    int32_t GetLayerCount() const;
    bool CheckLayerIndex(int32_t layer) const;
    core::string GetLayerName(int32_t layer) const;
    int32_t GetLayerIndex(const char* name) const;
    float GetLayerWeight(int32_t layer) const;
    void SetLayerWeight(int32_t layer, float weight);
    bool IsInTransition(int32_t layer) const;
    bool GetAnimatorStateInfo(int32_t layer, int32_t slot, AnimatorStateInfo& info) const;
    bool GetAnimatorTransitionInfo(int32_t layer, AnimatorTransitionInfo& info) const;
    int32_t GetAnimatorClipInfoCount(int32_t layer, bool current) const;
    void GetAnimatorClipInfo(int32_t layer, bool current, dynamic_array<AnimatorClipInfo>& list) const;
    bool HasState(int32_t layer, uint32_t hash) const;
    core::string ResolveHash(uint32_t hash) const;
    void Play(uint32_t stateHash, int32_t layer, float normalizedTime);
    void PlayInFixedTime(uint32_t stateHash, int32_t layer, float fixedTime);
    void CrossFade(uint32_t stateHash, float duration, int32_t layer, float normalizedTime);
    void CrossFadeInFixedTime(uint32_t stateHash, float duration, int32_t layer, float fixedTime);

    AnimationLayerMixerPlayable* GetLayerMixer() const;
    AnimationStateMachineMixerPlayable* GetStateMachineMixer(uint32_t stateMachine, uint32_t motionSet) const;
    const Memory& GetEvaluation() const { return evaluation; }
    // While set, prepare-frame leaves the state machines alone: the Animator steps them (playback).
    void SetSteppedByAnimator(bool value) { evaluation.steppedByAnimator = value; }
    const dynamic_array<int32_t>& GetCurveParameterIndex() const { return curveParameterIndex; }

    bool multiThreaded = true;
    // Set by the Animator while it plays a recording backwards (negative speed while recording).
    bool playingBackwards = false;

private:
    void BindConstant();
    void ReleaseConstant();
    void RebuildTree();
    void TearDownTree();
    void InitializeStateMachines();
    float MotionSetWeight(uint32_t stateMachine, uint32_t motionSet) const;
    void FillMotionSetWeights(uint32_t stateMachine, float* weights) const;
    int32_t ParameterIndex(uint32_t id) const;
    template <typename T>
    int32_t AccessParameter(uint32_t id, T& value, bool write) const;
    bool StateMachineOfLayer(int32_t layer, uint32_t& stateMachine) const;
    void Request(uint32_t stateHash, int32_t layer, float startTime, float duration, bool fixedTime);
    template <typename T>
    T* AddInternal(T* playable);
    // Whether a clip playable of the tree has a clip with events (or inputs of its own).
    bool TreeHasClipEvents() const;

    RuntimeAnimatorController* controller = nullptr;
    Memory evaluation;
    size_t compactSize = 0;
    dynamic_array<int32_t> behaviourInstances;
    dynamic_array<int32_t> curveParameterIndex;
    kinemo::ValueArray* parameterDefaults = nullptr;
    Object* messageAnimator = nullptr;
    PlayableHandle layerMixer = PlayableHandle::Null();
    // Per state machine, per motion set.
    dynamic_array<dynamic_array<kinemo::StateMachineRootPlayable*>> stateMachineMixers;
    dynamic_array<kinemo::StateMachineRootPlayable**> rootPointers;
    // The clip event epoch at which TreeHasClipEvents last answered (0: ask again), and its answer.
    uint32_t eventScanEpoch = 0;
    bool eventScanFound = true;
};
