#pragma once
// The command buffers attached to the events of a camera (25 events) or a light (6): per
// event an array of buffer references and an array of pass masks, one mask per buffer.
// Every entry holds one reference on its buffer. Main thread.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"

class RenderingCommandBuffer;
class RenderNodeQueue;
struct GlobalShaderState;

class RenderEventsContext
{
public:
    typedef dynamic_array<RenderingCommandBuffer*> BufferList;
    typedef dynamic_array<int32_t> MaskList;

    explicit RenderEventsContext(int32_t eventCount);
    // Takes the buffers other holds and gives other deep copies of them in their place.
    RenderEventsContext(RenderEventsContext& other);
    ~RenderEventsContext();
    RenderEventsContext& operator=(const RenderEventsContext&) = delete;

    int32_t GetEventCount() const { return m_EventCount; }
    // Event indices outside 0..count-1 are ignored (Get answers an empty list).
    void Add(int32_t event, RenderingCommandBuffer* buffer, int32_t mask);
    void Remove(int32_t event, RenderingCommandBuffer* buffer);
    void RemoveEvent(int32_t event);
    void RemoveAll();
    const BufferList& Get(int32_t event) const;
    const MaskList& GetMasks(int32_t event) const;
    int32_t GetTotalCount() const;
    void Execute(int32_t event, int32_t passMask, GlobalShaderState& state, RenderNodeQueue* queue);
    void CleanupAll();

private:
    bool Valid(int32_t event) const { return event >= 0 && event < m_EventCount; }
    int32_t m_EventCount;
    BufferList* m_Buffers;
    MaskList* m_Masks;
};
