#pragma once
// Writes serialized files (current format version, either byte order) from live objects, for
// tests and content tools: the client itself only reads these files. References to objects of
// other files become externals when the file is written as a persistent-manager stream.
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
    // A script behaviour's object: its type carries the script type index.
    void AddObject(int64_t localIdentifier, Object& object, int16_t scriptTypeIndex);
    // A reference to a script object (file index 0 = this file, n = the n-th external);
    // answers its index for AddObject.
    int16_t AddScriptType(int32_t localFileIndex, int64_t localIdentifier);
    void AddExternal(const char* pathName, const uint32_t (&guid)[4], int32_t type);
    void SetWriteTypeTrees(bool value) { m_TypeTrees = value; }
    void SetEngineVersion(const char* text) { m_EngineVersion = text; }
    void SetTargetPlatform(int32_t value) { m_TargetPlatform = value; }
    // Format versions 12 to 17 (17 by default); false for others.
    bool SetVersion(int version)
    {
        if (version < 12 || version > 17)
            return false;
        m_Version = version;
        return true;
    }
    // Metadata and object data in big-endian order (header byte 16 = 1).
    void SetBigEndian(bool value) { m_BigEndian = value; }
    // Writes as the persistent manager's stream of this path name: references are stored
    // relative to it and the stream's externals are written (AddExternal is then refused).
    void SetStreamPathName(const char* pathName) { m_StreamPathName = pathName != nullptr ? pathName : ""; }

    bool Write(dynamic_array<uint8_t>& out);
    bool WriteToFile(const char* path);

private:
    struct Entry
    {
        int64_t localIdentifier;
        Object* object;
        int16_t scriptTypeIndex;
    };
    struct ScriptType
    {
        int32_t localFileIndex;
        int64_t localIdentifier;
    };
    struct External
    {
        core::string pathName;
        uint32_t guid[4];
        int32_t type;
    };
    dynamic_array<Entry> m_Objects;
    dynamic_array<External> m_Externals;
    dynamic_array<ScriptType> m_ScriptTypes;
    core::string m_EngineVersion;
    int32_t m_TargetPlatform;
    bool m_TypeTrees;
    bool m_BigEndian = false;
    int m_Version = 17;
    core::string m_StreamPathName;

    bool WriteImpl(dynamic_array<uint8_t>& out, bool& streamActive);
};

class TypeTree;
// Byte-swaps object data written in native (little-endian) order in place, guided by the
// object's type tree; false when the data does not match the tree.
bool SwapObjectDataByTypeTree(const TypeTree& tree, uint8_t* data, size_t size);
