#pragma once
// The legacy Animation component (class 111): a list of legacy clips with one AnimationState
// each, played, cross-faded, blended, queued, stopped and sampled on the game object's
// hierarchy. Sampling binds every distinct curve of the states once (until something asks for
// a rebind), weighs the states per layer from the top down and writes transforms, fields, active
// flags and material properties. The module's two update lists call UpdateAnimation once per
// frame or per fixed step. Main thread only.
#include <climits>
#include <cstdint>
#include <utility>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/object/Behaviour.h"
#include "engine/object/Object.h"

class AnimationClip;
class AnimationState;
class Transform;

// One bound value of the component's curves.
struct LegacyBoundValue
{
    void* accessor = nullptr; // for material properties: the material index
    uint32_t kind = 0;        // LegacyBindingType, material kinds packed with property id and component
    void* customBinding = nullptr; // BoundProperty of a generic binding (written by its writer)
    Object* target = nullptr;
    int32_t targetID = 0;
    uint32_t activeMask = 0;
};

// The component's membership in one of the module's update lists.
struct AnimationUpdateLink
{
    AnimationUpdateLink* prev = nullptr;
    AnimationUpdateLink* next = nullptr;
    class Animation* owner = nullptr;
    bool IsLinked() const { return next != nullptr; }
    void Unlink();
    void InsertBefore(AnimationUpdateLink& position);
};

// Removal predicates of Animation::RemoveClip.
class ShouldRemoveFunctor
{
public:
    virtual ~ShouldRemoveFunctor() {}
    virtual bool ShouldRemoveClip(AnimationClip* clip) const = 0;
    virtual bool ShouldRemoveState(const AnimationState* state) const = 0;
};
class RemoveByName : public ShouldRemoveFunctor
{
public:
    explicit RemoveByName(const core::string& name) : m_Name(name) {}
    bool ShouldRemoveClip(AnimationClip* clip) const override;
    bool ShouldRemoveState(const AnimationState* state) const override;

private:
    core::string m_Name;
};
class RemoveByPtr : public ShouldRemoveFunctor
{
public:
    explicit RemoveByPtr(AnimationClip* clip) : m_Clip(clip) {}
    bool ShouldRemoveClip(AnimationClip* clip) const override { return clip == m_Clip; }
    bool ShouldRemoveState(const AnimationState* state) const override;

private:
    AnimationClip* m_Clip;
};

// What the component needs of renderers (culling and material instances); the renderer module's
// owner fills it. While an entry is empty no renderer is visible and no material is written.
struct LegacyRendererHooks
{
    int (*materialCount)(Object& renderer) = nullptr;
    // The renderer's own copy of the material at `index` (made on first use), or null.
    Object* (*materialInstance)(Object& renderer, int index) = nullptr;
    bool (*isVisibleInScene)(Object& renderer) = nullptr;
};
LegacyRendererHooks& GetLegacyRendererHooks();

class Animation : public Behaviour
{
public:
    enum PlayMode : int32_t
    {
        kStopSameLayer = 0,
        kPlayQueuedDeprecated = 1,
        kStopAll = 4,
    };
    enum QueueMode : int32_t
    {
        kCompleteOthers = 0,
        kPlayNow = 2,
    };
    enum CullingType : int32_t
    {
        kCullingAlwaysAnimate = 0,
        kCullingBasedOnRenderers = 1,
    };
    enum DirtyBits : uint32_t
    {
        kRebindDirty = 1,
        kLayersDirty = 2,
    };
    static const int kMaxActiveStates = 32;
    static const int32_t kWholeClipFirst = INT_MIN;
    static const int32_t kWholeClipLast = INT_MAX;

    struct QueuedPlay
    {
        int32_t playMode;
        float fadeLength;
        AnimationState* state;
    };
    typedef std::vector<AnimationState*> AnimationStates;

    explicit Animation(MemLabelId label);
    ~Animation() override;

    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    void Deactivate(int mode) override;
    void AddToManager() override;
    void RemoveFromManager() override;

    static void InitializeClass();
    static void CleanupClass();

    // ---- fields
    AnimationClip* GetClip() const;
    // By reference: the clip need not be loaded (a writer stores references to other files).
    void SetClip(PPtr<AnimationClip> clip) { m_Animation = clip; }
    int32_t GetClipInstanceID() const { return m_Animation.GetInstanceID(); }
    bool GetPlayAutomatically() const { return m_PlayAutomatically; }
    void SetPlayAutomatically(bool play) { m_PlayAutomatically = play; }
    bool GetAnimatePhysics() const { return m_AnimatePhysics; }
    void SetAnimatePhysics(bool animatePhysics);
    int32_t GetWrapMode() const { return m_WrapMode; }
    void SetWrapMode(int32_t mode);
    int32_t GetCullingType() const { return m_CullingType; }
    void SetCullingType(int32_t type);
    bool IsVisible() const { return m_Visible; }
    // The clip list; SetClips replaces it (the states are made again from it later).
    const std::vector<PPtr<AnimationClip>>& GetClips() const { return m_Animations; }
    void SetClips(const std::vector<PPtr<AnimationClip>>& clips);

