#include "framework/BoundsParser.h"
#include <string>
#include "framework/TextNumbers.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
bool BoundsParser::TryParse(std::u16string_view text, AABB& box)
{
    const Vector3f zero(0.0f, 0.0f, 0.0f);
    box = AABB(zero, zero);
    std::u16string_view groups[6];
    if (!MatchTextNumbers(text, 6, groups))
        return false;
    float v[6];
    for (int i = 0; i < 6; ++i)
        if (!managed::TryParseSingle(groups[i], v[i]))
            return false;
    // The box keeps half extents; the text gives the full size.
    box = AABB(Vector3f(v[0], v[1], v[2]), Vector3f(v[3], v[4], v[5]) * 0.5f);
    return true;
}

bool BoundsParser::TryParse(const managed::String* text, AABB& box)
{
    if (text == nullptr)
    {
        box = AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
        return false;
    }
    return TryParse(std::u16string_view(text->GetChars(), size_t(text->GetLength())), box);
}

AABB BoundsParser::Parse(std::u16string_view text)
{
    AABB box;
    if (!TryParse(text, box))
    {
        std::string utf8(text.size() * 3, '\0');
        const int n = managed::ConvertUTF16toUTF8(text.data(), text.size(), utf8.data());
        utf8.resize(n < 0 ? 0 : size_t(n));
        const std::string message = "Invalid bounds text: '" + utf8 + "'.";
        managed::RaiseException("System", "FormatException", message.c_str());
    }
    return box;
}

AABB BoundsParser::Parse(const managed::String* text)
{
    if (text == nullptr)
        managed::Raise(managed::NewArgumentNullException("text"));
    return Parse(std::u16string_view(text->GetChars(), size_t(text->GetLength())));
}
} // namespace VelmoraRuntime
