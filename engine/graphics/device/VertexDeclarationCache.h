#pragma once
// The vertex declaration cache shared by the back ends and the recorder: one declaration per
// 32-byte channel description. Lookups read the published map without a lock; new
// declarations go to the pending map under the mutex and are published by
// CommitPendingVertexDeclarations at a point where no other thread reads (frame end, or
// SyncGraphicsJobs).
#include <map>
#include "engine/core/memory/STLAllocator.h"
#include "engine/core/threads/Mutex.h"
#include "engine/graphics/mesh/VertexData.h"

// The device interface's declaration: each back end derives its own and the cache owns them.
class VertexDeclaration
{
public:
    virtual ~VertexDeclaration() {}
};

class VertexDeclarationCache
{
public:
    VertexDeclarationCache();
    // Derived caches call ClearVertexDeclarations in their own destructors, while their
    // DestroyVertexDeclaration still exists.
    virtual ~VertexDeclarationCache();
    VertexDeclarationCache(const VertexDeclarationCache&) = delete;
    VertexDeclarationCache& operator=(const VertexDeclarationCache&) = delete;

    virtual VertexDeclaration* GetVertexDeclaration(const ChannelLayout& description);
    virtual VertexDeclaration* CreateVertexDeclaration(const ChannelLayout& description) = 0;
    virtual void DestroyVertexDeclaration(VertexDeclaration* declaration) = 0;

    void CommitPendingVertexDeclarations();
    void ClearVertexDeclarations();

    size_t GetPublishedCount() const { return m_Published.size(); }
    size_t GetPendingCount() const;

private:
    typedef std::map<ChannelLayout, VertexDeclaration*, ChannelLayoutLessFunctor,
                     stl_allocator<std::pair<const ChannelLayout, VertexDeclaration*>, kMemVertexData>>
        DeclarationMap;

    DeclarationMap m_Published;
    DeclarationMap m_Pending;
    mutable Mutex m_Mutex;
};
