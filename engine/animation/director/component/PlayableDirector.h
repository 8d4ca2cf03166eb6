#pragma once
// The director component: plays a playable asset (a scriptable object whose managed class derives
// from PlayableAsset, such as a timeline) on its game object. It instantiates the asset's graph
// through the asset's managed entry points, keeps the root playable's time, wrap mode and duration
// in step with its own settings, binds the graph's outputs to scene objects through its generic
// bindings and resolves exposed references for the asset (the graph's resolver is the director's
// managed object).
#include <cstdint>
#include "engine/animation/director/PlayableHandle.h"
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/Behaviour.h"
#include "engine/object/BehaviourManager.h"
#include "engine/player/services/ObjectUserList.h"

class PlayableGraph;

struct DirectorGenericBinding
{
    PPtr<Object> key;   // an object of the asset (its track)
    PPtr<Object> value; // the bound scene object (0 for none)
    static const uint64_t kMinimumStreamSize = 8;
    static const char* GetTypeString() { return "DirectorGenericBinding"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(key, "key");
        transfer.Transfer(value, "value");
    }
};

// One exposed reference: a property-name id and the object it names.
struct ExposedReferenceEntry
{
    int32_t id;
    PPtr<Object> object;
};

// The exposed references kept sorted by id (binary search for look-ups).
struct ExposedReferenceTable
{
    dynamic_array<ExposedReferenceEntry> m_References{kMemAnimation};

    void Sort();
    // Insert or replace.
    void Set(int32_t id, int32_t instanceID);
    // Whether the id is stored; `instanceID` receives its object's id (0 when absent).
    bool Get(int32_t id, int32_t& instanceID) const;
    void Clear(int32_t id);
};

enum DirectorPlayState : int32_t
{
    kDirectorPaused = 0,
    kDirectorPlaying = 1,
};

class PlayableDirector : public Behaviour
{
public:
    explicit PlayableDirector(MemLabelId label);
    ~PlayableDirector() override;

    // ---- object operations, in slot order
    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    void CheckConsistency() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);
    void Deactivate(int mode) override;
    // The per-frame finish check (through the late behaviour manager).
    void LateUpdate() override;
    void AddToManager() override;
    void RemoveFromManager() override;
    double GetTime() const;
    // The queue the director takes in the late behaviour manager.
    int32_t GetManagerQueue() const { return 3; }

    // ---- graph
    void ClearGraph();
    void RebuildGraph();
    void RebindOutputs();
    // The asset's root playable in the graph for the owner (the null handle when none is made).
    static PlayableHandle CreateAssetPlayable(Object* asset, PlayableGraphHandle graph, GameObject* owner);
    // Whether the asset answered a duration (the answer starts as +infinity).
    static bool GetAssetDuration(Object* asset, double& duration);
    static bool IsPlayableAsset(Object* object);

    // ---- bindings and exposed references
    void SetGenericBinding(Object* key, Object* value);
    Object* GetGenericBinding(Object* key) const;
    bool HasGenericBinding(Object* key) const;
    void SetReferenceValue(int32_t id, Object* object);
    // Null and false for a missing id; null and true for a stored id whose object is gone.
    Object* GetReferenceValue(int32_t id, bool& found) const;
    void ClearReferenceValue(int32_t id);

    // ---- play control
    void Play();
    void Pause();
    void Resume();
    void Stop();
    void StopImmediately() { Stop(); }
    void Evaluate();
    void DeferredEvaluate();
    void SetTime(double time);
    void SetInitialTime(double time);
    double GetInitialTime() const { return m_InitialTime; }
    double GetDuration() const;
    // Values outside the enums are refused (logged; the mode stays).
    void SetWrapMode(int32_t mode);
    int32_t GetWrapMode() const { return m_WrapMode; }
    void SetUpdateMode(int32_t mode);
    int32_t GetUpdateMode() const { return m_DirectorUpdateMode; }
    void SetPlayableAsset(Object* asset);
    Object* GetPlayableAsset() const;
    int32_t GetPlayState() const;
    PlayableGraphHandle GetCurrentGraph() const;
    void FinishCheck();

    PlayableGraph* GetGraph() const;
    bool IsActiveAndEnabled() const;
    // What a reader leaves is bounded: an out-of-range play state, wrap or update mode reads as
    // the field's default, a non-finite initial time as 0.
    void BoundStoredFields();

    // ---- fields, in the component's order
    PPtr<Object> m_PlayableAsset;
    int32_t m_InitialState = kDirectorPlaying;
    int32_t m_WrapMode = 2;
    int32_t m_DirectorUpdateMode = 1;
    dynamic_array<DirectorGenericBinding> m_SceneBindings{kMemAnimation};
    double m_InitialTime = 0;
    double time = 0;
    int32_t playOnEnable = 1;
    PlayableGraphHandle graph{nullptr, 0};
    PlayableHandle rootPlayable{nullptr, 0};
    ExposedReferenceTable m_ExposedReferences;
    // The Animators it bound: their user lists link here, so that they learn of each other.
    ObjectUserList m_Tracker;
    BehaviourListNode m_LateNode;

private:
    DirectorGenericBinding* FindBinding(int32_t keyID);
    const DirectorGenericBinding* FindBinding(int32_t keyID) const;
    void RememberAndStop(bool clear);
};

void RegisterPlayableDirectorClass();
// The class's message handlers ("OnDidDeleteMotion" clears the graph).
void InitializePlayableDirectorClass();
