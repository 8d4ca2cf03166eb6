#pragma once
// Whether a type may be moved in memory with a plain byte copy (and its old bytes dropped).
// dynamic_array grows such element arrays with a reallocation instead of element moves.
#include <type_traits>

namespace core
{
template <typename T>
struct is_trivially_relocatable : std::is_trivially_copyable<T>
{
};
} // namespace core
