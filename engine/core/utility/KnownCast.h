#pragma once
// dynamic_cast<T*>, with the answer for the last class seen kept per thread (for each pair of
// types). Hot paths cast objects of the same few classes again and again (a transform's parent,
// a component's game object, each a rect transform nearly always), and a cast walks the class's
// base tree, comparing type names at each step that does not match. A class's bases and their
// places are fixed, so objects of one class reached through the same base subobject (the same
// offset from the whole object) cast alike: a hit costs two reads of the virtual table and gives
// dynamic_cast's pointer, a miss casts and keeps the answer.
#include <cstddef>
#include <type_traits>
#include <typeinfo>

template <typename T, typename From>
T* KnownCast(From* object)
{
    static_assert(std::is_polymorphic_v<From>, "KnownCast needs a class with a virtual table");
    if (object == nullptr)
        return nullptr;
    struct Last
    {
        const std::type_info* type;
        std::ptrdiff_t top;
        std::ptrdiff_t offset;
        bool ok;
    };
    static thread_local Last last = {nullptr, 0, 0, false};
    using Byte = std::conditional_t<std::is_const_v<From>, const char, char>;
    using Whole = std::conditional_t<std::is_const_v<From>, const void, void>;
    Byte* self = reinterpret_cast<Byte*>(object);
    const std::type_info* type = &typeid(*object);
    // Where the source sits in the whole object: an object holding two of its base gives each
    // its own offsets.
    const std::ptrdiff_t top = self - static_cast<Byte*>(dynamic_cast<Whole*>(object));
    if (type != last.type || top != last.top)
    {
        T* cast = dynamic_cast<T*>(object);
        last = Last{type, top, cast != nullptr ? reinterpret_cast<Byte*>(cast) - self : 0, cast != nullptr};
    }
    return last.ok ? reinterpret_cast<T*>(self + last.offset) : nullptr;
}
