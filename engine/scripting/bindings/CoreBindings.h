#pragma once
// The internal calls behind the scripting API's object model (objects, game objects,
// components, behaviours, script behaviours, scriptable objects) and transforms. Each is
// registered under its full name; the managed wrappers in api/ reach them by that name.
#include <cstdint>
#include "engine/core/containers/String.h"

class AsyncOperation;
class Object;

// Services of modules built on top of scripting (scenes). Null hooks take the absent path.
struct CoreBindingHooks
{
    // Moves a live object into the scene kept across loads.
    bool (*dontDestroyOnLoad)(Object* object) = nullptr;
    // The preload manager's background loading priority (absent: 0, writes dropped).
    int32_t (*getLoadingPriority)() = nullptr;
    void (*setLoadingPriority)(int32_t priority) = nullptr;
    // The platform layer: paths (0 data, 1 streaming assets, 2 persistent data, 3 temporary
    // cache), opening a URL, the capture authorization status (kind 1 video, 2 audio: 0 not
    // determined, 1 authorized, 2 denied) and the reachability code.
    core::string (*applicationPath)(int32_t which) = nullptr;
    void (*openURL)(const char* url) = nullptr;
    int32_t (*authorizationStatus)(int32_t kind) = nullptr;
    int32_t (*internetReachability)() = nullptr;
    // Starts the capture-authorization request for the mode bits (1 video, 2 audio) and
    // returns it with the caller's reference; null when nothing was started.
    AsyncOperation* (*requestUserAuthorization)(int32_t mode) = nullptr;
};
void SetCoreBindingHooks(const CoreBindingHooks& hooks);
const CoreBindingHooks& GetCoreBindingHooks();

void RegisterObjectBindings();
void RegisterTransformBindings();
// Time, text assets, random numbers, hashes, the logging calls, the application's settings
// and (through RegisterAsyncOperationBindings) the asynchronous operations.
void RegisterRuntimeBindings();
// QuarnEngine.AsyncOperation: InternalDestroy, done, progress, priority, scene activation.
void RegisterAsyncOperationBindings();

// What NativeUnhandledExceptionHandler kept for the crash report: the exception's three texts.
struct UnhandledManagedExceptionRecord
{
    bool happened = false;
    core::string first;
    core::string second;
    core::string third;
};
const UnhandledManagedExceptionRecord& GetUnhandledManagedExceptionRecord();
void ClearUnhandledManagedExceptionRecord();
