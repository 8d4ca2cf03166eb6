#pragma once
// Composite formatting, as String.Format does it: "{index[,alignment][:format]}" items,
// "{{" and "}}" for braces; every argument in the invariant culture. A malformed format
// string or an index past the arguments raises System.FormatException.
#include <cstdint>
#include <string>
#include <string_view>
#include "platform/managed/Object.h"

namespace managed
{
class Array;
class String;
class Image;

// The text of one argument: "" for null, strings as they are, boxed numbers, booleans,
// characters, dates and time spans in `format`; other objects through a registered
// ToString(String) when a format is given, else their ToString().
void AppendObjectText(std::u16string& out, Object* value, std::u16string_view format);
void AppendComposite(std::u16string& out, std::u16string_view format, Object* const* args, int32_t count);
Ref<String> FormatComposite(std::u16string_view format, Object* const* args, int32_t count);

// String.Format(format, args) and its one- to three-argument forms. A null format raises
// ArgumentNullException ("format"); a null array ArgumentNullException ("args").
Ref<String> StringFormat(const String* format, const Array* args);
Ref<String> StringFormat1(const String* format, Object* arg0);
Ref<String> StringFormat2(const String* format, Object* arg0, Object* arg1);
Ref<String> StringFormat3(const String* format, Object* arg0, Object* arg1, Object* arg2);

// Adds "Format" to System.String.
void RegisterStringFormat(Image& image);
} // namespace managed
