#pragma once
// Blob record building blocks: self-relative offset pointers, variable-length arrays made of a
// count member and an offset pointer, the block-size pass, and how every transfer kind treats
// them. Included by record transfer code only (it pulls in the transfer headers).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include "engine/animation/kinemo/KinemoMath.h"
#include "engine/animation/kinemo/KinemoMemory.h"
#include "engine/object/serialize/BinaryReadTransfer.h"
#include "engine/object/serialize/BlobWriteTransfer.h"
#include "engine/object/serialize/SerializeTraits.h"

namespace kinemo
{

// Byte distance from this field to its target; 0 is null. Relative, so never copied by value.
template <typename T>
class OffsetPtr
{
public:
    typedef T value_type;
    OffsetPtr() : m_Offset(0) {}
    OffsetPtr(const OffsetPtr&) = delete;
    OffsetPtr& operator=(const OffsetPtr&) = delete;

    T* Get() const
    {
        return m_Offset == 0 ? nullptr
                             : reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(this) + uintptr_t(m_Offset));
    }
    void Set(T* target)
    {
        m_Offset = target == nullptr ? 0
                                     : int64_t(reinterpret_cast<uintptr_t>(target) - reinterpret_cast<uintptr_t>(this));
    }
    OffsetPtr& operator=(T* target)
    {
        Set(target);
        return *this;
    }
    bool IsNull() const { return m_Offset == 0; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    T& operator[](size_t i) const { return Get()[i]; }
    int64_t GetOffset() const { return m_Offset; }

    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    int64_t m_Offset;
};

inline memory::Allocator* GetTransferAllocator(const void* userData)
{
    return static_cast<memory::Allocator*>(const_cast<void*>(userData));
}

// The evaluation's own records and buffers in an allocator's memory (null when it has none):
// one default record, `count` zero-filled elements, and the matching free. Blocks keep at least
// 16-byte alignment for the vector members.
template <typename T>
T* NewKinemoRecord(memory::Allocator& allocator)
{
    void* block = allocator.Allocate(sizeof(T), alignof(T) > 16 ? alignof(T) : 16);
    return block != nullptr ? new (block) T() : nullptr;
}
inline void* NewZeroedKinemoBlock(size_t count, size_t elementSize, size_t alignment, memory::Allocator& allocator)
{
    if (count == 0)
        return nullptr;
    void* block = allocator.Allocate(count * elementSize, alignment > 16 ? alignment : 16);
    if (block != nullptr)
        std::memset(block, 0, count * elementSize);
    return block;
}
template <typename T>
T* NewZeroedKinemoArray(size_t count, memory::Allocator& allocator)
{
    return static_cast<T*>(NewZeroedKinemoBlock(count, sizeof(T), alignof(T), allocator));
}
inline void FreeKinemoBlock(const void* pointer, memory::Allocator& allocator)
{
    if (pointer != nullptr)
        allocator.Deallocate(const_cast<void*>(pointer));
}

// Makes one default element in place; records take their defaults from member initialisers.
template <typename T>
T* NewBlobElements(memory::Allocator* allocator, size_t count)
{
    if (allocator == nullptr || count == 0)
        return nullptr;
    void* block = allocator->Allocate(count * sizeof(T), alignof(T));
    if (block == nullptr)
        return nullptr;
    T* elements = static_cast<T*>(block);
    for (size_t i = 0; i < count; ++i)
        new (elements + i) T();
    return elements;
}

} // namespace kinemo

// Computes a record's block size by the layout rule: each field at the next multiple of its
// alignment; offset targets are not counted.
class BlobSizeTransfer : public TransferBase
{
public:
    explicit BlobSizeTransfer(bool wideOffsets = true) : m_Size(0), m_WideOffsets(wideOffsets) {}

    bool IsWriting() const { return true; }
    bool HasWideOffsets() const { return m_WideOffsets; }

    template <typename T>
    void Transfer(T& data, const char* /*name*/, uint32_t /*metaFlags*/ = 0)
    {
        if constexpr (std::is_arithmetic_v<T>)
            AddField(sizeof(T), sizeof(T));
        else
        {
            // A nested record starts and ends at its alignment, trailing padding included.
            AddField(0, alignof(T));
            data.Transfer(*this);
            AddField(0, alignof(T));
        }
    }
    template <typename T>
    void TransferBasicData(T&)
    {
        AddField(sizeof(T), sizeof(T));
    }
    void AddField(size_t size, size_t alignment)
    {
        m_Size = (m_Size + alignment - 1) & ~(alignment - 1);
        m_Size += size;
    }
    void AddOffset()
    {
        AddField(m_WideOffsets ? 8 : 4, 8);
        if (!m_WideOffsets)
            m_Size = (m_Size + 7) & ~size_t(7);
    }
    size_t GetSize(size_t recordAlignment) const
    {
        return (m_Size + recordAlignment - 1) & ~(recordAlignment - 1);
    }
    void Align() {}

private:
    size_t m_Size;
    bool m_WideOffsets;
};

