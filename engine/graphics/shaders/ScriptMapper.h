#pragma once
// ScriptMapper (class 94, manager slot 4): the project's map from shader objects to their
// names, with an index from name to shaders that name lookups search. The index is rebuilt
// from the map whenever the map is read.
#include <cstdint>
#include <map>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/memory/STLAllocator.h"
#include "engine/object/GameManager.h"
#include "engine/object/Object.h"

class Shader;

enum : uint32_t
{
    // Transfer option: the shader list is transferred only when shaders are preloaded.
    kScriptMapperPreloadOnlyOption = 0x02000000u,
};

// Shader objects with their names, ordered by instance id (one entry per object), and the
// index from name to objects (several objects may share a name).
class NameToObjectMap
{
public:
    struct Entry
    {
        PPtr<Shader> object;
        core::string name;
    };
    typedef std::multimap<core::string, PPtr<Shader>, std::less<core::string>,
                          stl_allocator<std::pair<const core::string, PPtr<Shader>>, kMemShader, 16>>
        NameIndex;
    typedef std::pair<NameIndex::const_iterator, NameIndex::const_iterator> NameRange;

    NameToObjectMap() : m_ObjectToName(kMemShader) {}

    // Adds the object when it is not there yet (the first name of an object stays); the name
    // index is not touched.
    bool Insert(PPtr<Shader> object, const core::string& name);
    void Clear() { m_ObjectToName.clear(); }
    // Empties the index, then adds (name, object) for every entry in instance-id order, each
    // after the entries of an equal name already there.
    void RebuildNameIndex();
    NameRange FindByName(const core::string& name) const { return m_NameIndex.equal_range(name); }
    const dynamic_array<Entry>& GetObjectToName() const { return m_ObjectToName; }
    dynamic_array<Entry>& GetObjectToNameForWrite() { return m_ObjectToName; }
    const NameIndex& GetNameIndex() const { return m_NameIndex; }

private:
    dynamic_array<Entry> m_ObjectToName; // sorted by instance id
    NameIndex m_NameIndex;
};

class ScriptMapper : public GlobalGameManager
{
public:
    explicit ScriptMapper(MemLabelId label);
    ~ScriptMapper() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();

    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;

    // The last loaded shader of that name that is not hidden (hide flags holding all bits of
    // 61), else the first loaded one; then the same for the name's current name when the name
    // is a legacy one; null when none loads.
    Shader* FindShader(const char* name) const;
    // Adds a shader under its name and brings the name index up to date.
    void AddShader(Shader* shader);

    NameToObjectMap& GetShaders() { return m_Shaders; }
    const NameToObjectMap& GetShaders() const { return m_Shaders; }
    bool GetPreloadShaders() const { return m_PreloadShaders; }
    void SetPreloadShaders(bool value) { m_PreloadShaders = value; }

protected:
    template <class TransferFunction>
    void TransferImpl(TransferFunction& transfer);
    Shader* FindShaderByExactName(const char* name) const;

    bool m_PreloadShaders;
    NameToObjectMap m_Shaders;
};

// The manager of slot 4 (null when none is loaded).
ScriptMapper* GetScriptMapper();
