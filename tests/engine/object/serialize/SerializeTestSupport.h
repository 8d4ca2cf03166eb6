#pragma once
// Shared fixtures: the transfer helpers, a log capture, and a small value type.
#include <string>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "tests/engine/object/serialize/TransferTestSupport.h"

// Collects the console output of the log entries made while `f` runs.
std::string CaptureLogOutput(void (*body)(void*), void* context);
template <typename F>
std::string CaptureLogOf(F&& f)
{
    return CaptureLogOutput([](void* c) { (*static_cast<F*>(c))(); }, &f);
}
int CountOccurrences(const std::string& text, const std::string& what);

// A small object layout: a few ints, a float array, a string, a reference.
struct Sample
{
    int32_t m_A = 0;
    uint8_t m_Flag = 0;
    float m_B = 0.0f;
    dynamic_array<float> m_Values;
    core::string m_Name;
    int64_t m_Big = 0;
    PPtr<Object> m_Ref;

    static const char* GetTypeString() { return "Sample"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_A);
        TRANSFER(m_Flag);
        transfer.Align();
        TRANSFER(m_B);
        TRANSFER(m_Values);
        TRANSFER(m_Name);
        TRANSFER(m_Big);
        TRANSFER(m_Ref);
    }
};

#include "engine/object/BaseClasses.h"
#include "engine/object/ClassTypes.h"

// An object with a strong and a weak reference, standing in for a real class (its record is
// the GameObject one; a second record, Transform, gives a class of another type).
class RefHolder : public EditorExtension
{
public:
    explicit RefHolder(MemLabelId label) : EditorExtension(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::GameObject; }
    static const Type* GetTypeStatic() { return &TypeStorage::GameObject; }

    QUARN_TRANSFER_OVERRIDES_TO_IMPL()
    void CheckConsistency() override { ++consistencyChecks; }
    void PostLoad(int mode) override
    {
        postLoadMode = mode;
        restrictionAtPostLoad = GetObjectRestrictionFlags();
        if (postLoadOrder != nullptr)
            postLoadOrder->push_back(GetInstanceID());
    }
    // When set, every PostLoad appends the object's instance id.
    static inline dynamic_array<int32_t>* postLoadOrder = nullptr;

    template <typename TransferFunction>
    void TransferImpl(TransferFunction& transfer)
    {
        TRANSFER(m_Value);
        transfer.Transfer(m_Next, "m_Next", kStrongPPtrMask);
        TRANSFER(m_Weak);
        TRANSFER(m_Name);
        if (transfer.IsReading() && onRead != nullptr)
            onRead(*this);
    }
    // When set, called after each read of a holder's fields.
    static inline void (*onRead)(RefHolder&) = nullptr;

    int32_t m_Value = 0;
    PPtr<Object> m_Next;
    PPtr<Object> m_Weak;
    core::string m_Name;
    int consistencyChecks = 0;
    int postLoadMode = -1;
    uint32_t restrictionAtPostLoad = 0;
};

class OtherHolder : public RefHolder
{
public:
    explicit OtherHolder(MemLabelId label) : RefHolder(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::Transform; }
    static const Type* GetTypeStatic() { return &TypeStorage::Transform; }
};

#include "engine/object/serialize/ResourceImage.h"
#include "engine/object/serialize/StreamingInfo.h"

// Holds a payload kept in a resource image beside its file (record: Texture2D).
class StreamHolder : public RefHolder
{
public:
    explicit StreamHolder(MemLabelId label) : RefHolder(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::Texture2D; }
    static const Type* GetTypeStatic() { return &TypeStorage::Texture2D; }

    void Transfer(BinaryWriteTransfer& t) override { TransferStream(t); }
    void Transfer(BinaryReadTransfer& t) override { TransferStream(t); }
    void Transfer(PPtrRemapTransfer& t) override { TransferStream(t); }
    void Transfer(TypeTreeBuildTransfer& t) override { TransferStream(t); }
    void Transfer(SwappedBinaryReadTransfer& t) override { TransferStream(t); }
    void Transfer(TypeTreeReadTransfer& t) override { TransferStream(t); }

    template <typename TransferFunction>
    void TransferStream(TransferFunction& transfer)
    {
        TransferImpl(transfer);
        TransferStreamingInfo(transfer, m_Stream, "m_StreamData");
        if (transfer.IsReading())
        {
            const ResourceImageGroup* images = GetActiveResourceImages();
            payloadRead = images != nullptr && images->ReadStreamedData(m_Stream, payload);
        }
    }

    StreamingInfo m_Stream;
    dynamic_array<uint8_t> payload;
    bool payloadRead = false;
};

// Script behaviours and scripts (records: ManagedBehaviour, ManagedScript).
class ScriptBehaviourHolder : public RefHolder
{
public:
    explicit ScriptBehaviourHolder(MemLabelId label) : RefHolder(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::ManagedBehaviour; }
    int32_t scriptInstanceID = 0;
    bool scriptSetUp = false;
    Object* scriptSeen = nullptr;
};

class ScriptHolder : public RefHolder
{
public:
    explicit ScriptHolder(MemLabelId label) : RefHolder(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::ManagedScript; }
};
