#pragma once
// Event entry points the native sprite-atlas manager, video player and node tracking call by
// name: SpriteAtlasManager.RequestAtlas ("QuarnEngine.R2I"), the eight VideoPlayer
// "Invoke...Callback_Internal" methods ("QuarnEngine.Video") and
// InputTracking.InvokeTrackingEvent ("QuarnEngine.VR"). Nothing in the system subscribes;
// the slots are public here so the native side's behaviour can be exercised.
#include <cstddef>
#include <cstdint>
#include "engine/scripting/api/Behaviour.h"
#include "engine/scripting/api/QuarnEngineObject.h"

namespace managed
{
class Delegate;
class Image;
}

namespace QuarnEngine
{
class SpriteAtlas : public Object
{
    MANAGED_OBJECT(SpriteAtlas)
};

struct SpriteAtlasManager
{
    // Null until something subscribes (AtlasRequestHandler: tag, register callback).
    static managed::Ref<managed::Delegate>& AtlasRequested();
    // The register callback once made (null before the first request with a subscriber).
    static managed::Ref<managed::Delegate> RegisterCallback();
    // False without a subscriber; otherwise calls it with the tag and the register callback.
    static bool RequestAtlas(managed::String* tag);
    // The register callback's body: the internal call "QuarnEngine.R2I.SpriteAtlasManager::Register".
    static void Register(SpriteAtlas* atlas);
};

class VideoPlayer : public Behaviour
{
    MANAGED_OBJECT(VideoPlayer)
public:
    managed::Ref<managed::Delegate> prepareCompleted;
    managed::Ref<managed::Delegate> frameReady;
    managed::Ref<managed::Delegate> loopPointReached;
    managed::Ref<managed::Delegate> started;
    managed::Ref<managed::Delegate> frameDropped;
    managed::Ref<managed::Delegate> errorReceived;
    managed::Ref<managed::Delegate> seekCompleted;
    managed::Ref<managed::Delegate> clockResyncOccurred;

    // A null source raises NullReferenceException even without subscribers.
    static void InvokePrepareCompletedCallback_Internal(VideoPlayer* source);
    static void InvokeFrameReadyCallback_Internal(VideoPlayer* source, int64_t frameIndex);
    static void InvokeLoopPointReachedCallback_Internal(VideoPlayer* source);
    static void InvokeStartedCallback_Internal(VideoPlayer* source);
    static void InvokeFrameDroppedCallback_Internal(VideoPlayer* source);
    static void InvokeErrorReceivedCallback_Internal(VideoPlayer* source, managed::String* message);
    static void InvokeSeekCompletedCallback_Internal(VideoPlayer* source);
    static void InvokeClockResyncOccurredCallback_Internal(VideoPlayer* source, double seconds);
};

struct TrackedNodeState
{
    int32_t m_Type = 0;
    uint8_t m_Values[88] = {};
    int32_t m_Tracked = 0;
    uint64_t m_UniqueID = 0;

    void set_nodeType(int32_t type) { m_Type = type; }
    void set_tracked(bool tracked) { m_Tracked = tracked ? 1 : 0; }
    void set_uniqueID(uint64_t id) { m_UniqueID = id; }
};
static_assert(sizeof(TrackedNodeState) == 104, "the tracked node record is 104 bytes");
static_assert(offsetof(TrackedNodeState, m_Tracked) == 92, "tracked flag at 92");
static_assert(offsetof(TrackedNodeState, m_UniqueID) == 96, "unique id at 96");

struct InputTracking
{
    // The subscriber slot of an event kind 0..3 (each takes one TrackedNodeState).
    static managed::Ref<managed::Delegate>& Slot(int kind);
    // A kind outside 0..3 raises ArgumentException before any subscriber runs.
    static void InvokeTrackingEvent(int32_t kind, int32_t nodeType, uint64_t uniqueId, int32_t tracked);
};

// Delegate classes of the slots.
managed::Class* AtlasRequestHandlerClass();
managed::Class* TrackedNodeHandlerClass();
managed::Class* VideoEventHandlerClass();

void RegisterNativeEventEntryPoints(managed::Image& image);
} // namespace QuarnEngine
