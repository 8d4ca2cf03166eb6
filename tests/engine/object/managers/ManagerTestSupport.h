#pragma once
// Stand-ins for the manager classes of other modules: each answers the record of the class
// it stands for and stores one int, so files of managers can be written and read back.
#include <string>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/serialize/TransferFunctions.h"

class TestManagerBase : public GlobalGameManager
{
public:
    explicit TestManagerBase(MemLabelId label) : GlobalGameManager(label) {}
    int32_t m_Value = 0;
};

template <Type* Storage>
class TestManager : public TestManagerBase
{
public:
    explicit TestManager(MemLabelId label) : TestManagerBase(label) {}
    const Type* GetTypeRecord() const override { return Storage; }
    static const Type* GetTypeStatic() { return Storage; }
    QUARN_TRANSFER_OVERRIDES_TO_IMPL()
    template <typename TransferFunction>
    void TransferImpl(TransferFunction& transfer)
    {
        transfer.Transfer(m_Value, "m_Value");
    }
};

// A non-manager asset and the preload data, also stand-ins.
template <Type* Storage>
class TestAsset : public Object
{
public:
    explicit TestAsset(MemLabelId label) : Object(label) {}
    const Type* GetTypeRecord() const override { return Storage; }
    static const Type* GetTypeStatic() { return Storage; }
    QUARN_TRANSFER_OVERRIDES_TO_IMPL()
    template <typename TransferFunction>
    void TransferImpl(TransferFunction& transfer)
    {
        transfer.Transfer(m_Assets, "m_Assets");
    }
    dynamic_array<PPtr<Object>> m_Assets;
};

typedef TestAsset<&TypeStorage::PreloadData> TestPreloadData;
typedef TestAsset<&TypeStorage::TextAsset> TestTextAsset;

std::string CaptureConsole(void (*body)(void*), void* context);
template <typename F>
std::string CaptureConsoleOf(F&& f)
{
    return CaptureConsole([](void* c) { (*static_cast<F*>(c))(); }, &f);
}
