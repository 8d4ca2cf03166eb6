#include "Classes/DeferredPlatformEvents.h"
#include "Classes/CameraCaptureBridge.h"

#include <atomic>
#include <cstring>
#include <new>
#include <pthread.h>

#include "Classes/UI/KeyboardDelegate.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/services/ApplicationMessages.h"
#include "engine/startup/CoreFrameSteps.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/behaviour/ScriptingObjectServices.h"
#include "platform/managed/Class.h"
#include "platform/managed/Object.h"

// Camera authorization (CaptureAuthorization.h pulls in a template that must not meet the
// graphics device's struct of the same name in one unity batch).
void CaptureAuthorizationFinished();

namespace deferredplatformevents_detail
{
// Relaxed atomics: set by platform callbacks, read by the player loop. On the main thread both,
// but a camera answer or a plug-in may arrive elsewhere, and a plain byte would then race.
std::atomic<uint8_t> g_DisplaysUpdated{0};
std::atomic<uint8_t> g_CaptureAuthorizationFinished{0};
std::atomic<uint8_t> g_Paused{0};
std::atomic<uint8_t> g_Resumed{0};
std::atomic<uint8_t> g_KeyboardShow{0};

bool TakeFlag(std::atomic<uint8_t>& flag)
{
    if (flag.load(std::memory_order_relaxed) == 0)
        return false;
    flag.store(0, std::memory_order_relaxed);
    return true;
}

void DefaultFireDisplaysUpdated()
{
    if (GetManagedRuntimeManagerPtr() == nullptr && GetCoreScriptingClassesPtr() == nullptr)
        return; // no scripting yet: nobody listens
    ScriptingMethodPtr method = GetCoreScriptingClasses().Display_FireDisplaysUpdated;
    if (method == nullptr)
        return;
    ScriptingInvocation invocation(method);
    invocation.Invoke();
}

void DefaultShowKeyboard()
{
    KeyboardShow();
}

DeferredPlatformEventActions DefaultActions()
{
    return DeferredPlatformEventActions{&DefaultFireDisplaysUpdated, &CaptureAuthorizationFinished,
                                        &BroadcastApplicationPause, &DefaultShowKeyboard};
}
DeferredPlatformEventActions g_Actions = DefaultActions();

Transform* DefaultFindObject(const char* path)
{
    return FindGameObjectByPath(path);
}

bool DefaultSendMessage(Transform* transform, const char* methodName, ScriptingObjectPtr argument)
{
    return SendMessage(transform->GetGameObject(), methodName, argument);
}

MessageDeliveryHooks g_DeliveryHooks = {&DefaultFindObject, &DefaultSendMessage};

// The thread that is delivering (holding the mutex for the whole delivery); posts from it go to
// the next frame's list instead of waiting on the mutex it holds.
std::atomic<bool> g_Delivering{false};
std::atomic<pthread_t> g_DeliveringThread{};

// Conversion depth, shared by the recursion; the limit is ten levels.
thread_local int32_t g_ConversionDepth = 0;
const int32_t kMaxConversionDepth = 10;

char* CopyCString(const char* text)
{
    if (text == nullptr)
        return nullptr;
    size_t n = std::strlen(text);
    char* copy = static_cast<char*>(QUARN_MALLOC(kMemDefault, n + 1));
    std::memcpy(copy, text, n + 1);
    return copy;
}

// Values one message's argument may carry. A plug-in's arrays may share elements (an array whose
// elements all point to one array, nested), which a deep copy multiplies level by level; the
// budget keeps the copy, and the script objects made from it, to this many values.
const int32_t kMaxCopiedArgumentValues = 65536;

// Deep copy of a plug-in's argument. Levels below what the conversion can reach are cut to
// "no argument", so a hostile nesting depth costs neither stack nor memory; an array that would
// pass the value budget keeps only the elements the budget allows (`cut` is set).
void CopyArgument(const MessageArgument& from, MessageArgument& to, int32_t level, int32_t& budget, bool& cut)
{
    to = MessageArgument();
    switch (from.type)
    {
    case kMessageArgumentInt:
        to.type = from.type;
        to.intValue = from.intValue;
        return;
    case kMessageArgumentFloat:
        to.type = from.type;
        to.floatValue = from.floatValue;
        return;
    case kMessageArgumentString:
        if (from.stringLength < 0 || (from.stringLength > 0 && from.stringBytes == nullptr))
            return;
        to.type = from.type;
        to.stringLength = from.stringLength;
        to.stringBytes = static_cast<char*>(QUARN_MALLOC(kMemDefault, size_t(from.stringLength) + 1));
        if (from.stringLength > 0)
            std::memcpy(to.stringBytes, from.stringBytes, size_t(from.stringLength));
        to.stringBytes[from.stringLength] = '\0';
        return;
    case kMessageArgumentArray:
    {
        if (from.arrayCount < 0 || (from.arrayCount > 0 && from.arrayElements == nullptr))
            return;
        to.type = from.type;
        if (level > kMaxConversionDepth)
            return; // converted to null anyway; keep the (empty) array shape
        int32_t count = from.arrayCount;
        if (count > budget)
        {
            count = budget;
            cut = true;
        }
        budget -= count;
        to.arrayCount = count;
        if (count == 0)
            return;
        to.arrayElements =
            static_cast<MessageArgument*>(QUARN_MALLOC(kMemDefault, sizeof(MessageArgument) * size_t(count)));
        for (int32_t i = 0; i < count; ++i)
        {
            new (&to.arrayElements[i]) MessageArgument();
            CopyArgument(from.arrayElements[i], to.arrayElements[i], level + 1, budget, cut);
        }
        return;
    }
    default:
        return;
    }
}

void DestroyMessage(QueuedMessage& message)
{
    if (message.objectName != nullptr)
        QUARN_FREE(kMemDefault, message.objectName);
    if (message.methodName != nullptr)
        QUARN_FREE(kMemDefault, message.methodName);
    message.objectName = nullptr;
    message.methodName = nullptr;
    DestroyMessageArgument(message.argument);
}

struct ConversionClasses
{
    ScriptingClassPtr int32 = nullptr, single = nullptr, object = nullptr;
};

ConversionClasses GetConversionClasses()
{
    ConversionClasses c;
    if (const ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr())
    {
        const CommonScriptingClasses& common = manager->GetCommonClasses();
        c.int32 = common.int32Class;
        c.single = common.singleClass;
        c.object = common.objectClass;
    }
    // Without the scripting manager (tools, tests): the core library's own classes.
    if (c.int32 == nullptr)
        c.int32 = managed::GetCorlib()->FindClass("System", "Int32");
    if (c.single == nullptr)
        c.single = managed::GetCorlib()->FindClass("System", "Single");
    if (c.object == nullptr)
        c.object = managed::GetCorlib()->FindClass("System", "Object");
    return c;
}

ScriptingObjectPtr Convert(const ConversionClasses& k, const MessageArgument& argument)
{
    switch (argument.type)
    {
    case kMessageArgumentInt:
    {
        int32_t v = argument.intValue;
        return k.int32 != nullptr ? ScriptingObjectBox(k.int32, &v) : nullptr;
    }
    case kMessageArgumentFloat:
    {
        float v = argument.floatValue;
        return k.single != nullptr ? ScriptingObjectBox(k.single, &v) : nullptr;
    }
    case kMessageArgumentString:
        return reinterpret_cast<ScriptingObjectPtr>(
            ScriptingStringNewLength(argument.stringBytes != nullptr ? argument.stringBytes : "", argument.stringLength));
    case kMessageArgumentArray:
    {
        if (k.object == nullptr || argument.arrayCount < 0)
            return nullptr;
        ScriptingArrayPtr array = ScriptingArrayNew(k.object, int(sizeof(void*)), uint64_t(argument.arrayCount));
        for (int32_t i = 0; i < argument.arrayCount; ++i)
            ScriptingArraySetRef(array, i, ConvertMessageArgument(argument.arrayElements[i]));
        return reinterpret_cast<ScriptingObjectPtr>(array);
    }
    default:
        return nullptr;
    }
}
} // namespace deferredplatformevents_detail

