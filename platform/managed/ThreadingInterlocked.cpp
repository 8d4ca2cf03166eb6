// System.Threading.Interlocked: the floating forms compare bits; the reference forms move the
// slot's reference count with the pointer.
#include "platform/managed/ThreadingInterlocked.h"
#include <cstring>
#include "platform/managed/ClassBuilder.h"

namespace managed
{
namespace interlocked_detail
{
template <typename F, typename I>
F ExchangeBits(F& location, F value)
{
    I bits;
    std::memcpy(&bits, &value, sizeof(bits));
    I old = __atomic_exchange_n(reinterpret_cast<I*>(&location), bits, __ATOMIC_SEQ_CST);
    F result;
    std::memcpy(&result, &old, sizeof(result));
    return result;
}

template <typename F, typename I>
F CompareExchangeBits(F& location, F value, F comparand)
{
    I bits, expected;
    std::memcpy(&bits, &value, sizeof(bits));
    std::memcpy(&expected, &comparand, sizeof(expected));
    __atomic_compare_exchange_n(reinterpret_cast<I*>(&location), &expected, bits, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    F result;
    std::memcpy(&result, &expected, sizeof(result));
    return result;
}

Object** SlotOf(Ref<Object>& location)
{
    static_assert(sizeof(Ref<Object>) == sizeof(Object*), "a reference slot is one pointer");
    return reinterpret_cast<Object**>(&location);
}

// The managed forms: a reference parameter is the caller's slot.
Ref<Object> ManagedExchange(Object** location, Object* value)
{
    return Interlocked::ExchangeRef(*reinterpret_cast<Ref<Object>*>(location), Ref<Object>(value));
}
Ref<Object> ManagedCompareExchange(Object** location, Object* value, Object* comparand)
{
    return Interlocked::CompareExchangeRef(*reinterpret_cast<Ref<Object>*>(location), Ref<Object>(value), comparand);
}
} // namespace interlocked_detail

float Interlocked::ExchangeSingle(float& location, float value)
{
    return interlocked_detail::ExchangeBits<float, uint32_t>(location, value);
}

double Interlocked::ExchangeDouble(double& location, double value)
{
    return interlocked_detail::ExchangeBits<double, uint64_t>(location, value);
}

float Interlocked::CompareExchangeSingle(float& location, float value, float comparand)
{
    return interlocked_detail::CompareExchangeBits<float, uint32_t>(location, value, comparand);
}

double Interlocked::CompareExchangeDouble(double& location, double value, double comparand)
{
    return interlocked_detail::CompareExchangeBits<double, uint64_t>(location, value, comparand);
}

Ref<Object> Interlocked::ExchangeRef(Ref<Object>& location, Ref<Object> value)
{
    Object* old = __atomic_exchange_n(interlocked_detail::SlotOf(location), value.Detach(), __ATOMIC_SEQ_CST);
    return Ref<Object>::Adopt(old);
}

Ref<Object> Interlocked::CompareExchangeRef(Ref<Object>& location, Ref<Object> value, Object* comparand)
{
    Object** slot = interlocked_detail::SlotOf(location);
    Object* expected = comparand;
    Object* incoming = value.Get();
    // The slot takes the new value's reference only when the swap happens; the old value's
    // reference passes to the caller.
    if (__atomic_compare_exchange_n(slot, &expected, incoming, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
    {
        value.Detach();
        return Ref<Object>::Adopt(expected);
    }
    return Ref<Object>(expected);
}

void RegisterInterlocked(Image& image)
{
    Class* c = CreateClass(&image, "System.Threading", "Interlocked");
    c->parent = Corlib().object;
    c->flags = kClassAbstract | kClassSealed;
    AddMethod(c, "Increment", &Interlocked::Increment);
    AddMethod(c, "Increment", &Interlocked::Increment64);
    AddMethod(c, "Decrement", &Interlocked::Decrement);
    AddMethod(c, "Decrement", &Interlocked::Decrement64);
    AddMethod(c, "Add", &Interlocked::Add);
    AddMethod(c, "Add", &Interlocked::Add64);
    AddMethod(c, "Exchange", &Interlocked::Exchange);
    AddMethod(c, "Exchange", &Interlocked::Exchange64);
    AddMethod(c, "Exchange", &Interlocked::ExchangeSingle);
    AddMethod(c, "Exchange", &Interlocked::ExchangeDouble);
    AddMethod(c, "Exchange", &interlocked_detail::ManagedExchange);
    AddMethod(c, "CompareExchange", &Interlocked::CompareExchange);
    AddMethod(c, "CompareExchange", &Interlocked::CompareExchange64);
    AddMethod(c, "CompareExchange", &Interlocked::CompareExchangeSingle);
    AddMethod(c, "CompareExchange", &Interlocked::CompareExchangeDouble);
    AddMethod(c, "CompareExchange", &interlocked_detail::ManagedCompareExchange);
    AddMethod(c, "Read", &Interlocked::Read);
    AddMethod(c, "MemoryBarrier", &Interlocked::MemoryBarrier);
}
} // namespace managed
