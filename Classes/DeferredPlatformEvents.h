#pragma once
// Platform events that arrive inside system callbacks, moved into the player loop: one pending
// flag per kind of event, turned into its engine action once per frame; and the named-object
// message queue ({object name, method name, argument}), delivered by name to script components.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/threads/Mutex.h"
#include "engine/scripting/ScriptingTypes.h"

// ---- deferred events (main thread) ---------------------------------------------------------
void RequestDisplaysUpdatedEvent();
// Set by the camera-authorization service when the user has answered.
void RequestCaptureAuthorizationFinishedEvent();
void RequestPauseEvent();
void RequestResumeEvent();
void RequestKeyboardShow();
bool IsPauseEventPending();
bool IsResumeEventPending();
bool IsKeyboardShowRequested();

// Every frame (the player-loop slot DeliverApplicationEvents): displays updated, camera
// authorization completed, paused, resumed; each flag cleared after its action.
void ProcessDeferredPlatformEvents();
// The queued pause and resume alone, now (each flag cleared after its action): a pause written
// before the frame that would deliver them comes after them, so no queued one trails it.
void DeliverPendingPauseEvents();
// When a show was requested: shows the on-screen keyboard and clears the request.
void ProcessKeyboardShowRequest();

// The actions behind the flags. The defaults call the display class's cached script method,
// CaptureAuthorizationFinished, the "OnApplicationPause" broadcast and KeyboardShow. Tests
// replace them.
struct DeferredPlatformEventActions
{
    void (*fireDisplaysUpdated)();
    void (*captureAuthorizationFinished)();
    void (*broadcastApplicationPause)(bool paused);
    void (*showKeyboard)();
};
DeferredPlatformEventActions& GetDeferredPlatformEventActions();
void ResetDeferredPlatformEventActions();

// ---- the message queue ---------------------------------------------------------------------
enum MessageArgumentType : int32_t
{
    kMessageArgumentInt = 2,
    kMessageArgumentFloat = 3,
    kMessageArgumentString = 4,
    kMessageArgumentArray = 5,
    // Any other code: no argument.
};

struct MessageArgument
{
    int32_t type = 0;
    int32_t intValue = 0;
    float floatValue = 0.0f;
    int32_t stringLength = 0;
    char* stringBytes = nullptr;
    int32_t arrayCount = 0;
    MessageArgument* arrayElements = nullptr;
};

struct QueuedMessage
{
    char* objectName = nullptr;
    char* methodName = nullptr;
    MessageArgument argument;
};

struct MessageQueue
{
    Mutex mutex;
    dynamic_array<QueuedMessage> messages;
    // Messages posted by a receiver during delivery (same thread, mutex held): next frame's.
    dynamic_array<QueuedMessage> postedDuringDelivery;
};

// Created once, on first use, thread-safely; lives until exit.
MessageQueue& GetMessageQueue();

// Every frame (the player-loop slot ProcessSendMessageQueue), under the queue's mutex: each
// message in order to its object's scripts, failures printed on the console; then the queue
// is emptied.
void DeliverQueuedMessages();

// A script value for the argument: boxed int, boxed float, string, or object array of the
// converted elements; null for other codes and beyond ten levels of nesting.
ScriptingObjectPtr ConvertMessageArgument(const MessageArgument& argument);

// Frees the argument's heap parts (nested arrays included) and resets it to "no argument".
void DestroyMessageArgument(MessageArgument& argument);

// Appends a deep copy of {object, method, argument} under the queue's mutex; any thread. A
// null argument means none. Nesting deeper than the conversion can use is copied as "no
// argument"; negative lengths and counts give "no argument".
void PostQueuedMessage(const char* objectName, const char* methodName, const MessageArgument* argument);

// The steps of delivery that reach into the scene and the scripts. Defaults:
// FindGameObjectByPath (a transform of an active game object, or null) and the scripting
// send-message to the transform's game object. Tests replace them.
class Transform;
struct MessageDeliveryHooks
{
    Transform* (*findObject)(const char* path);
    bool (*sendMessage)(Transform* transform, const char* methodName, ScriptingObjectPtr argument);
};
MessageDeliveryHooks& GetMessageDeliveryHooks();
void ResetMessageDeliveryHooks();

// Writes the two player-loop slots (DeliverApplicationEvents, ProcessSendMessageQueue) and the
// core frame hooks the core steps in those slots call, so either order of installation delivers.
void InstallDeferredPlatformEventSlots();

// The native entry through which plug-ins post: {object name, method name, argument}.
extern "C" void QuarnSendMessageFromPlugin(const char* objectName, const char* methodName,
                                           const MessageArgument* argument);
