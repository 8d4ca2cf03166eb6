#pragma once
// Base of every object of the Metal stand-in: a reference count with retain, release and
// autorelease, an optional label, and the per-thread autorelease pools.
//
// Ownership follows the platform's rules: "new..." calls hand the caller one reference it
// must release; every other call that returns an object hands out an autoreleased one that
// stays alive until the innermost autorelease pool of the thread is popped.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace mtl
{
class Object
{
public:
    Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    Object* retain();
    void release();
    // Hands one reference to the thread's innermost pool; returns the object.
    Object* autorelease();
    int32_t retainCount() const { return m_RefCount.load(std::memory_order_acquire); }

    const std::string& label() const { return m_Label; }
    bool hasLabel() const { return m_HasLabel; }
    void setLabel(const char* label); // null clears the label

protected:
    virtual ~Object();

private:
    std::atomic<int32_t> m_RefCount;
    std::string m_Label;
    bool m_HasLabel = false;
};

// Null-safe forms (a message to a missing object does nothing).
template <typename T>
inline T* Retain(T* object)
{
    if (object != nullptr)
        object->retain();
    return object;
}
inline void Release(Object* object)
{
    if (object != nullptr)
        object->release();
}
template <typename T>
inline T* Autorelease(T* object)
{
    if (object != nullptr)
        object->autorelease();
    return object;
}
// Stores `value` retained into `slot`, releasing what the slot held.
template <typename T>
inline void Assign(T*& slot, T* value)
{
    if (value != nullptr)
        value->retain();
    if (slot != nullptr)
        slot->release();
    slot = value;
}

// objc_autoreleasePoolPush / objc_autoreleasePoolPop: a pop releases everything that was
// autoreleased on this thread since the matching push, pools nested inside included.
void* AutoreleasePoolPush();
void AutoreleasePoolPop(void* token);
// Objects waiting in this thread's pools.
size_t AutoreleasePoolPendingCount();

class AutoreleasePool
{
public:
    AutoreleasePool() : m_Token(AutoreleasePoolPush()) {}
    ~AutoreleasePool() { AutoreleasePoolPop(m_Token); }
    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;

private:
    void* m_Token;
};

// Live stand-in objects of the process (for leak checks in tests).
int64_t LiveObjectCount();
} // namespace mtl
