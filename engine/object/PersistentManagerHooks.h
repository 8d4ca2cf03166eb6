#pragma once
// The object model calls the persistent manager only through these functions, which the
// persistent manager installs when it is created. Until then: no object is persistent
// beyond its bit, nothing loads, and no identifier is known.
#include <cstdint>

class Object;

struct ObjectIdentifier
{
    int32_t serializedFileIndex = 0;
    int64_t localIdentifierInFile = 0;
};

struct PersistentManagerHooks
{
    // (instance id, record the local id among the file's unpersistent objects)
    void (*makeObjectUnpersistent)(int32_t instanceID, int recordUnpersistent) = nullptr;
    // Loads the object from its file; null when it cannot (refusing recursive loads).
    Object* (*readObject)(int32_t instanceID) = nullptr;
    bool (*isObjectAvailable)(int32_t instanceID) = nullptr;
    // A ready record of the table of objects loaded on the loading thread, or null.
    Object* (*findThreadLoadedObject)(int32_t instanceID) = nullptr;
    ObjectIdentifier (*instanceIDToObjectIdentifier)(int32_t instanceID) = nullptr;
    int32_t (*objectIdentifierToInstanceID)(const ObjectIdentifier& identifier) = nullptr;
};

void SetPersistentManagerHooks(const PersistentManagerHooks& hooks);
const PersistentManagerHooks& GetPersistentManagerHooks();
