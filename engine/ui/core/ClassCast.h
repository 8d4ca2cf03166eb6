#pragma once
// A dynamic cast whose answer is kept for the object's class. A class's bases are fixed, so a
// cast from it succeeds for every object of the class or for none; a failing cast walks the
// class's whole base tree comparing type names, which the UI's searches over every component of
// an object (and of its parents) would otherwise pay for each component they pass. Main thread
// only, as the UI is.
#include <typeinfo>
#include <unordered_map>
#include "engine/core/utility/KnownCast.h"

namespace UICore
{
template <typename T, typename From>
T* CachedCast(From* object)
{
    if (object == nullptr)
        return nullptr;
    // Never destroyed: casts may be asked while statics go at exit.
    static std::unordered_map<const std::type_info*, bool>* const known = new std::unordered_map<const std::type_info*, bool>();
    const std::type_info* type = &typeid(*object);
    auto found = known->find(type);
    if (found == known->end())
        found = known->emplace(type, dynamic_cast<T*>(object) != nullptr).first;
    // A class the cast succeeds for: its place within the object is KnownCast's to keep.
    return found->second ? KnownCast<T>(object) : nullptr;
}
} // namespace UICore
