#include "platform/managed/Enumerator.h"
#include "engine/core/memory/MemoryMacros.h"

namespace managed
{
void IEnumerator::Reset()
{
    RaiseException("System", "NotSupportedException", nullptr);
}

Enumerator CoroutineEnumerator::promise_type::get_return_object()
{
    Handle h = Handle::from_promise(*this);
    Ref<CoroutineEnumerator> e = New<CoroutineEnumerator>(h);
    if (!e)
    {
        h.destroy();
        RaiseException("System", "OutOfMemoryException", nullptr);
    }
    return Enumerator(Ref<IEnumerator>(e.Get()));
}

void* CoroutineEnumerator::promise_type::operator new(size_t size)
{
    void* p = AllocateMemory(size, 16, kMemManaged, 0, __FILE__, __LINE__);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void CoroutineEnumerator::promise_type::operator delete(void* p)
{
    FreeMemory(p, kMemManaged);
}

Class* CoroutineEnumerator::StaticClass()
{
    static Class* klass = [] {
        Class* k = CreateClass(GetCorlib(), "", "<Coroutine>Enumerator");
        k->parent = Corlib().object;
        k->interfaces.push_back(Corlib().enumerator);
        k->instanceSize = int32_t(sizeof(CoroutineEnumerator));
        k->flags |= kClassSealed;
        s_Class = k;
        return k;
    }();
    return klass;
}

CoroutineEnumerator::~CoroutineEnumerator()
{
    if (m_Handle)
        m_Handle.destroy();
}

bool CoroutineEnumerator::MoveNext()
{
    if (!m_Handle || m_Handle.done())
        return false;
    m_Handle.resume();
    promise_type& p = m_Handle.promise();
    if (p.error)
    {
        std::exception_ptr e = p.error;
        p.error = nullptr;
        std::rethrow_exception(e);
    }
    return !m_Handle.done();
}
} // namespace managed
