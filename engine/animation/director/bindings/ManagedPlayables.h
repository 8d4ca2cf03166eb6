#pragma once
// The managed side of playables that the timeline and other script content build on: the
// PlayableAsset base, PlayableBinding, script playable creation and the handle operations as
// managed code sees them. Every operation goes through the registered internal calls of the
// graph, playable and output handles (the native checks and their messages apply).
#include <cstdint>
#include <limits>
#include <vector>
#include "engine/animation/director/PlayableHandle.h"
#include "engine/scripting/api/ScriptableObject.h"
#include "platform/managed/Object.h"

namespace managed
{
class Class;
class String;
class TypeObject;
} // namespace managed

namespace QuarnEngine
{
namespace Playables
{
// Stream types of a binding.
enum DataStreamType : int32_t
{
    kDataStreamAnimation = 0,
    kDataStreamAudio = 1,
    kDataStreamTexture = 2,
    kDataStreamNone = 3, // script outputs
};

// One output an asset asks for: stream name, stream type, source object, binding type.
struct PlayableBinding
{
    managed::Ref<managed::String> streamName;
    int32_t streamType = kDataStreamNone;
    managed::Ref<QuarnEngine::Object> sourceObject;
    managed::Ref<managed::TypeObject> sourceBindingType;

    static constexpr double DefaultDuration = std::numeric_limits<double>::infinity();
};
typedef std::vector<PlayableBinding> PlayableBindingList;
// The by-value marshalling of a binding for native code: the record holds references, its
// binding type has no native form, so the marshalling refuses it (MarshalDirectiveException
// naming that field). Bindings reach native code only as their fields, one by one.
[[noreturn]] void MarshalPlayableBindingByValue(const PlayableBinding& binding);

// What every playable asset answers (the managed IPlayableAsset): PlayableAsset and the combined
// asset and behaviour base implement it, and the timeline reaches clip assets through it.
class PlayableAssetOperations
{
public:
    virtual ~PlayableAssetOperations() = default;
    virtual PlayableHandle CreatePlayable(PlayableGraphHandle graph, managed::Object* owner) = 0;
    virtual double GetDuration() = 0;
    virtual PlayableBindingList GetOutputs() = 0;
};

// A scriptable object that makes playables; timelines, tracks and clip assets derive from it.
class PlayableAsset : public QuarnEngine::ScriptableObject, public PlayableAssetOperations
{
    MANAGED_OBJECT(PlayableAsset)
public:
    // The null playable in the base.
    PlayableHandle CreatePlayable(PlayableGraphHandle graph, managed::Object* owner) override;
    double GetDuration() override { return PlayableBinding::DefaultDuration; }
    // The base asks for nothing.
    PlayableBindingList GetOutputs() override { return PlayableBindingList(); }

