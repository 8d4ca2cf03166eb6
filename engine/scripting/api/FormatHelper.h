#pragma once
// QuarnEngine.FormatHelper: the engine API's string formatting entry, a thin forward onto the
// core library's composite formatting (invariant culture; malformed text or an index past the
// arguments raises System.FormatException).
#include <cstdint>
#include <string_view>
#include "platform/managed/Object.h"

namespace managed
{
class Array;
class Image;
class String;
} // namespace managed

namespace QuarnEngine
{
struct FormatHelper
{
    // String.Format(format, args): a null format or array raises ArgumentNullException.
    static managed::Ref<managed::String> Format(const managed::String* format, const managed::Array* args);
    // The same over a C++ text and argument list (count entries of args are read).
    static managed::Ref<managed::String> Format(std::u16string_view format, managed::Object* const* args,
                                                int32_t count);
};

void RegisterFormatHelper(managed::Image& image);
} // namespace QuarnEngine
