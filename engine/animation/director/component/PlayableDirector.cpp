#include "engine/animation/director/component/PlayableDirector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include "engine/animation/animator/Animator.h"
#include "engine/animation/director/DirectorManager.h"
#include "engine/animation/director/Playable.h"
#include "engine/animation/director/PlayableGraph.h"
#include "engine/animation/director/PlayableOutput.h"
#include "engine/animation/playables/AnimationPlayable.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/playables/AudioPlayable.h"
#include "engine/core/log/Log.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/object/TypeRegistry.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"

namespace playabledirector_detail
{
Object* ProduceDirector(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) PlayableDirector(label);
}

void OnDidDeleteMotion(void* receiver, int, MessageData&)
{
    static_cast<PlayableDirector*>(receiver)->ClearGraph();
}

const PlayableGraphHandle kNullGraph{nullptr, 69};

Object* ExistingObject(int32_t instanceID)
{
    return instanceID != 0 ? PPtr<Object>(instanceID).Dereference() : nullptr;
}

Playable* RootOf(const PlayableHandle& handle)
{
    return HandleTarget<Playable>(handle);
}

// The Animator a bound object stands for: itself, or the Animator component of a game object.
Animator* AnimatorOf(Object* bound)
{
    if (bound == nullptr)
        return nullptr;
    if (bound->Is<Animator>())
        return static_cast<Animator*>(bound);
    if (bound->Is<GameObject>())
        return static_cast<GameObject*>(bound)->QueryComponent<Animator>();
    return nullptr;
}
} // namespace playabledirector_detail

// ---- exposed references ------------------------------------------------------------------------

void ExposedReferenceTable::Sort()
{
    std::sort(m_References.begin(), m_References.end(),
              [](const ExposedReferenceEntry& a, const ExposedReferenceEntry& b) {
                  return a.id != b.id ? a.id < b.id : a.object.GetInstanceID() < b.object.GetInstanceID();
              });
}

namespace playabledirector_detail
{
ExposedReferenceEntry* LowerBound(dynamic_array<ExposedReferenceEntry>& list, int32_t id)
{
    return std::lower_bound(list.begin(), list.end(), id,
                            [](const ExposedReferenceEntry& e, int32_t key) { return e.id < key; });
}
} // namespace playabledirector_detail

void ExposedReferenceTable::Set(int32_t id, int32_t instanceID)
{
    ExposedReferenceEntry* at = playabledirector_detail::LowerBound(m_References, id);
    if (at != m_References.end() && at->id == id)
    {
        at->object = PPtr<Object>(instanceID);
        return;
    }
    const size_t index = size_t(at - m_References.begin());
    m_References.insert(m_References.begin() + index, ExposedReferenceEntry{id, PPtr<Object>(instanceID)});
}

bool ExposedReferenceTable::Get(int32_t id, int32_t& instanceID) const
{
    instanceID = 0;
    ExposedReferenceEntry* at =
        playabledirector_detail::LowerBound(const_cast<dynamic_array<ExposedReferenceEntry>&>(m_References), id);
    if (at == m_References.end() || at->id != id)
        return false;
    instanceID = at->object.GetInstanceID();
    return true;
}

void ExposedReferenceTable::Clear(int32_t id)
{
    ExposedReferenceEntry* at = playabledirector_detail::LowerBound(m_References, id);
    if (at != m_References.end() && at->id == id)
        m_References.erase(at);
}

// ---- class -------------------------------------------------------------------------------------

PlayableDirector::PlayableDirector(MemLabelId label)
    : Behaviour(label), m_Tracker(this, kMemAnimation), m_LateNode(this)
{
}

PlayableDirector::~PlayableDirector() = default;

const Type* PlayableDirector::GetTypeRecord() const
{
    return &TypeStorage::PlayableDirector;
}
const Type* PlayableDirector::GetTypeStatic()
{
    return &TypeStorage::PlayableDirector;
}

void RegisterPlayableDirectorClass()
{
    ClassImplementation implementation;
    implementation.factory = playabledirector_detail::ProduceDirector;
    implementation.size = int32_t(sizeof(PlayableDirector));
    SetClassImplementation(TypeStorage::PlayableDirector, implementation);
}

void InitializePlayableDirectorClass()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    GetMessageHandler().RegisterMessageCallback(TypeOf<PlayableDirector>(), Messages::kOnDidDeleteMotion,
                                                &playabledirector_detail::OnDidDeleteMotion, nullptr);
}

