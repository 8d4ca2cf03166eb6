#include "framework/RectHelper.h"
#include <string>
#include "framework/TextNumbers.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace recthelper_detail
{
RectHelper::Hooks g_Hooks;
Vector3f g_Corners[4];

void NullCorners(managed::Object*, Vector3f corners[4])
{
    for (int i = 0; i < 4; ++i)
        corners[i] = Vector3f(0.0f, 0.0f, 0.0f);
}

std::u16string_view View(const managed::String* s)
{
    if (s == nullptr)
        managed::Raise(managed::NewArgumentNullException("text"));
    return std::u16string_view(s->GetChars(), size_t(s->GetLength()));
}

std::string ToUTF8(std::u16string_view text)
{
    std::string out(text.size() * 3, '\0');
    const int n = managed::ConvertUTF16toUTF8(text.data(), text.size(), out.data());
    out.resize(n < 0 ? 0 : size_t(n));
    return out;
}
} // namespace recthelper_detail

void RectHelper::SetHooks(const Hooks& hooks)
{
    recthelper_detail::g_Hooks = hooks;
}

Vector3f RectHelper::GetWorldCenter(managed::Object* rectTransform)
{
    namespace d = recthelper_detail;
    if (d::g_Hooks.getWorldCorners != nullptr)
        d::g_Hooks.getWorldCorners(rectTransform, d::g_Corners);
    else
        d::NullCorners(rectTransform, d::g_Corners);
    return (d::g_Corners[0] + d::g_Corners[2]) / 2.0f;
}

float RectHelper::GetWorldCenterX(managed::Object* rectTransform)
{
    return GetWorldCenter(rectTransform).x;
}

float RectHelper::GetWorldCenterY(managed::Object* rectTransform)
{
    return GetWorldCenter(rectTransform).y;
}

float RectHelper::GetWorldCenterZ(managed::Object* rectTransform)
{
    return GetWorldCenter(rectTransform).z;
}

bool RectHelper::TryParseRect(std::u16string_view text, Rectf& result)
{
    result = Rectf();
    std::u16string_view groups[4];
    if (!MatchTextNumbers(text, 4, groups))
        return false;
    float v[4];
    for (int i = 0; i < 4; ++i)
        if (!managed::TryParseSingle(groups[i], v[i]))
            return false;
    result = Rectf(v[0], v[1], v[2], v[3]);
    return true;
}

bool RectHelper::TryParseRect(const managed::String* text, Rectf& result)
{
    if (text == nullptr)
    {
        result = Rectf();
        return false;
    }
    return TryParseRect(recthelper_detail::View(text), result);
}

Rectf RectHelper::ParseRect(std::u16string_view text)
{
    Rectf r;
    if (!TryParseRect(text, r))
    {
        const std::string message = "Invalid rect text: '" + recthelper_detail::ToUTF8(text) + "'.";
        managed::RaiseException("System", "FormatException", message.c_str());
    }
    return r;
}

Rectf RectHelper::ParseRect(const managed::String* text)
{
    return ParseRect(recthelper_detail::View(text));
}

Vector4f ValueParser::ParseFour(std::u16string_view text)
{
    if (text.size() < 2)
        managed::RaiseException("System", "ArgumentOutOfRangeException", "Length cannot be less than zero.");
    std::u16string_view inner = text.substr(1, text.size() - 2);
    float v[4];
    bool morePart = true;
    for (int i = 0; i < 4; ++i)
    {
        if (!morePart)
            managed::RaiseException("System", "IndexOutOfRangeException", "Index was outside the bounds of the array.");
        const size_t comma = inner.find(u',');
        const std::u16string_view part = inner.substr(0, comma);
        v[i] = managed::ParseSingle(part);
        morePart = comma != std::u16string_view::npos;
        if (morePart)
            inner = inner.substr(comma + 1);
    }
    return Vector4f(v[0], v[1], v[2], v[3]);
}

Vector4f ValueParser::ParseFour(const managed::String* text)
{
    return ParseFour(recthelper_detail::View(text));
}
} // namespace VelmoraRuntime
