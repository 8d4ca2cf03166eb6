#pragma once
// Reads fields in declaration order through a CachedReader; the swapped kind reverses the
// bytes of every value wider than a byte.
#include <type_traits>
#include "engine/object/serialize/ByteSwap.h"
#include "engine/object/serialize/CachedReader.h"
#include "engine/object/serialize/TransferBase.h"

// Object-reference mapping shared by every reading and writing kind.
int32_t StoredPPtrToInstanceID(int32_t fileID, int64_t pathID, uint32_t options);
void InstanceIDToStoredPPtr(int32_t instanceID, uint32_t options, int32_t& fileID, int64_t& pathID);

template <typename Derived, bool kSwap>
class BinaryReadTransferImpl : public TransferBase
{
public:
    explicit BinaryReadTransferImpl(uint32_t options) : TransferBase(options) {}

    bool IsReading() const { return true; }
    CachedReader& GetCachedReader() { return m_Cache; }

    template <typename T>
    void Transfer(T& data, const char* /*name*/, uint32_t /*metaFlags*/ = 0)
    {
        SerializeTraits<T>::Transfer(data, Self());
    }
    template <typename T>
    void TransferBasicData(T& data)
    {
        if constexpr (sizeof(T) == 1 && std::is_same_v<T, bool>)
        {
            uint8_t v;
            m_Cache.Read(v);
            data = v != 0;
        }
        else
        {
            m_Cache.Read(data);
            if constexpr (kSwap)
                SwapEndianBytes(data);
        }
    }
    void TransferString(core::string& data)
    {
        int32_t length;
        TransferBasicData(length);
        if (!CheckCount(length, 1))
            length = 0;
        // Exactly the stored length: a read string is not about to grow.
        data.resize(size_t(length), false);
        if (length != 0)
        {
            if constexpr (kSwap)
            {
                char* chars = data.data();
                for (int32_t i = 0; i < length; ++i)
                    m_Cache.Read(chars[i]);
            }
            else
                m_Cache.ReadDirect(data.data(), size_t(length));
        }
        Align();
    }
    template <typename Container>
    void TransferArray(Container& data)
    {
        typedef typename Container::value_type Element;
        int32_t count;
        TransferBasicData(count);
        if (!CheckCount(count, size_t(SerializeMinimumStreamSize<Element>())))
            count = 0;
        if constexpr (SerializeTraits<Element>::kIsBasic && !kSwap && !std::is_same_v<Element, bool>)
        {
            // Every element is overwritten by the bulk read.
            if constexpr (requires { data.resize_uninitialized(size_t(count)); })
                data.resize_uninitialized(size_t(count));
            else
                data.resize(size_t(count));
            if (count != 0)
                m_Cache.ReadDirect(data.data(), size_t(count) * sizeof(Element));
        }
        else
        {
            data.resize(size_t(count));
            for (Element& e : data)
                Transfer(e, "data");
        }
    }
    void TransferPPtr(int32_t& instanceID);
    void TransferTypeless(uint32_t* byteSize, const char* name, uint32_t metaFlags = 0);
    void TransferTypelessData(uint32_t byteSize, void* data);
    void ReadDirect(void* destination, size_t length) { m_Cache.ReadDirect(destination, length); }
    void AddMetaFlag(uint32_t) {}
    void Align() { m_Cache.Align4(); }

protected:
    // A stored count the remaining data cannot hold marks the stream out of bounds.
    bool CheckCount(int32_t count, size_t elementSize)
    {
        if (count < 0)
            return m_Cache.CheckRange(m_Cache.GetRangeEnd(), 1);
        return m_Cache.CheckAhead(uint64_t(count) * elementSize);
    }
    Derived& Self() { return static_cast<Derived&>(*this); }
    CachedReader m_Cache;
};

class BinaryReadTransfer : public BinaryReadTransferImpl<BinaryReadTransfer, false>
{
public:
    explicit BinaryReadTransfer(uint32_t options = 0) : BinaryReadTransferImpl(options) {}
};

class SwappedBinaryReadTransfer : public BinaryReadTransferImpl<SwappedBinaryReadTransfer, true>
{
public:
    explicit SwappedBinaryReadTransfer(uint32_t options = kSwapEndianess) : BinaryReadTransferImpl(options) {}
};

extern template class BinaryReadTransferImpl<BinaryReadTransfer, false>;
extern template class BinaryReadTransferImpl<SwappedBinaryReadTransfer, true>;
