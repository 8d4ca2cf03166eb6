#pragma once
// Escapes control characters and quotes: NUL, BEL, BS, TAB, LF, VT, FF, CR, '"', '\\' and '\''
// become \0 \a \b \t \n \v \f \r \" \\ \'; every other character is copied.
#include "platform/managed/Object.h"

namespace managed
{
class String;
}

namespace VelmoraRuntime
{
class TextEscape
{
public:
    // A null text raises System.NullReferenceException.
    static managed::Ref<managed::String> Escape(const managed::String* text);

private:
    TextEscape() = delete;
};
} // namespace VelmoraRuntime
