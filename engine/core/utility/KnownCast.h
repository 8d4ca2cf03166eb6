#pragma once
// dynamic_cast<T*>, with the answer for the last virtual table seen kept per thread (for each
// pair of types). Hot paths cast objects of the same few classes again and again (a transform's
// parent, a component's game object, each a rect transform nearly always), and a cast walks the
// class's base tree, comparing type names at each step that does not match.
//
// The key is the source subobject's virtual table pointer, not its class and place: the table a
// subobject points at fixes everything dynamic_cast reads (the whole object's offset and class,
// the places of its virtual bases). Its class and offset do not: while a class with virtual
// bases is constructed or destroyed inside a larger one, its subobjects point at the larger
// class's construction tables, whose virtual bases lie elsewhere than in an object of that
// class alone, though typeid and the offset to the whole agree with it. A hit costs one read and
// gives dynamic_cast's pointer; a miss casts and keeps the answer.
#include <cstddef>
#include <cstring>
#include <type_traits>

template <typename T, typename From>
T* KnownCast(From* object)
{
    static_assert(std::is_polymorphic_v<From>, "KnownCast needs a class with a virtual table");
#if defined(__GXX_ABI_VERSION)
    if (object == nullptr)
        return nullptr;
    struct Last
    {
        const void* table;
        std::ptrdiff_t offset;
        bool ok;
    };
    static thread_local Last last = {nullptr, 0, false};
    using Byte = std::conditional_t<std::is_const_v<From>, const char, char>;
    Byte* self = reinterpret_cast<Byte*>(object);
    // In this ABI a polymorphic class's virtual table pointer is its first word.
    const void* table;
    std::memcpy(&table, self, sizeof(table));
    if (table != last.table)
    {
        T* cast = dynamic_cast<T*>(object);
        last = Last{table, cast != nullptr ? reinterpret_cast<Byte*>(cast) - self : 0, cast != nullptr};
    }
    return last.ok ? reinterpret_cast<T*>(self + last.offset) : nullptr;
#else
    return dynamic_cast<T*>(object);
#endif
}
