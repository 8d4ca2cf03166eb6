#pragma once
// Stand-ins for asset classes of other modules (each answers the record it stands for and
// stores one int), and a temporary folder with the persistent manager over it.
#include <string>
#include "engine/core/containers/DynamicArray.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/NamedObject.h"
#include "engine/object/serialize/TransferFunctions.h"

class TestAssetBase : public NamedObject
{
public:
    explicit TestAssetBase(MemLabelId label) : NamedObject(label) {}
    int32_t m_Value = 0;
};

template <Type* Storage>
class TestAsset : public TestAssetBase
{
public:
    explicit TestAsset(MemLabelId label) : TestAssetBase(label) {}
    const Type* GetTypeRecord() const override { return Storage; }
    static const Type* GetTypeStatic() { return Storage; }
    QUARN_TRANSFER_OVERRIDES_TO_IMPL()
    template <typename TransferFunction>
    void TransferImpl(TransferFunction& transfer)
    {
        NamedObject::Transfer(transfer);
        transfer.Transfer(m_Value, "m_Value");
    }
};

// A temporary folder searched by a fresh persistent manager; files written there are
// removed with it.
class PersistentFolder
{
public:
    PersistentFolder();
    ~PersistentFolder();
    // Writes objects of the given classes at the given local identifiers (value = identifier).
    void Write(const char* name, std::initializer_list<std::pair<int64_t, const Type*>> objects);
    const std::string& Path() const { return m_Dir; }

private:
    std::string m_Dir;
    dynamic_array<std::string> m_Files;
};
