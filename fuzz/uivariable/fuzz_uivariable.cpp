// UI variables: the first byte picks the variable type (0..5, 5 beyond the known ones) and the
// setter family, the next eight bytes give a number, the rest is UTF-8 text (ill-formed text
// becomes U+FFFD). The text goes through the converting setters of every type, the number through
// the integer and float ones; then the text is a text bind's format over three variables.
// Parsing must stay inside the text and end as a value or a managed format, overflow or argument
// error; a format must end as text or a format error, never as a huge allocation.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include "framework/ui/UIVariable.h"
#include "framework/ui/VariableBinds.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace fuzzuivariable_detail
{
managed::Ref<VelmoraRuntime::UIVariable> Make(int32_t type)
{
    managed::Ref<VelmoraRuntime::UIVariable> v = managed::New<VelmoraRuntime::UIVariable>();
    v->type = VelmoraRuntime::UIVariableType(type);
    return v;
}

template <typename F>
void Guarded(F f)
{
    try
    {
        f();
    }
    catch (const managed::ManagedExceptionThrow&)
    {
    }
}
} // namespace fuzzuivariable_detail

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzzuivariable_detail;
    static bool started = [] {
        managed::Initialize("Quarn Domain");
        VelmoraRuntime::RegisterUIVariableClasses();
        return true;
    }();
    (void)started;
    if (size < 9)
        return 0;
    int32_t type = data[0] % 6;
    bool init = (data[0] & 0x80) != 0;
    int64_t number;
    std::memcpy(&number, data + 1, 8);
    float single;
    std::memcpy(&single, data + 1, 4);
    std::string utf8(reinterpret_cast<const char*>(data + 9), size - 9);
    managed::Ref<managed::String> text = managed::NewString(managed::U16(utf8));

    for (int32_t t = 0; t < 6; ++t)
    {
        managed::Ref<VelmoraRuntime::UIVariable> v = Make(t);
        Guarded([&] { init ? v->InitValue(text.Get()) : v->SetValue(text.Get()); });
        Guarded([&] { init ? v->InitValue(number) : v->SetValue(number); });
        Guarded([&] { init ? v->InitValue(single) : v->SetValue(single); });
        Guarded([&] { v->SetValue((number & 1) != 0); });
        std::u16string shown;
        v->GetValueText(shown);
        (void)v->GetValue();
    }

    managed::Ref<VelmoraRuntime::UIVariable> values[3] = {Make(type), Make(1), Make(3)};
    Guarded([&] { values[0]->SetValue(text.Get()); });
    values[1]->SetInteger(number);
    values[2]->SetString(text.Get());
    VelmoraRuntime::UIVariable* raw[4] = {values[0].Get(), values[1].Get(), values[2].Get(), nullptr};
    std::u16string out;
    std::string error;
    bool ok = VelmoraRuntime::VariableBindText::FormatValues(text.Get(), raw, 4, out, error);
    // Every placeholder adds at most its widest alignment or its value's text.
    if (ok && out.size() > size * (size_t(VelmoraRuntime::VariableBindText::kMaxAlignment) + 2 * size + 64))
        __builtin_trap();
    if (!ok && error.empty())
        __builtin_trap();
    return 0;
}
