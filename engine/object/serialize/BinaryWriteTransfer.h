#pragma once
// Writes the fields in declaration order, without names, in the running machine's order.
#include "engine/object/serialize/CachedWriter.h"
#include "engine/object/serialize/TransferBase.h"

class BinaryWriteTransfer : public TransferBase
{
public:
    explicit BinaryWriteTransfer(uint32_t options = 0, int32_t targetPlatform = -2, int32_t userValue = 0)
        : TransferBase(options), m_TargetPlatform(targetPlatform), m_UserValue(userValue) {}

    bool IsWriting() const { return true; }
    CachedWriter& GetCachedWriter() { return m_Cache; }
    int32_t GetTargetPlatform() const { return m_TargetPlatform; }

    template <typename T>
    void Transfer(T& data, const char* /*name*/, uint32_t /*metaFlags*/ = 0)
    {
        SerializeTraits<T>::Transfer(data, *this);
    }
    template <typename T>
    void TransferBasicData(T& data)
    {
        m_Cache.Write(data);
    }
    void TransferString(core::string& data);
    template <typename Container>
    void TransferArray(Container& data)
    {
        typedef typename Container::value_type Element;
        int32_t count = int32_t(data.size());
        m_Cache.Write(count);
        if constexpr (SerializeTraits<Element>::kIsBasic)
        {
            if (count != 0)
                m_Cache.WriteLarge(data.data(), size_t(count) * sizeof(Element));
        }
        else
        {
            for (Element& e : data)
                Transfer(e, "data");
        }
    }
    void TransferPPtr(int32_t& instanceID);
    void TransferTypeless(uint32_t* byteSize, const char* name, uint32_t metaFlags = 0);
    void TransferTypelessData(uint32_t byteSize, void* data);
    void AddMetaFlag(uint32_t) {}
    void Align() { m_Cache.Align4(); }

private:
    CachedWriter m_Cache;
    int32_t m_TargetPlatform;
    int32_t m_UserValue;
};