void PlayableDirector::CleanupBeforeDestroy()
{
    m_Tracker.Clear();
    ClearGraph();
}

void PlayableDirector::CheckConsistency()
{
    Behaviour::CheckConsistency();
    if (m_PlayableAsset.GetInstanceID() != 0 && !IsPlayableAsset(m_PlayableAsset.Dereference()))
        m_PlayableAsset = PPtr<Object>();
}

bool PlayableDirector::IsPlayableAsset(Object* object)
{
    ManagedBehaviour* behaviour = dynamic_cast<ManagedBehaviour*>(object);
    if (behaviour == nullptr)
        return false;
    const CoreScriptingClasses* cache = GetCoreScriptingClassesPtr();
    ScriptingClassPtr assetClass = cache != nullptr ? cache->PlayableAsset : nullptr;
    ScriptingClassPtr klass = behaviour->GetClass();
    return assetClass != nullptr && klass != nullptr &&
           (klass == assetClass || ScriptingClassIsSubclassOf(klass, assetClass));
}

PlayableGraph* PlayableDirector::GetGraph() const
{
    return HandleTarget<PlayableGraph>(graph);
}

bool PlayableDirector::IsActiveAndEnabled() const
{
    return GetEnabled() && GetGameObjectPtr() != nullptr && IsActive();
}

// ---- graph -------------------------------------------------------------------------------------

void PlayableDirector::ClearGraph()
{
    if (!IsPlayableGraphHandleValid(graph))
        return;
    if (PlayableGraph* g = GetGraph())
    {
        for (int32_t i = 0, n = g->GetOutputCount(); i < n; ++i)
        {
            PlayableOutput* output = g->GetOutput(i);
            if (output == nullptr)
                continue;
            if (output->GetOutputType() == kPlayableOutputAnimation)
                static_cast<AnimationPlayableOutput*>(output)->SetTarget(nullptr);
            else if (output->GetOutputType() == kPlayableOutputAudio)
                static_cast<AudioPlayableOutput*>(output)->SetTarget(nullptr);
        }
    }
    PlayableGraph::Destroy(graph);
    rootPlayable = PlayableHandle::Null();
    graph = playabledirector_detail::kNullGraph;
}

PlayableHandle PlayableDirector::CreateAssetPlayable(Object* asset, PlayableGraphHandle graphHandle, GameObject* owner)
{
    if (!IsPlayableGraphHandleValid(graphHandle) || !IsPlayableAsset(asset))
        return PlayableHandle::Null();
    ScriptingMethodPtr method = GetCoreScriptingClasses().PlayableAsset_Internal_CreatePlayable;
    if (method == nullptr)
    {
        ErrorString("Could not find Create Playable method");
        return PlayableHandle::Null();
    }
    ScriptingObjectPtr instance = static_cast<ManagedBehaviour*>(asset)->GetInstance();
    if (instance == nullptr)
        return PlayableHandle::Null();
    ScriptingInvocation invocation(method);
    invocation.AddObject(instance);
    invocation.AddStruct(&graphHandle);
    invocation.AddObject(owner != nullptr ? GetScriptingWrapperForObject(owner) : nullptr);
    invocation.objectInstanceIDContextForException = asset->GetInstanceID();
    ScriptingExceptionPtr exception = nullptr;
    ScriptingObjectPtr result = invocation.Invoke(&exception, false);
    if (exception != nullptr || result == nullptr)
        return PlayableHandle::Null();
    const PlayableHandle handle = *static_cast<const PlayableHandle*>(ScriptingObjectUnbox(result));
    return IsPlayableHandleValid(handle) ? handle : PlayableHandle::Null();
}

bool PlayableDirector::GetAssetDuration(Object* asset, double& duration)
{
    duration = std::numeric_limits<double>::infinity();
    if (!IsPlayableAsset(asset))
        return false;
    ScriptingMethodPtr method = GetCoreScriptingClasses().PlayableAsset_Internal_GetPlayableAssetDuration;
    if (method == nullptr)
    {
        ErrorString("Could not find GetPlayableAssetDuration method");
        return false;
    }
    ScriptingObjectPtr instance = static_cast<ManagedBehaviour*>(asset)->GetInstance();
    if (instance == nullptr)
        return false;
    ScriptingInvocation invocation(method);
    invocation.AddObject(instance);
    invocation.objectInstanceIDContextForException = asset->GetInstanceID();
    ScriptingExceptionPtr exception = nullptr;
    ScriptingObjectPtr result = invocation.Invoke(&exception, false);
    if (exception == nullptr && result != nullptr)
        duration = *static_cast<const double*>(ScriptingObjectUnbox(result));
    // A NaN answer counts as none (endless): as the root's duration it would keep wrap None from
    // ever ending and Hold from holding.
    if (std::isnan(duration))
        duration = std::numeric_limits<double>::infinity();
    return true;
}

