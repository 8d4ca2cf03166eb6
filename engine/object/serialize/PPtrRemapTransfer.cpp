#include "engine/object/serialize/PPtrRemapTransfer.h"

PPtrRemapTransfer::PPtrRemapTransfer(uint32_t options, bool writeBack)
    : TransferBase(options), m_Functor(nullptr), m_MetaFlags(kMemSerialization), m_CurrentFlags(0),
      m_WriteBack(writeBack)
{
    m_MetaFlags.reserve(4);
    m_MetaFlags.push_back(0);
}

void PPtrRemapTransfer::PushMetaFlag(uint32_t flags)
{
    m_CurrentFlags = flags | m_MetaFlags.back();
    m_MetaFlags.push_back(m_CurrentFlags);
}

void PPtrRemapTransfer::PopMetaFlag()
{
    if (m_MetaFlags.size() > 1)
        m_MetaFlags.pop_back();
    m_CurrentFlags = m_MetaFlags.back();
}

void PPtrRemapTransfer::TransferPPtr(int32_t& instanceID)
{
    if (m_Functor == nullptr)
        return;
    int32_t id = m_Functor->GenerateInstanceID(instanceID, m_CurrentFlags);
    if (m_WriteBack)
        instanceID = id;
}