namespace kinemo
{

template <typename TF>
constexpr bool kIsBlobWrite = std::is_same_v<TF, BlobWriteTransfer>;
template <typename TF>
constexpr bool kIsBlobSize = std::is_same_v<TF, BlobSizeTransfer>;

// A blob array seen as a container by the stream transfers: resizing allocates fresh storage
// from the transfer's allocator (the old storage stays with that allocator).
template <typename T>
class BlobArrayRef
{
public:
    typedef T value_type;
    BlobArrayRef(OffsetPtr<T>& pointer, uint32_t& count, memory::Allocator* allocator)
        : m_Pointer(pointer), m_Count(count), m_Allocator(allocator) {}

    size_t size() const { return m_Count; }
    size_t capacity() const { return m_Count; }
    T* data() const { return m_Pointer.Get(); }
    T* begin() const { return m_Pointer.Get(); }
    T* end() const { return m_Pointer.Get() + m_Count; }
    T& operator[](size_t i) const { return m_Pointer.Get()[i]; }
    void resize(size_t count)
    {
        T* elements = NewBlobElements<T>(m_Allocator, count);
        m_Pointer.Set(elements);
        m_Count = elements == nullptr ? 0 : uint32_t(count);
    }
    // Every element is overwritten by the caller's bulk read.
    void resize_uninitialized(size_t count)
    {
        void* block = (m_Allocator == nullptr || count == 0) ? nullptr
                                                              : m_Allocator->Allocate(count * sizeof(T), alignof(T));
        m_Pointer.Set(static_cast<T*>(block));
        m_Count = block == nullptr ? 0 : uint32_t(count);
    }

private:
    OffsetPtr<T>& m_Pointer;
    uint32_t& m_Count;
    memory::Allocator* m_Allocator;
};

// A fixed-capacity inline array seen as a container: memory holds every entry, the stream a
// count (always the capacity on writing).
template <typename T, size_t N>
class StaticVectorRef
{
public:
    typedef T value_type;
    explicit StaticVectorRef(T (&entries)[N]) : m_Entries(entries) {}
    size_t size() const { return N; }
    T* data() const { return m_Entries; }
    T* begin() const { return m_Entries; }
    T* end() const { return m_Entries + N; }
    T& operator[](size_t i) const { return m_Entries[i]; }

private:
    T* m_Entries;
};

// Reads a stored static vector: the first N entries are kept, surplus entries are read past,
// and entries beyond a shorter stored count keep their values.
template <typename T, size_t N, typename TransferFunction>
void ReadStaticVectorEntries(TransferFunction& transfer, T (&entries)[N])
{
    if constexpr (requires { transfer.GetActiveNode(); })
    {
        int32_t count = 0;
        if (!transfer.BeginArrayTransfer("Array", "Array", count))
            return;
        uint32_t kept = count < 0 ? 0u : (uint32_t(count) < N ? uint32_t(count) : uint32_t(N));
        for (uint32_t i = 0; i < kept; ++i)
            transfer.Transfer(entries[i], "data");
        transfer.EndArrayTransfer();
    }
    else
    {
        int32_t count = 0;
        transfer.TransferBasicData(count);
        // Every stored entry takes at least one byte: a count the data cannot hold is refused.
        if (count <= 0 || !transfer.GetCachedReader().CheckAhead(uint64_t(count)))
            return;
        for (int32_t i = 0; i < count; ++i)
        {
            if (size_t(i) < N)
                transfer.Transfer(entries[i], "data");
            else
            {
                T surplus{};
                transfer.Transfer(surplus, "data");
            }
        }
    }
}

// Declared ahead: static vectors of basic values find it by ordinary lookup, not by ADL.
template <typename T>
void BlobWriteElement(BlobWriteTransfer& transfer, T& value);

template <typename T, size_t N, typename TransferFunction>
void TransferStaticVector(TransferFunction& transfer, T (&entries)[N], const char* name)
{
    if constexpr (kIsBlobWrite<TransferFunction>)
    {
        for (size_t i = 0; i < N; ++i)
            BlobWriteElement(transfer, entries[i]);
    }
    else if constexpr (kIsBlobSize<TransferFunction>)
    {
        for (size_t i = 0; i < N; ++i)
            transfer.Transfer(entries[i], "data");
    }
    else
    {
        StaticVectorRef<T, N> ref(entries);
        transfer.Transfer(ref, name);
    }
}

// Writes one value of a blob image: records through their own Transfer, basic values directly.
template <typename T>
void BlobWriteElement(BlobWriteTransfer& transfer, T& value)
{
    if constexpr (std::is_arithmetic_v<T>)
        transfer.TransferBasicData(value);
    else
    {
        // Records sit at their alignment and fill their stride, as in memory.
        transfer.AlignTo(alignof(T));
        value.Transfer(transfer);
        transfer.AlignTo(alignof(T));
    }
}

// Bytes one element takes in a stream at least: basic values their size, records that declare
// it their kStreamSize, anything else one byte.
template <typename T>
constexpr uint64_t BlobStreamSize()
{
    if constexpr (std::is_arithmetic_v<T>)
        return sizeof(T);
    else if constexpr (requires { T::kStreamSize; })
        return T::kStreamSize;
    else if constexpr (requires { typename T::value_type; } && std::is_same_v<T, OffsetPtr<typename T::value_type>>)
        return BlobStreamSize<typename T::value_type>(); // a slot is stored as its record
    else
        return 1;
}

// Count member plus offset pointer member, transferred as one "vector" field.
template <typename T, typename TransferFunction>
void TransferBlobArray(TransferFunction& transfer, OffsetPtr<T>& pointer, uint32_t& count, const char* name)
{
    if constexpr (kIsBlobWrite<TransferFunction>)
    {
        transfer.TransferBasicData(count);
        T* elements = pointer.Get();
        bool hasTarget = count != 0 && elements != nullptr;
        BlobOffsetRecord record;
        transfer.WriteOffset(hasTarget, &record, alignof(T));
        if (hasTarget)
        {
            transfer.Push(size_t(count) * sizeof(T), elements, alignof(T));
            for (uint32_t i = 0; i < count; ++i)
                BlobWriteElement(transfer, elements[i]);
            transfer.Pop();
            transfer.ReduceCopy(record, alignof(T));
        }
    }
    else if constexpr (kIsBlobSize<TransferFunction>)
    {
        transfer.AddField(4, 4);
        transfer.AddOffset();
    }
    else if constexpr (requires { transfer.GetCachedReader(); } && !requires { transfer.GetActiveNode(); })
    {
        // Binary readers: the count is checked against the stored size of its elements before
        // anything is allocated.
        int32_t stored = 0;
        transfer.TransferBasicData(stored);
        CachedReader& reader = transfer.GetCachedReader();
        if (stored < 0)
        {
            reader.CheckRange(reader.GetRangeEnd(), 1);
            stored = 0;
        }
        else if (!reader.CheckAhead(uint64_t(stored) * BlobStreamSize<T>()))
            stored = 0;
        BlobArrayRef<T> ref(pointer, count, GetTransferAllocator(transfer.GetUserData()));
        constexpr bool kSwapped = std::is_same_v<TransferFunction, SwappedBinaryReadTransfer>;
        if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool> && !kSwapped)
        {
            ref.resize_uninitialized(size_t(stored));
            if (ref.size() != 0)
                reader.ReadDirect(ref.data(), ref.size() * sizeof(T));
        }
        else
        {
            ref.resize(size_t(stored));
            for (T& element : ref)
                transfer.Transfer(element, "data");
        }
    }
    else
    {
        if (transfer.IsRemapPPtrTransfer())
            return;
        BlobArrayRef<T> ref(pointer, count, GetTransferAllocator(transfer.GetUserData()));
        transfer.Transfer(ref, name);
    }
}