    // The static entry points the director calls by name: the handle of the playable the asset
    // makes in the graph for the owner (the null handle when it makes none, or when the asset is
    // null or destroyed, without asking it), and its duration (a null asset raises).
    static PlayableHandle Internal_CreatePlayable(PlayableAsset* asset, PlayableGraphHandle graph,
                                                  managed::Object* owner);
    static double Internal_GetPlayableAssetDuration(PlayableAsset* asset);
};

// Registers PlayableAsset in "QuarnEngine.dll" (once) and answers its class.
managed::Class* RegisterPlayableAssetClass();

// ---- handle operations (managed view; each forwards to its internal call) -----------------
namespace PlayableOps
{
PlayableHandle Null();
bool IsValid(PlayableHandle handle);
// A plain playable with the input count; the null handle when the graph makes none.
PlayableHandle Create(PlayableGraphHandle graph, int32_t inputCount);
// A script playable whose behaviour is `behaviour` (an instance of a PlayableBehaviour class).
PlayableHandle CreateScript(PlayableGraphHandle graph, managed::Object* behaviour, int32_t inputCount);
// A script playable with a new instance of the behaviour class (created as a scriptable object
// when the class is one); the null playable, with an error logged, when none can be made.
PlayableHandle CreateScriptOfClass(PlayableGraphHandle graph, managed::Class* behaviourClass, int32_t inputCount);
// A script playable whose behaviour is made from `behaviourTemplate`: an engine object (a
// scriptable object) is instantiated; a null template makes a new instance of `behaviourClass`.
// A template that cannot be copied gives the null playable, with an error logged.
PlayableHandle CreateScriptFromTemplate(PlayableGraphHandle graph, managed::Class* behaviourClass,
                                        managed::Object* behaviourTemplate, int32_t inputCount);
managed::Ref<managed::Object> GetBehaviour(PlayableHandle handle);
int32_t GetPlayableCount(PlayableGraphHandle graph);
int32_t GetInputCount(PlayableHandle handle);
void SetInputCount(PlayableHandle handle, int32_t count);
PlayableHandle GetInput(PlayableHandle handle, int32_t index);
float GetInputWeight(PlayableHandle handle, int32_t index);
void SetInputWeight(PlayableHandle handle, int32_t index, float weight);
void SetInputWeightOf(PlayableHandle handle, PlayableHandle input, float weight);
bool Connect(PlayableGraphHandle graph, PlayableHandle source, int32_t sourceOutputPort, PlayableHandle destination,
             int32_t destinationInputPort);
int32_t GetPlayState(PlayableHandle handle);
void SetPlayState(PlayableHandle handle, int32_t state);
double GetTime(PlayableHandle handle);
void SetTime(PlayableHandle handle, double time);
double GetDuration(PlayableHandle handle);
void SetDuration(PlayableHandle handle, double duration);
double GetSpeed(PlayableHandle handle);
void SetSpeed(PlayableHandle handle, double speed);
void SetPropagateSetTime(PlayableHandle handle, bool value);
void SetAnimatedProperties(PlayableHandle handle, managed::Object* clip);

// Outputs.
PlayableOutputHandle CreateScriptOutput(PlayableGraphHandle graph, const char* name);
void SetSourcePlayable(PlayableOutputHandle output, PlayableHandle source);
void SetSourceInputPort(PlayableOutputHandle output, int32_t port);
void SetReferenceObject(PlayableOutputHandle output, managed::Object* object);
// 1 (playback) when the frame's flag word has bit 0 clear, 0 (evaluation) when it is set.
inline int32_t FrameDataEvaluationType(int32_t frameFlags) { return (frameFlags & 1) != 0 ? 0 : 1; }
// The frame record's flag bits 1 to 3 as the managed getters answer them (time was set, looped,
// held at the duration); its float at byte 24 is the effective speed.
inline bool FrameDataSeekOccurred(int32_t frameFlags) { return (frameFlags & 2) != 0; }
inline bool FrameDataTimeLooped(int32_t frameFlags) { return (frameFlags & 4) != 0; }
inline bool FrameDataTimeHeld(int32_t frameFlags) { return (frameFlags & 8) != 0; }
// The playable's behaviour class when it is a script playable (null otherwise).
managed::Class* GetBehaviourClass(PlayableHandle handle);
// A valid handle whose behaviour class is not `type` or derived from it raises
// InvalidCastException; the handle is returned.
PlayableHandle CheckBehaviourAssignable(PlayableHandle handle, managed::Class* type);
} // namespace PlayableOps

// A script playable whose behaviour is a T (a PlayableBehaviour class with MANAGED_OBJECT).
template <typename T>
struct ScriptPlayable
{
    PlayableHandle m_Handle = PlayableHandle::Null();

    static ScriptPlayable Null() { return ScriptPlayable(); }
    // A new T as the behaviour; the null playable, with an error logged, when none is made.
    static ScriptPlayable Create(PlayableGraphHandle graph, int32_t inputCount = 0)
    {
        ScriptPlayable p;
        p.m_Handle = PlayableOps::CreateScriptOfClass(graph, T::StaticClass(), inputCount);
        return p;
    }
    // The behaviour made from `behaviourTemplate` (see PlayableOps::CreateScriptFromTemplate).
    static ScriptPlayable Create(PlayableGraphHandle graph, T* behaviourTemplate, int32_t inputCount)
    {
        ScriptPlayable p;
        p.m_Handle = PlayableOps::CreateScriptFromTemplate(graph, T::StaticClass(), behaviourTemplate, inputCount);
        return p;
    }
    // The conversion from a handle checks the behaviour's type.
    static ScriptPlayable FromHandle(PlayableHandle handle)
    {
        ScriptPlayable p;
        p.m_Handle = PlayableOps::CheckBehaviourAssignable(handle, T::StaticClass());
        return p;
    }
    managed::Ref<T> GetBehaviour() const { return managed::DynamicCast<T>(PlayableOps::GetBehaviour(m_Handle)); }
    PlayableHandle GetHandle() const { return m_Handle; }
};
} // namespace Playables
} // namespace QuarnEngine