void PlayableDirector::RebuildGraph()
{
    Object* asset = m_PlayableAsset.Dereference();
    if (asset == nullptr)
        return;
    ClearGraph();
    DirectorManager* manager = GetDirectorManagerPtr();
    if (manager == nullptr)
        return;
    PlayableGraphHandle handle = PlayableGraphHandle::Null();
    PlayableGraph* g = PlayableGraph::Create(*manager, handle);
    if (g == nullptr)
        return;
    graph = handle;
    g->SetTimeUpdateMode(m_DirectorUpdateMode);
    g->SetResolver(GetScriptingWrapperForObject(this));

    const PlayableHandle root = CreateAssetPlayable(asset, graph, GetGameObjectPtr());
    double duration = 0;
    if (Playable* p = playabledirector_detail::RootOf(root))
    {
        if (!GetAssetDuration(asset, duration))
            duration = p->duration;
    }
    // The asset may have destroyed the graph from its create call.
    Playable* rootObject = IsPlayableGraphHandleValid(graph) ? playabledirector_detail::RootOf(root) : nullptr;
    if (rootObject == nullptr)
    {
        PlayableGraph::Destroy(graph);
        graph = playabledirector_detail::kNullGraph;
        WriteLogEntry("PlayableAsset returned a null Playable on Instantiate", 0, __FILE__, __LINE__, kLogModeError,
                      GetInstanceID());
        return;
    }
    rootPlayable = root;
    rootObject->SetTime(time);
    rootObject->wrapMode = m_WrapMode;
    rootObject->duration = duration;
    RebindOutputs();

    g = GetGraph();
    if (g != nullptr && g->GetOutputCount() == 0)
    {
        ScriptPlayableOutput* output = CreateScriptOutput(g, "root");
        if (output != nullptr)
        {
            PlayableOutput* base = output;
            base->SetReferenceObject(asset);
            base->SetSourcePlayable(rootObject);
            base->SetSourceInputPort(-1);
        }
    }
}

DirectorGenericBinding* PlayableDirector::FindBinding(int32_t keyID)
{
    for (DirectorGenericBinding& b : m_SceneBindings)
        if (b.key.GetInstanceID() == keyID)
            return &b;
    return nullptr;
}

const DirectorGenericBinding* PlayableDirector::FindBinding(int32_t keyID) const
{
    return const_cast<PlayableDirector*>(this)->FindBinding(keyID);
}

void PlayableDirector::RebindOutputs()
{
    PlayableGraph* g = GetGraph();
    if (g == nullptr)
        return;
    m_Tracker.Clear();
    for (int32_t i = 0, n = g->GetOutputCount(); i < n; ++i)
    {
        PlayableOutput* output = g->GetOutput(i);
        if (output == nullptr)
            continue;
        const int32_t referenceID = output->GetReferenceObject();
        if (playabledirector_detail::ExistingObject(referenceID) == nullptr)
            continue;
        const DirectorGenericBinding* binding = FindBinding(referenceID);
        Object* bound = binding != nullptr ? playabledirector_detail::ExistingObject(binding->value.GetInstanceID())
                                           : nullptr;
        switch (output->GetOutputType())
        {
            case kPlayableOutputAnimation:
            {
                Animator* animator = playabledirector_detail::AnimatorOf(bound);
                static_cast<AnimationPlayableOutput*>(output)->SetTarget(animator);
                if (animator != nullptr)
                    animator->ConnectOwnUsers(m_Tracker);
                break;
            }
            case kPlayableOutputAudio:
            {
                AudioSource* source =
                    bound != nullptr && bound->Is<AudioSource>() ? static_cast<AudioSource*>(bound) : nullptr;
                static_cast<AudioPlayableOutput*>(output)->SetTarget(source);
                break;
            }
            case kPlayableOutputScript:
                if (bound != nullptr)
                    output->SetUserData(GetScriptingWrapperForObject(bound));
                break;
            default:
                break;
        }
    }
}

// ---- bindings and references -------------------------------------------------------------------