// The second of two arrays sharing one count member (the skeleton's nodes and ids): streams
// store it as an array of its own, a blob image only as its offset pointer, since the record
// holds no second count.
template <typename T, typename TransferFunction>
void TransferBlobArraySharedCount(TransferFunction& transfer, OffsetPtr<T>& pointer, uint32_t& count, const char* name)
{
    if constexpr (kIsBlobWrite<TransferFunction>)
    {
        T* elements = pointer.Get();
        bool hasTarget = count != 0 && elements != nullptr;
        BlobOffsetRecord record;
        transfer.WriteOffset(hasTarget, &record, alignof(T));
        if (hasTarget)
        {
            transfer.Push(size_t(count) * sizeof(T), elements, alignof(T));
            for (uint32_t i = 0; i < count; ++i)
                BlobWriteElement(transfer, elements[i]);
            transfer.Pop();
            transfer.ReduceCopy(record, alignof(T));
        }
    }
    else if constexpr (kIsBlobSize<TransferFunction>)
        transfer.AddOffset();
    else
        TransferBlobArray(transfer, pointer, count, name);
}

template <typename T>
template <typename TransferFunction>
void OffsetPtr<T>::Transfer(TransferFunction& transfer)
{
    if constexpr (kIsBlobWrite<TransferFunction>)
    {
        T* target = Get();
        BlobOffsetRecord record;
        transfer.WriteOffset(target != nullptr, &record, alignof(T));
        if (target != nullptr)
        {
            transfer.Push(sizeof(T), target, alignof(T));
            BlobWriteElement(transfer, *target);
            transfer.Pop();
            transfer.ReduceCopy(record, alignof(T));
        }
    }
    else if constexpr (kIsBlobSize<TransferFunction>)
        transfer.AddOffset();
    else
    {
        if (transfer.IsRemapPPtrTransfer())
            return;
        if (transfer.IsTypeTreeTransfer() && !transfer.IsReading())
        {
            // The tree describes a default target; the record itself is left alone.
            T temporary{};
            transfer.Transfer(temporary, "data");
            return;
        }
        if (IsNull())
            Set(NewBlobElements<T>(GetTransferAllocator(transfer.GetUserData()), 1));
        if (!IsNull())
            transfer.Transfer(*Get(), "data");
    }
}