// ---- deferred events -------------------------------------------------------------------------
void RequestDisplaysUpdatedEvent()
{
    deferredplatformevents_detail::g_DisplaysUpdated.store(1, std::memory_order_relaxed);
}

void RequestCaptureAuthorizationFinishedEvent()
{
    deferredplatformevents_detail::g_CaptureAuthorizationFinished.store(1, std::memory_order_relaxed);
}

void RequestPauseEvent()
{
    deferredplatformevents_detail::g_Paused.store(1, std::memory_order_relaxed);
}

void RequestResumeEvent()
{
    deferredplatformevents_detail::g_Resumed.store(1, std::memory_order_relaxed);
}

void RequestKeyboardShow()
{
    deferredplatformevents_detail::g_KeyboardShow.store(1, std::memory_order_relaxed);
}

bool IsPauseEventPending()
{
    return deferredplatformevents_detail::g_Paused.load(std::memory_order_relaxed) != 0;
}

bool IsResumeEventPending()
{
    return deferredplatformevents_detail::g_Resumed.load(std::memory_order_relaxed) != 0;
}

bool IsKeyboardShowRequested()
{
    return deferredplatformevents_detail::g_KeyboardShow.load(std::memory_order_relaxed) != 0;
}

void ProcessDeferredPlatformEvents()
{
    using namespace deferredplatformevents_detail;
    // Camera frames reach the webcam textures' device textures before the textures update.
    DeliverCameraFrames();
    // Each action reads the table afresh: an action may replace it (tests do).
    if (g_DisplaysUpdated.load(std::memory_order_relaxed) != 0)
    {
        g_Actions.fireDisplaysUpdated();
        g_DisplaysUpdated.store(0, std::memory_order_relaxed);
    }
    if (g_CaptureAuthorizationFinished.load(std::memory_order_relaxed) != 0)
    {
        g_Actions.captureAuthorizationFinished();
        g_CaptureAuthorizationFinished.store(0, std::memory_order_relaxed);
    }
    DeliverPendingPauseEvents();
}

