#include "engine/object/serialize/RemapperNodePool.h"

namespace
{
// Nodes start after the block's link, kept at the default alignment.
const size_t kBlockHeader = QUARN_DEFAULT_ALIGN;
} // namespace

void* RemapperNodePool::Allocate(size_t size)
{
    (void)size;
    if (m_Free == nullptr)
    {
        char* block =
            static_cast<char*>(QUARN_MALLOC(kMemSerialization, kBlockHeader + kNodesPerBlock * m_NodeSize));
        *reinterpret_cast<void**>(block) = m_Blocks;
        m_Blocks = block;
        // Threaded in address order, so a run of inserts takes neighbouring nodes.
        char* first = block + kBlockHeader;
        for (size_t i = kNodesPerBlock; i-- > 0;)
        {
            char* node = first + i * m_NodeSize;
            *reinterpret_cast<void**>(node) = m_Free;
            m_Free = node;
        }
    }
    void* node = m_Free;
    m_Free = *static_cast<void**>(node);
    ++m_Live;
    return node;
}

void RemapperNodePool::Free(void* node)
{
    *static_cast<void**>(node) = m_Free;
    m_Free = node;
    if (--m_Live == 0)
        ReleaseBlocks();
}

void RemapperNodePool::ReleaseBlocks()
{
    while (m_Blocks != nullptr)
    {
        void* next = *static_cast<void**>(m_Blocks);
        QUARN_FREE(kMemSerialization, m_Blocks);
        m_Blocks = next;
    }
    m_Free = nullptr;
}
