#include "engine/graphics/commandbuffers/RenderEventsContext.h"

#include <new>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/commandbuffers/RenderingCommandBuffer.h"

namespace rendereventscontext_detail
{
const RenderEventsContext::BufferList& EmptyBuffers()
{
    static const RenderEventsContext::BufferList empty;
    return empty;
}
const RenderEventsContext::MaskList& EmptyMasks()
{
    static const RenderEventsContext::MaskList empty;
    return empty;
}
} // namespace rendereventscontext_detail

RenderEventsContext::RenderEventsContext(int32_t eventCount) : m_EventCount(eventCount > 0 ? eventCount : 0)
{
    m_Buffers = static_cast<BufferList*>(QUARN_MALLOC(kMemRenderer, sizeof(BufferList) * size_t(m_EventCount) + 1));
    m_Masks = static_cast<MaskList*>(QUARN_MALLOC(kMemRenderer, sizeof(MaskList) * size_t(m_EventCount) + 1));
    for (int32_t i = 0; i < m_EventCount; ++i)
    {
        new (&m_Buffers[i]) BufferList(kMemDynamicArray);
        new (&m_Masks[i]) MaskList(kMemDynamicArray);
    }
}

RenderEventsContext::RenderEventsContext(RenderEventsContext& other) : RenderEventsContext(other.m_EventCount)
{
    for (int32_t e = 0; e < m_EventCount; ++e)
    {
        m_Buffers[e] = other.m_Buffers[e];
        m_Masks[e] = other.m_Masks[e];
        // Other's entries become fresh copies; the references move to this list.
        for (RenderingCommandBuffer*& buffer : other.m_Buffers[e])
            buffer = new (buffer->GetMemLabel(), 16, __FILE__, __LINE__)
                RenderingCommandBuffer(buffer->GetMemLabel(), *buffer);
    }
}

RenderEventsContext::~RenderEventsContext()
{
    RemoveAll();
    for (int32_t i = 0; i < m_EventCount; ++i)
    {
        m_Buffers[i].~BufferList();
        m_Masks[i].~MaskList();
    }
    QUARN_FREE(kMemRenderer, m_Buffers);
    QUARN_FREE(kMemRenderer, m_Masks);
}

void RenderEventsContext::Add(int32_t event, RenderingCommandBuffer* buffer, int32_t mask)
{
    if (!Valid(event) || buffer == nullptr)
        return;
    buffer->AddRef();
    m_Buffers[event].push_back(buffer);
    m_Masks[event].push_back(mask);
}

void RenderEventsContext::Remove(int32_t event, RenderingCommandBuffer* buffer)
{
    if (!Valid(event))
        return;
    BufferList& buffers = m_Buffers[event];
    MaskList& masks = m_Masks[event];
    size_t kept = 0;
    for (size_t i = 0; i < buffers.size(); ++i)
    {
        if (buffers[i] == buffer)
        {
            buffer->Release();
            continue;
        }
        buffers[kept] = buffers[i];
        masks[kept] = masks[i];
        ++kept;
    }
    buffers.resize_uninitialized(kept);
    masks.resize_uninitialized(kept);
}

void RenderEventsContext::RemoveEvent(int32_t event)
{
    if (!Valid(event))
        return;
    for (RenderingCommandBuffer* buffer : m_Buffers[event])
        buffer->Release();
    m_Buffers[event].clear();
    m_Masks[event].clear();
}

void RenderEventsContext::RemoveAll()
{
    for (int32_t e = 0; e < m_EventCount; ++e)
        RemoveEvent(e);
}

const RenderEventsContext::BufferList& RenderEventsContext::Get(int32_t event) const
{
    return Valid(event) ? m_Buffers[event] : rendereventscontext_detail::EmptyBuffers();
}

const RenderEventsContext::MaskList& RenderEventsContext::GetMasks(int32_t event) const
{
    return Valid(event) ? m_Masks[event] : rendereventscontext_detail::EmptyMasks();
}

int32_t RenderEventsContext::GetTotalCount() const
{
    int32_t total = 0;
    for (int32_t e = 0; e < m_EventCount; ++e)
        total += int32_t(m_Buffers[e].size());
    return total;
}

void RenderEventsContext::Execute(int32_t event, int32_t passMask, GlobalShaderState& state, RenderNodeQueue* queue)
{
    if (!Valid(event))
        return;
    const BufferList& buffers = m_Buffers[event];
    for (size_t i = 0; i < buffers.size(); ++i)
        if ((m_Masks[event][i] & passMask) != 0)
            buffers[i]->Execute(state, queue, 0, nullptr);
}

void RenderEventsContext::CleanupAll()
{
    for (int32_t e = 0; e < m_EventCount; ++e)
        for (RenderingCommandBuffer* buffer : m_Buffers[e])
            buffer->CleanupAfterExecution();
}