void DeliverPendingPauseEvents()
{
    using namespace deferredplatformevents_detail;
    if (g_Paused.load(std::memory_order_relaxed) != 0)
    {
        g_Actions.broadcastApplicationPause(true);
        g_Paused.store(0, std::memory_order_relaxed);
    }
    if (g_Resumed.load(std::memory_order_relaxed) != 0)
    {
        g_Actions.broadcastApplicationPause(false);
        g_Resumed.store(0, std::memory_order_relaxed);
    }
}

void ProcessKeyboardShowRequest()
{
    using namespace deferredplatformevents_detail;
    if (!TakeFlag(g_KeyboardShow))
        return;
    g_Actions.showKeyboard();
}

DeferredPlatformEventActions& GetDeferredPlatformEventActions()
{
    return deferredplatformevents_detail::g_Actions;
}

void ResetDeferredPlatformEventActions()
{
    deferredplatformevents_detail::g_Actions = deferredplatformevents_detail::DefaultActions();
}

// ---- the message queue -----------------------------------------------------------------------
MessageQueue& GetMessageQueue()
{
    // A function-local static: initialised once, thread-safely, never destroyed (plug-in
    // threads may post while the process exits).
    static MessageQueue* queue = new (QUARN_MALLOC(kMemDefault, sizeof(MessageQueue))) MessageQueue();
    return *queue;
}

void DestroyMessageArgument(MessageArgument& argument)
{
    if (argument.arrayElements != nullptr)
    {
        for (int32_t i = argument.arrayCount - 1; i >= 0; --i)
            DestroyMessageArgument(argument.arrayElements[i]);
        QUARN_FREE(kMemDefault, argument.arrayElements);
    }
    if (argument.stringBytes != nullptr)
        QUARN_FREE(kMemDefault, argument.stringBytes);
    argument = MessageArgument();
}

ScriptingObjectPtr ConvertMessageArgument(const MessageArgument& argument)
{
    using namespace deferredplatformevents_detail;
    ++g_ConversionDepth;
    ScriptingObjectPtr result = nullptr;
    if (g_ConversionDepth <= kMaxConversionDepth)
        result = Convert(GetConversionClasses(), argument);
    --g_ConversionDepth;
    return result;
}

