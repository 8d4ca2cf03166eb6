#include "engine/graphics/device/VertexDeclarationCache.h"

VertexDeclarationCache::VertexDeclarationCache() {}

VertexDeclarationCache::~VertexDeclarationCache() {}

VertexDeclaration* VertexDeclarationCache::GetVertexDeclaration(const ChannelLayout& description)
{
    // Published entries change only while no reader runs.
    DeclarationMap::const_iterator it = m_Published.find(description);
    if (it != m_Published.end())
        return it->second;
    Mutex::AutoLock lock(m_Mutex);
    it = m_Pending.find(description);
    if (it != m_Pending.end())
        return it->second;
    VertexDeclaration* declaration = CreateVertexDeclaration(description);
    m_Pending.insert(DeclarationMap::value_type(description, declaration));
    return declaration;
}

void VertexDeclarationCache::CommitPendingVertexDeclarations()
{
    Mutex::AutoLock lock(m_Mutex);
    // An entry already published for the same description stays; the duplicate is destroyed
    // rather than leaked.
    for (DeclarationMap::const_iterator it = m_Pending.begin(); it != m_Pending.end(); ++it)
        if (!m_Published.insert(*it).second && it->second != m_Published[it->first])
            DestroyVertexDeclaration(it->second);
    m_Pending.clear();
}

void VertexDeclarationCache::ClearVertexDeclarations()
{
    CommitPendingVertexDeclarations();
    for (DeclarationMap::iterator it = m_Published.begin(); it != m_Published.end(); ++it)
        DestroyVertexDeclaration(it->second);
    m_Published.clear();
}

size_t VertexDeclarationCache::GetPendingCount() const
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Pending.size();
}
