#pragma once
// Start-up and shutdown of the object model.
#include <cstddef>

// The run-time initialisation step (order 0): the type registry, then the instance-id map
// (131072 buckets), then `Object`; also creates the "EventManager" pool.
void InitializeObjectModelRuntime();
// Destroys the map, then the registry, then the pool.
void CleanupObjectModelRuntime();

// Engine initialisation without graphics, the object model's share: registers every
// native class, numbers the class tree and numbers the messages.
void RegisterAndNumberNativeClasses();

// Internal pieces, also used by tests.
void CreateInstanceIDToObjectMap();
void DestroyInstanceIDToObjectMap();
void CreateEventManagerPool();
void DestroyEventManagerPool();
size_t GetEventCallbackEntriesInUse();