void PostQueuedMessage(const char* objectName, const char* methodName, const MessageArgument* argument)
{
    using namespace deferredplatformevents_detail;
    QueuedMessage message;
    message.objectName = CopyCString(objectName);
    message.methodName = CopyCString(methodName);
    if (argument != nullptr)
    {
        int32_t budget = kMaxCopiedArgumentValues;
        bool cut = false;
        CopyArgument(*argument, message.argument, 1, budget, cut);
        if (cut)
            ConsolePrintf("SendMessage: the argument for function %s has more than %d values; the rest are left out\n",
                          methodName != nullptr ? methodName : "", int(kMaxCopiedArgumentValues));
    }

    MessageQueue& queue = GetMessageQueue();
    if (g_Delivering.load(std::memory_order_acquire) &&
        pthread_equal(g_DeliveringThread.load(std::memory_order_acquire), pthread_self()))
    {
        // A receiver posting during delivery: this thread holds the mutex already.
        queue.postedDuringDelivery.push_back(message);
        return;
    }
    queue.mutex.Lock();
    queue.messages.push_back(message);
    queue.mutex.Unlock();
}

void DeliverQueuedMessages()
{
    using namespace deferredplatformevents_detail;
    MessageQueue& queue = GetMessageQueue();
    queue.mutex.Lock();
    g_DeliveringThread.store(pthread_self(), std::memory_order_release);
    g_Delivering.store(true, std::memory_order_release);

    // Indexed, not iterated: the array is not touched by posts during delivery, but stay safe.
    for (size_t i = 0; i < queue.messages.size(); ++i)
    {
        const QueuedMessage& message = queue.messages[i];
        const char* objectName = message.objectName != nullptr ? message.objectName : "";
        const char* methodName = message.methodName != nullptr ? message.methodName : "";
        Transform* transform = g_DeliveryHooks.findObject(objectName);
        if (transform == nullptr)
        {
            ConsolePrintf("SendMessage: object %s not found!\n", objectName);
            continue;
        }
        // The converted argument lives for its delivery only (a receiver that keeps it holds its
        // own reference): a frame of many messages does not pile up their script objects.
        managed::LocalScope scope;
        ScriptingObjectPtr value = ConvertMessageArgument(message.argument);
        if (!g_DeliveryHooks.sendMessage(transform, methodName, value))
            ConsolePrintf("SendMessage: object %s does not have receiver for function %s!\n", objectName, methodName);
    }
    for (size_t i = queue.messages.size(); i > 0; --i)
        DestroyMessage(queue.messages[i - 1]);
    queue.messages.clear();

    g_Delivering.store(false, std::memory_order_release);
    // Next frame's messages: those the receivers posted.
    for (size_t i = 0; i < queue.postedDuringDelivery.size(); ++i)
        queue.messages.push_back(queue.postedDuringDelivery[i]);
    queue.postedDuringDelivery.clear();
    queue.mutex.Unlock();
}

MessageDeliveryHooks& GetMessageDeliveryHooks()
{
    return deferredplatformevents_detail::g_DeliveryHooks;
}

void ResetMessageDeliveryHooks()
{
    using namespace deferredplatformevents_detail;
    g_DeliveryHooks = MessageDeliveryHooks{&DefaultFindObject, &DefaultSendMessage};
}

void InstallDeferredPlatformEventSlots()
{
    PlayerLoopCallbacks[kDeliverApplicationEvents] = &ProcessDeferredPlatformEvents;
    PlayerLoopCallbacks[kProcessSendMessageQueue] = &DeliverQueuedMessages;
    // The player's start writes the core frame steps into these two slots after this runs: they
    // reach the deliveries through the core hooks. Without them a pause or resume the platform
    // queued, a displays update, a camera answer and every plug-in message waited for good.
    CoreFrameHooks hooks = GetCoreFrameHooks();
    hooks.processDeferredPlatformEvents = &ProcessDeferredPlatformEvents;
    hooks.processSendMessageQueue = &DeliverQueuedMessages;
    SetCoreFrameHooks(hooks);
}

extern "C" void QuarnSendMessageFromPlugin(const char* objectName, const char* methodName,
                                           const MessageArgument* argument)
{
    PostQueuedMessage(objectName, methodName, argument);
}