void PlayableDirector::SetGenericBinding(Object* key, Object* value)
{
    if (key == nullptr)
        return;
    const int32_t valueID = value != nullptr ? value->GetInstanceID() : 0;
    if (DirectorGenericBinding* b = FindBinding(key->GetInstanceID()))
        b->value = PPtr<Object>(valueID);
    else
        m_SceneBindings.push_back(DirectorGenericBinding{PPtr<Object>(key->GetInstanceID()), PPtr<Object>(valueID)});
    RebindOutputs();
}

Object* PlayableDirector::GetGenericBinding(Object* key) const
{
    if (key == nullptr)
        return nullptr;
    const DirectorGenericBinding* b = FindBinding(key->GetInstanceID());
    return b != nullptr ? playabledirector_detail::ExistingObject(b->value.GetInstanceID()) : nullptr;
}

bool PlayableDirector::HasGenericBinding(Object* key) const
{
    return key != nullptr && FindBinding(key->GetInstanceID()) != nullptr;
}

void PlayableDirector::SetReferenceValue(int32_t id, Object* object)
{
    m_ExposedReferences.Set(id, object != nullptr ? object->GetInstanceID() : 0);
}

Object* PlayableDirector::GetReferenceValue(int32_t id, bool& found) const
{
    int32_t instanceID = 0;
    found = m_ExposedReferences.Get(id, instanceID);
    return found ? playabledirector_detail::ExistingObject(instanceID) : nullptr;
}

void PlayableDirector::ClearReferenceValue(int32_t id)
{
    m_ExposedReferences.Clear(id);
}

// ---- play control ------------------------------------------------------------------------------

void PlayableDirector::FinishCheck()
{
    if (m_WrapMode != 2)
        return;
    PlayableGraph* g = GetGraph();
    if (g == nullptr || !g->IsPlaying())
        return;
    Playable* root = playabledirector_detail::RootOf(rootPlayable);
    if (root == nullptr || (root->flags & kPlayableDone) == 0)
        return;
    playOnEnable = m_InitialState;
    time = m_InitialTime;
    ClearGraph();
}

void PlayableDirector::LateUpdate()
{
    FinishCheck();
}

void PlayableDirector::Play()
{
    FinishCheck();
    if (!IsPlayableGraphHandleValid(graph) && GetGameObjectPtr() != nullptr && IsActive())
        RebuildGraph();
    if (PlayableGraph* g = GetGraph())
        if (IsActiveAndEnabled())
            g->Play();
    playOnEnable = 1;
}

void PlayableDirector::Pause()
{
    if (PlayableGraph* g = GetGraph())
        g->Stop();
    playOnEnable = 0;
}

void PlayableDirector::Resume()
{
    FinishCheck();
    PlayableGraph* g = GetGraph();
    if (g != nullptr && GetGameObjectPtr() != nullptr && IsActive() && IsActiveAndEnabled())
    {
        playOnEnable = 1;
        g->Play();
    }
}

void PlayableDirector::Stop()
{
    playOnEnable = m_InitialState;
    time = m_InitialTime;
    ClearGraph();
}

void PlayableDirector::Evaluate()
{
    if (!IsPlayableGraphHandleValid(graph))
    {
        Play();
        if (!IsPlayableGraphHandleValid(graph))
            return;
    }
    if (PlayableGraph* g = GetGraph())
        g->Evaluate(0);
}

void PlayableDirector::DeferredEvaluate()
{
    if (GetGameObjectPtr() == nullptr || !IsActive() || !IsActiveAndEnabled())
        return;
    if (!IsPlayableGraphHandleValid(graph))
        RebuildGraph();
    if (PlayableGraph* g = GetGraph())
        g->RequestDeferredEvaluate();
}

double PlayableDirector::GetTime() const
{
    if (IsPlayableGraphHandleValid(graph))
        if (Playable* root = playabledirector_detail::RootOf(rootPlayable))
            return root->GetTime();
    return time;
}

void PlayableDirector::SetTime(double value)
{
    time = value;
    if (IsPlayableGraphHandleValid(graph))
        if (Playable* root = playabledirector_detail::RootOf(rootPlayable))
            root->SetTime(value);
}

void PlayableDirector::SetInitialTime(double value)
{
    m_InitialTime = value;
    time = value;
}

double PlayableDirector::GetDuration() const
{
    Object* asset = m_PlayableAsset.Dereference();
    if (asset == nullptr)
        return 0;
    double duration = 0;
    return GetAssetDuration(asset, duration) ? duration : 0;
}

