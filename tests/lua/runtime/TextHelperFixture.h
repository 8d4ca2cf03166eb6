#pragma once
// Shared set-up of the text-helper tests: an initialised runtime and UTF-16/UTF-8 helpers.
#include <gtest/gtest.h>
#include <string>
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace luatexttest
{
inline managed::Ref<managed::String> S(const char* utf8) { return managed::String::NewUTF8(utf8); }
inline std::string U8(const managed::String* s)
{
    return s == nullptr ? std::string("<null>") : managed::Utf8Of(managed::ViewOf(s));
}
inline std::string U8(const char16_t* chars, int32_t count)
{
    return managed::Utf8Of(std::u16string_view(chars, size_t(count)));
}

class TextHelperTest : public ::testing::Test
{
protected:
    void SetUp() override { managed::Initialize("LuaTextTests"); }
};

// Runs `body` and answers the full name of the managed exception it raised ("" for none).
template <typename F>
std::string RaisedClass(F body)
{
    try
    {
        body();
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        const managed::Class* c = t.exception->GetClass();
        return std::string(c->nameSpace) + "." + c->name;
    }
    return std::string();
}
} // namespace luatexttest
