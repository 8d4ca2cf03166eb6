// The layout facts engine code reads directly; any change that breaks one fails here.
#include <cstddef>
#include "platform/managed/List.h"
#include "platform/managed/Runtime.h"

namespace managed
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(Object) == 16, "header: virtual table pointer and one 64-bit word");
static_assert(sizeof(Array) == 32, "array elements start 32 bytes in");
static_assert(sizeof(BoxedValue) == 16, "a boxed value starts right after the header");
static_assert(offsetof(List<int32_t>, m_Items) == 16, "list: the item array right after the header");
static_assert(offsetof(List<int32_t>, m_Size) == 24, "list: the count after the item reference");
static_assert(offsetof(List<int32_t>, m_Version) == 28, "list: the version after the count");
static_assert(offsetof(List<Ref<Object>>, m_Size) == 24, "the same for lists of references");
#pragma GCC diagnostic pop
} // namespace managed