void PlayableDirector::SetWrapMode(int32_t mode)
{
    if (mode < kDirectorWrapHold || mode > kDirectorWrapNone)
    {
        ErrorString("The director's wrap mode must be Hold, Loop or None");
        return;
    }
    m_WrapMode = mode;
    if (Playable* root = playabledirector_detail::RootOf(rootPlayable))
        root->wrapMode = mode;
}

void PlayableDirector::SetUpdateMode(int32_t mode)
{
    if (mode < kDirectorUpdateModeDSPClock || mode > kDirectorUpdateModeManual)
    {
        ErrorString("The director's time update mode must be DSPClock, GameTime, UnscaledGameTime or Manual");
        return;
    }
    m_DirectorUpdateMode = mode;
}

void PlayableDirector::BoundStoredFields()
{
    if (m_InitialState != kDirectorPaused && m_InitialState != kDirectorPlaying)
        m_InitialState = kDirectorPlaying;
    if (m_WrapMode < kDirectorWrapHold || m_WrapMode > kDirectorWrapNone)
        m_WrapMode = kDirectorWrapNone;
    if (m_DirectorUpdateMode < kDirectorUpdateModeDSPClock || m_DirectorUpdateMode > kDirectorUpdateModeManual)
        m_DirectorUpdateMode = kDirectorUpdateModeGameTime;
    if (!std::isfinite(m_InitialTime))
        m_InitialTime = 0;
}

void PlayableDirector::SetPlayableAsset(Object* asset)
{
    ClearGraph();
    m_PlayableAsset = PPtr<Object>(asset != nullptr ? asset->GetInstanceID() : 0);
}

Object* PlayableDirector::GetPlayableAsset() const
{
    return m_PlayableAsset.Dereference();
}

int32_t PlayableDirector::GetPlayState() const
{
    PlayableGraph* g = GetGraph();
    if (g == nullptr)
        return kDirectorPaused;
    if (g->GetTimeUpdateMode() == kDirectorUpdateModeManual && m_DirectorUpdateMode != kDirectorUpdateModeManual)
        return kDirectorPaused;
    if (!IsActiveAndEnabled())
        return kDirectorPaused;
    if (Playable* root = playabledirector_detail::RootOf(rootPlayable))
        if ((root->flags & kPlayableDone) != 0)
            return kDirectorPaused;
    return g->IsPlaying() ? kDirectorPlaying : kDirectorPaused;
}

PlayableGraphHandle PlayableDirector::GetCurrentGraph() const
{
    return IsPlayableGraphHandleValid(graph) ? graph : PlayableGraphHandle{nullptr, 0};
}

// ---- life cycle --------------------------------------------------------------------------------

void PlayableDirector::AddToManager()
{
    if (IsPlayMode())
        GetLateBehaviourManager().AddBehaviour(m_LateNode, GetManagerQueue());
    if (playOnEnable == 1)
    {
        if (!IsPlayableGraphHandleValid(graph))
            RebuildGraph();
        if (IsPlayableGraphHandleValid(graph))
            Play();
    }
}

// Remembers the root's time and whether the graph played; then stops it or clears it.
void PlayableDirector::RememberAndStop(bool clear)
{
    PlayableGraph* g = GetGraph();
    if (g == nullptr)
        return;
    if (Playable* root = playabledirector_detail::RootOf(rootPlayable))
        time = root->GetTime();
    playOnEnable = g->IsPlaying() ? 1 : 0;
    if (clear)
        ClearGraph();
    else
        g->Stop();
}

void PlayableDirector::RemoveFromManager()
{
    GetLateBehaviourManager().RemoveBehaviour(m_LateNode);
    if (IsPlayableGraphHandleValid(graph) && !IsActiveAndEnabled())
        RememberAndStop(false);
}

void PlayableDirector::Deactivate(int mode)
{
    if ((mode & 3) != 0)
    {
        playOnEnable = m_InitialState;
        time = m_InitialTime;
        ClearGraph();
    }
    else if (IsPlayableGraphHandleValid(graph))
    {
        RememberAndStop(true);
    }
    Behaviour::Deactivate(mode);
}

void PlayableDirector::PostLoad(int mode)
{
    if (mode == 0 && IsPlayableGraphHandleValid(graph))
        if (Playable* root = playabledirector_detail::RootOf(rootPlayable))
            root->wrapMode = m_WrapMode;
    time = m_InitialTime;
    playOnEnable = m_InitialState;
    Behaviour::PostLoad(mode);
}
