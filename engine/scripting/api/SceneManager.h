#pragma once
// QuarnEngine.SceneManagement: the Scene and LoadSceneMode value types of the scene bindings,
// and SceneManager's three static events with the entry points the native side calls after
// a scene has been loaded, unloaded or made active. Handlers are added and removed from any
// thread (the event's list is replaced as a whole); the events are raised on the main thread
// and run their handlers in the order added.
#include <cstdint>
#include "platform/managed/Runtime.h"

namespace managed
{
class Delegate;
class EventField;
} // namespace managed

namespace QuarnEngine
{
// A scene as its native handle (0: no scene).
struct Scene
{
    int32_t m_Handle = 0;
    int32_t get_handle() const { return m_Handle; }
};

enum class LoadSceneMode : int32_t
{
    Single = 0,
    Additive = 1,
};

struct SceneManager
{
    // The handler lists (null delegate: no handler).
    static managed::EventField& LoadedEvent();
    static managed::EventField& UnloadedEvent();
    static managed::EventField& ActiveChangedEvent();

    // The handler delegate classes: EventAction<Scene, LoadSceneMode>, EventAction<Scene>,
    // EventAction<Scene, Scene> (namespace QuarnEngine.Events).
    static managed::Class* LoadedHandlerClass();
    static managed::Class* UnloadedHandlerClass();
    static managed::Class* ActiveChangedHandlerClass();

    // A handler of another delegate class raises InvalidCastException; nothing changes then.
    static void add_sceneLoaded(managed::Delegate* handler);
    static void remove_sceneLoaded(managed::Delegate* handler);
    static void add_sceneUnloaded(managed::Delegate* handler);
    static void remove_sceneUnloaded(managed::Delegate* handler);
    static void add_activeSceneChanged(managed::Delegate* handler);
    static void remove_activeSceneChanged(managed::Delegate* handler);

    // Native entry points; a handler's error ends the invocation and propagates.
    static void Internal_SceneLoaded(Scene scene, LoadSceneMode mode);
    static void Internal_SceneUnloaded(Scene scene);
    static void Internal_ActiveSceneChanged(Scene previousActiveScene, Scene newActiveScene);
};

// Makes the class records in "QuarnEngine.dll" (once).
void RegisterSceneManager();
} // namespace QuarnEngine
