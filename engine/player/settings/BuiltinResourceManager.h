#pragma once
// The engine's own resource file and the registry of its contents: default shaders, font,
// primitive meshes, the GUI skin and the splash images, each known by name and class and
// loaded on first use.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"

class Object;
class Type;

class BuiltinResourceManager
{
public:
    struct Resource
    {
        const char* name;
        const Type* type;
        int32_t instanceID;
    };

    BuiltinResourceManager();
    ~BuiltinResourceManager();
    BuiltinResourceManager(const BuiltinResourceManager&) = delete;
    BuiltinResourceManager& operator=(const BuiltinResourceManager&) = delete;

    // Registers every resource of the file with the persistent manager and sorts the list.
    void Initialize();
    // 0 unless an entry has exactly this name (case-sensitive) and this class.
    int32_t GetResourceInstanceID(const Type* type, const core::string& name) const;
    // Loads on first use; logs and answers null when the resource is missing or of another class.
    Object* GetResource(const Type* type, const core::string& name);
    // Destroys the loaded resources and empties the list.
    void UnloadAll();

    const core::string& GetResourcePath() const { return m_ResourcePath; }
    const dynamic_array<Resource>& GetResources() const { return m_Resources; }

private:
    dynamic_array<Resource> m_Resources;
    core::string m_ResourcePath;
    bool m_AllResourcesRegistered;
};

// Created on first use; freed by CleanupBuiltinResourceManager at engine clean-up.
BuiltinResourceManager& GetBuiltinResourceManager();
void CleanupBuiltinResourceManager();
