#include "platform/metal/MtlObject.h"
#include <vector>

namespace mtl
{
namespace mtlobject_detail
{
std::atomic<int64_t> g_LiveObjects{0};

// The pools of one thread as one stack of objects; a token is the stack height at the push.
// Objects autoreleased with no pool pushed wait in the stack's bottom until the thread ends.
struct ThreadPools
{
    std::vector<Object*> objects;
    ~ThreadPools() { Drain(0); }
    void Drain(size_t height)
    {
        // Releasing may autorelease further objects: pop one at a time.
        while (objects.size() > height)
        {
            Object* o = objects.back();
            objects.pop_back();
            o->release();
        }
    }
};
ThreadPools& Pools()
{
    thread_local ThreadPools pools;
    return pools;
}
} // namespace mtlobject_detail

Object::Object() : m_RefCount(1)
{
    mtlobject_detail::g_LiveObjects.fetch_add(1, std::memory_order_relaxed);
}

Object::~Object()
{
    mtlobject_detail::g_LiveObjects.fetch_sub(1, std::memory_order_relaxed);
}

Object* Object::retain()
{
    m_RefCount.fetch_add(1, std::memory_order_relaxed);
    return this;
}

void Object::release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

Object* Object::autorelease()
{
    mtlobject_detail::Pools().objects.push_back(this);
    return this;
}

void Object::setLabel(const char* label)
{
    m_HasLabel = label != nullptr;
    m_Label = label != nullptr ? label : "";
}

void* AutoreleasePoolPush()
{
    // Height + 1 so that no token is null.
    return reinterpret_cast<void*>(mtlobject_detail::Pools().objects.size() + 1);
}

void AutoreleasePoolPop(void* token)
{
    const size_t height = reinterpret_cast<size_t>(token);
    if (height == 0)
        return;
    mtlobject_detail::Pools().Drain(height - 1);
}

size_t AutoreleasePoolPendingCount()
{
    return mtlobject_detail::Pools().objects.size();
}

int64_t LiveObjectCount()
{
    return mtlobject_detail::g_LiveObjects.load(std::memory_order_relaxed);
}
} // namespace mtl