    // ---- playback
    bool Play(const core::string& name, int32_t mode = kStopSameLayer);
    bool PlayDefaultAnimation(int32_t mode);
    void CrossFade(const core::string& name, float fadeLength, int32_t mode);
    void Blend(const core::string& name, float targetWeight, float fadeLength);
    AnimationState* CrossFadeQueued(const core::string& name, float fadeLength, int32_t queueMode, int32_t playMode);
    AnimationState* PlayQueued(const core::string& name, int32_t queueMode, int32_t playMode);
    // The same operations under their other names.
    void StopNamed(const core::string& name) { Stop(name); }
    bool PlayDefault(int32_t mode) { return PlayDefaultAnimation(mode); }
    AnimationState* QueueCrossFade(const core::string& name, float fadeLength, int32_t queueMode, int32_t playMode)
    {
        return CrossFadeQueued(name, fadeLength, queueMode, playMode);
    }
    void Stop();
    void Stop(const core::string& name);
    void Rewind();
    void Rewind(const core::string& name);
    void Sample();
    bool IsPlaying();
    bool IsPlaying(const core::string& name);
    AnimationState* GetState(const core::string& name);
    AnimationState* FindStateByClip(AnimationClip* clip);
    int GetStateCount();
    AnimationState* GetStateAtIndex(int index);
    void SyncLayer(int32_t layer);
    void AddClip(AnimationClip* clip, const core::string& newName, int32_t firstFrame = kWholeClipFirst,
                 int32_t lastFrame = kWholeClipLast, bool addLoopFrame = false);
    void RemoveClip(AnimationClip* clip);
    void RemoveClip(const core::string& name);
    int GetClipCount() const { return int(m_Animations.size()); }
    void UpdateAnimation(double now);
    void BuildAnimationStates();

    // ---- culling
    void RebuildCullingRenderers();
    void UpdateVisibility();
    void SetVisible(bool visible);
    const std::vector<Object*>& GetCullingRenderers() const { return m_Renderers; }

    // ---- sampling (AnimationSampling.cpp)
    void SampleInternal();
    void RebuildBindings();
    bool BuildActiveStateList();
    void BlendFast();
    void BlendSlow();
    void BlendAdditive();
    void SortStates();

    // ---- inspection
    const AnimationStates& GetStates() const { return m_AnimationStates; }
    const dynamic_array<LegacyBoundValue>& GetBindings() const { return m_Bindings; }
    const std::vector<Transform*>& GetAnimatedTransforms() const { return m_AnimatedTransforms; }
    int32_t GetAnimatedChannels() const { return m_AnimatedChannels; }
    int GetActiveStateCount() const { return m_ActiveStateCount; }
    uint32_t GetDirtyMask() const { return m_DirtyMask; }
    const std::vector<QueuedPlay>& GetQueue() const { return m_Queue; }
    const std::vector<int32_t>& GetSyncedLayers() const { return m_SyncedLayers; }
    const std::vector<int32_t>& GetOwnedClips() const { return m_OwnedClips; }
    AnimationUpdateLink& GetUpdateLink() { return m_UpdateLink; }
    bool IsInUpdateList() const { return m_UpdateLink.IsLinked(); }

    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

private:
    bool CheckLegacyClip(AnimationClip* clip);
    void CrossFadeState(AnimationState* state, int32_t mode, bool stopQueued, float fadeLength);
    AnimationState* QueueCrossFadeState(AnimationState* state, int32_t queueMode, int32_t playMode, float fadeLength);
    AnimationState* CreateQueuedClone(AnimationState* state);
    void ProcessQueue(bool& needSample);
    void SyncLayerTimes(int32_t layer);
    void RemoveClip(const ShouldRemoveFunctor& predicate);
    void ClearCullingRenderers();
    void ClearBindings();
    bool IsStateInList(const AnimationState* state) const;
    void ReportNotAttached(const AnimationState* state);
    void ReportNotFound(const core::string& name);
    int32_t StateWrapModeFor(AnimationClip* clip) const;
    static void OnRendererEvent(void* userData, void* sender, int eventCode);

    int32_t m_WrapMode;
    bool m_PlayAutomatically;
    bool m_AnimatePhysics;
    bool m_Visible;
    int32_t m_CullingType;
    std::vector<Transform*> m_AnimatedTransforms;
    int32_t m_AnimatedChannels;
    std::vector<Object*> m_Renderers;
    dynamic_array<LegacyBoundValue> m_Bindings;
    // The distinct targets of m_Bindings with their instance ids: what each sample checks first.
    std::vector<std::pair<Object*, int32_t>> m_BoundTargets;
    // The object registry's erase count when the targets were last found alive: while it stays,
    // no object was destroyed and the check is skipped.
    uint64_t m_CheckedEraseCount = ~uint64_t(0);
    AnimationStates m_AnimationStates;
    AnimationState* m_ActiveStates[kMaxActiveStates];
    int m_ActiveStateCount;
    uint32_t m_DirtyMask;
    AnimationUpdateLink m_UpdateLink;
    std::vector<int32_t> m_SyncedLayers;
    PPtr<AnimationClip> m_Animation;
    std::vector<PPtr<AnimationClip>> m_Animations;
    std::vector<int32_t> m_OwnedClips;
    std::vector<QueuedPlay> m_Queue;
};

// Registers the component's class implementation (factory, class start-up and clean-up) before
// the classes are numbered.
void RegisterLegacyAnimationClasses();

// The per-value layer weighting of both blend paths: states in sorted order, `qualifies[k]`
// whether state k takes part; weights out (they add up to 1, or are all 0).
void ComputeLayerWeights(AnimationState* const* states, int count, const bool* qualifies, float* weights);
// Frees the generic bindings' property records of the values (the values stay).
void FreeLegacyCustomBindings(dynamic_array<LegacyBoundValue>& values);
// Writes one float result of a bound value; false when nothing could be written.
bool WriteBoundFloat(const LegacyBoundValue& value, float f);
