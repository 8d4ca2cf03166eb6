#include "framework/utility/TextEscape.h"

#include "platform/managed/StringBuilder.h"

namespace VelmoraRuntime
{
managed::Ref<managed::String> TextEscape::Escape(const managed::String* text)
{
    if (text == nullptr)
        managed::ThrowNullReference();
    int32_t length = text->GetLength();
    managed::Ref<managed::StringBuilder> builder = managed::StringBuilder::NewWithCapacity(length + 2);
    const char16_t* chars = text->GetChars();
    for (int32_t i = 0; i < length; ++i)
    {
        char16_t c = chars[i];
        const char16_t* escape = nullptr;
        switch (c)
        {
        case 0: escape = u"\\0"; break;
        case 7: escape = u"\\a"; break;
        case 8: escape = u"\\b"; break;
        case 9: escape = u"\\t"; break;
        case 10: escape = u"\\n"; break;
        case 11: escape = u"\\v"; break;
        case 12: escape = u"\\f"; break;
        case 13: escape = u"\\r"; break;
        case u'"': escape = u"\\\""; break;
        case u'\\': escape = u"\\\\"; break;
        case u'\'': escape = u"\\'"; break;
        default: break;
        }
        if (escape != nullptr)
            builder->Append(std::u16string_view(escape, 2));
        else
            builder->Append(c);
    }
    return builder->ToString();
}
} // namespace VelmoraRuntime