namespace math
{

template <typename TransferFunction>
void float3::Transfer(TransferFunction& transfer)
{
    if constexpr (kIsBlobWrite<TransferFunction>)
    {
        // The slot is written whole, at its 16-byte place; the fourth lane is copied as it is
        // in memory.
        transfer.AlignTo(16);
        transfer.TransferBasicData(x);
        transfer.TransferBasicData(y);
        transfer.TransferBasicData(z);
        transfer.TransferBasicData(w);
    }
    else if constexpr (kIsBlobSize<TransferFunction>)
        transfer.AddField(16, 16);
    else
    {
        transfer.AddMetaFlag(0x200000);
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(z, "z");
    }
}

template <typename TransferFunction>
void float4::Transfer(TransferFunction& transfer)
{
    if constexpr (kIsBlobSize<TransferFunction>)
        transfer.AddField(16, 16);
    else if constexpr (kIsBlobWrite<TransferFunction>)
    {
        transfer.AlignTo(16);
        transfer.TransferBasicData(x);
        transfer.TransferBasicData(y);
        transfer.TransferBasicData(z);
        transfer.TransferBasicData(w);
    }
    else
    {
        transfer.AddMetaFlag(0x200000);
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(z, "z");
        transfer.Transfer(w, "w");
    }
}

template <typename TransferFunction>
void xform::Transfer(TransferFunction& transfer)
{
    if constexpr (kIsBlobWrite<TransferFunction> || kIsBlobSize<TransferFunction>)
    {
        t.Transfer(transfer);
        q.Transfer(transfer);
        s.Transfer(transfer);
    }
    else
    {
        transfer.Transfer(t, "t");
        transfer.Transfer(q, "q");
        transfer.Transfer(s, "s");
    }
}

} // namespace math
} // namespace kinemo

template <typename T>
struct SerializeTraits<kinemo::OffsetPtr<T>>
{
    static const bool kIsBasic = false;
    static const int kBeginFlags = 0;
    static const char* GetTypeString() { return "OffsetPtr"; }
    template <typename TransferFunction>
    static void Transfer(kinemo::OffsetPtr<T>& data, TransferFunction& transfer)
    {
        data.Transfer(transfer);
    }
};

template <typename T>
struct SerializeTraits<kinemo::BlobArrayRef<T>> : SerializeContainerTraits<kinemo::BlobArrayRef<T>>
{
};

template <typename T, size_t N>
struct SerializeTraits<kinemo::StaticVectorRef<T, N>>
{
    static const bool kIsBasic = false;
    static const int kBeginFlags = 1;
    static const char* GetTypeString() { return "staticvector"; }
    template <typename TransferFunction>
    static void Transfer(kinemo::StaticVectorRef<T, N>& data, TransferFunction& transfer)
    {
        if constexpr (requires { transfer.GetCachedReader(); } && !requires { transfer.GetCachedWriter(); })
            kinemo::ReadStaticVectorEntries(transfer, *reinterpret_cast<T(*)[N]>(data.data()));
        else
            transfer.TransferArray(data);
    }
};
