#pragma once
// Writes serialized files (current format version, little-endian) from live objects, for
// tests and content tools: the client itself only reads these files.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"

class Object;

class SerializedFileWriter
{
public:
    SerializedFileWriter();

    // Objects must be added in ascending local identifier order.
    void AddObject(int64_t localIdentifier, Object& object);
    void AddExternal(const char* pathName, const uint32_t (&guid)[4], int32_t type);
    void SetWriteTypeTrees(bool value) { m_TypeTrees = value; }
    void SetEngineVersion(const char* text) { m_EngineVersion = text; }
    void SetTargetPlatform(int32_t value) { m_TargetPlatform = value; }

    bool Write(dynamic_array<uint8_t>& out);
    bool WriteToFile(const char* path);

private:
    struct Entry
    {
        int64_t localIdentifier;
        Object* object;
    };
    struct External
    {
        core::string pathName;
        uint32_t guid[4];
        int32_t type;
    };
    dynamic_array<Entry> m_Objects;
    dynamic_array<External> m_Externals;
    core::string m_EngineVersion;
    int32_t m_TargetPlatform;
    bool m_TypeTrees;
};
