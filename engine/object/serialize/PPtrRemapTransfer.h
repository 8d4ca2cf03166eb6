#pragma once
// Visits every object reference and hands its instance id, with the meta flags of the
// fields around it, to a functor that may replace it. Reads and writes no data.
#include "engine/object/serialize/TransferBase.h"

class GenerateIDFunctor
{
public:
    virtual ~GenerateIDFunctor() {}
    virtual int32_t GenerateInstanceID(int32_t instanceID, uint32_t metaFlags) = 0;
};

class PPtrRemapTransfer : public TransferBase
{
public:
    PPtrRemapTransfer(uint32_t options, bool writeBack);

    bool IsRemapPPtrTransfer() const { return true; }
    void SetGenerateIDFunctor(GenerateIDFunctor* functor) { m_Functor = functor; }
    GenerateIDFunctor* GetGenerateIDFunctor() const { return m_Functor; }
    // Whether replaced instance ids are written back (managed field commands store by it).
    bool IsWriteBack() const { return m_WriteBack; }

    void PushMetaFlag(uint32_t flags);
    void PopMetaFlag();
    uint32_t GetMetaFlags() const { return m_CurrentFlags; }

    template <typename T>
    void Transfer(T& data, const char* /*name*/, uint32_t metaFlags = 0)
    {
        if constexpr (!SerializeTraits<T>::kIsBasic)
        {
            PushMetaFlag(metaFlags);
            SerializeTraits<T>::Transfer(data, *this);
            PopMetaFlag();
        }
    }
    template <typename T>
    void TransferBasicData(T&) {}
    void TransferString(core::string&) {}
    template <typename Container>
    void TransferArray(Container& data)
    {
        typedef typename Container::value_type Element;
        if constexpr (!SerializeTraits<Element>::kIsBasic)
            for (Element& e : data)
                Transfer(e, "data");
    }
    void TransferPPtr(int32_t& instanceID);
    void TransferTypeless(uint32_t*, const char*, uint32_t = 0) {}
    void TransferTypelessData(uint32_t, void*) {}
    void AddMetaFlag(uint32_t) {}
    void Align() {}

private:
    GenerateIDFunctor* m_Functor;
    dynamic_array<uint32_t> m_MetaFlags;
    uint32_t m_CurrentFlags;
    bool m_WriteBack;
};
