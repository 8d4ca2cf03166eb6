#pragma once
// How each field type is transferred: its type-tree type name and the transfer body. Classes
// provide `static const char* GetTypeString()` and `template <class TransferFunction> void
// Transfer(TransferFunction&)`; basic values, strings, containers and object references are
// specialised here.
#include <cstdint>
#include <cstdio>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"

template <typename T>
class PPtr;

template <typename T>
struct SerializeTraits
{
    static const bool kIsBasic = false;
    // BeginTransfer flag 1: any stored type name is accepted for this field.
    static const int kBeginFlags = 0;
    static const char* GetTypeString() { return T::GetTypeString(); }
    template <typename TransferFunction>
    static void Transfer(T& data, TransferFunction& transfer)
    {
        data.Transfer(transfer);
    }
};

#define QUARN_BASIC_SERIALIZE_TRAITS(TYPE, NAME)                                                                     \
    template <>                                                                                                        \
    struct SerializeTraits<TYPE>                                                                                       \
    {                                                                                                                  \
        static const bool kIsBasic = true;                                                                             \
        static const int kBeginFlags = 0;                                                                              \
        static const char* GetTypeString() { return NAME; }                                                            \
        template <typename TransferFunction>                                                                           \
        static void Transfer(TYPE& data, TransferFunction& transfer)                                                   \
        {                                                                                                              \
            transfer.TransferBasicData(data);                                                                          \
        }                                                                                                              \
    };

QUARN_BASIC_SERIALIZE_TRAITS(bool, "bool")
QUARN_BASIC_SERIALIZE_TRAITS(char, "char")
QUARN_BASIC_SERIALIZE_TRAITS(int8_t, "SInt8")
QUARN_BASIC_SERIALIZE_TRAITS(uint8_t, "UInt8")
QUARN_BASIC_SERIALIZE_TRAITS(int16_t, "SInt16")
QUARN_BASIC_SERIALIZE_TRAITS(uint16_t, "UInt16")
QUARN_BASIC_SERIALIZE_TRAITS(int32_t, "int")
QUARN_BASIC_SERIALIZE_TRAITS(uint32_t, "unsigned int")
QUARN_BASIC_SERIALIZE_TRAITS(float, "float")
QUARN_BASIC_SERIALIZE_TRAITS(int64_t, "SInt64")
QUARN_BASIC_SERIALIZE_TRAITS(uint64_t, "UInt64")
QUARN_BASIC_SERIALIZE_TRAITS(double, "double")
#undef QUARN_BASIC_SERIALIZE_TRAITS

template <>
struct SerializeTraits<core::string>
{
    static const bool kIsBasic = false;
    static const int kBeginFlags = 0;
    static const char* GetTypeString() { return "string"; }
    template <typename TransferFunction>
    static void Transfer(core::string& data, TransferFunction& transfer)
    {
        transfer.TransferString(data);
    }
};

template <typename Container>
struct SerializeContainerTraits
{
    static const bool kIsBasic = false;
    static const int kBeginFlags = 1;
    static const char* GetTypeString() { return "vector"; }
    template <typename TransferFunction>
    static void Transfer(Container& data, TransferFunction& transfer)
    {
        transfer.TransferArray(data);
    }
};

template <typename T, size_t A>
struct SerializeTraits<dynamic_array<T, A>> : SerializeContainerTraits<dynamic_array<T, A>>
{
};
template <typename T, typename Alloc>
struct SerializeTraits<std::vector<T, Alloc>> : SerializeContainerTraits<std::vector<T, Alloc>>
{
};

// "PPtr<ClassName>" for a referenced class; the text lives until the next call on this thread.
const char* MakePPtrTypeString(const char* className);

template <typename T>
struct SerializeTraits<PPtr<T>>
{
    static const bool kIsBasic = false;
    static const int kBeginFlags = 0;
    static const char* GetTypeString() { return MakePPtrTypeString(T::GetTypeStatic()->GetName()); }
    template <typename TransferFunction>
    static void Transfer(PPtr<T>& data, TransferFunction& transfer)
    {
        // The reference is its instance id alone, so the id's address is the field's (the
        // type-tree builder records it as the field offset).
        static_assert(sizeof(PPtr<T>) == sizeof(int32_t), "a reference is one instance id");
        transfer.TransferPPtr(*reinterpret_cast<int32_t*>(&data));
    }
};

// The fewest bytes one stored element of T takes: basic values their width, records that declare
// `kMinimumStreamSize` (in their traits or themselves) that, anything else one byte. Readers
// refuse a stored count that the remaining data cannot hold at this size.
template <typename T>
constexpr uint64_t SerializeMinimumStreamSize()
{
    if constexpr (SerializeTraits<T>::kIsBasic)
        return sizeof(T);
    else if constexpr (requires { SerializeTraits<T>::kMinimumStreamSize; })
        return SerializeTraits<T>::kMinimumStreamSize;
    else if constexpr (requires { T::kMinimumStreamSize; })
        return T::kMinimumStreamSize;
    else
        return 1;
}

// `TRANSFER(m_Field)` inside a Transfer function.
#define TRANSFER(x) transfer.Transfer(x, #x)
