// System.Globalization.CultureInfo: names only; no culture data is emulated.
#include "platform/managed/CultureInfo.h"
#include <cctype>
#include <cstdlib>
#include <functional>
#include <mutex>
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/TextSupport.h"

namespace managed
{
namespace culture_detail
{
struct State
{
    std::mutex mutex;
    bool set = false;
    std::string name;
};

State& GetState()
{
    static State* s = new State();
    return *s;
}

bool AllAlpha(std::string_view s)
{
    for (char c : s)
        if (!std::isalpha(static_cast<unsigned char>(c)))
            return false;
    return !s.empty();
}

bool AllAlnum(std::string_view s)
{
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return !s.empty();
}

// "ll", "lll", "ll-RR", "ll-Scrp-RR", "ll-419": the forms a culture name takes.
bool IsCultureName(std::string_view name)
{
    size_t dash = name.find('-');
    std::string_view language = name.substr(0, dash);
    if (language.size() < 2 || language.size() > 3 || !AllAlpha(language))
        return false;
    while (dash != std::string_view::npos)
    {
        name.remove_prefix(dash + 1);
        dash = name.find('-');
        std::string_view part = name.substr(0, dash);
        if (part.size() < 2 || part.size() > 8 || !AllAlnum(part))
            return false;
    }
    return true;
}

// Language in lower case, a two-letter region in upper case, a script in title case.
std::string Canonical(std::string_view name)
{
    std::string out;
    size_t index = 0;
    size_t start = 0;
    while (start <= name.size())
    {
        size_t dash = name.find('-', start);
        std::string part(name.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
        for (size_t i = 0; i < part.size(); ++i)
        {
            unsigned char c = static_cast<unsigned char>(part[i]);
            if (index == 0)
                part[i] = char(std::tolower(c));
            else if (part.size() == 4)
                part[i] = char(i == 0 ? std::toupper(c) : std::tolower(c));
            else
                part[i] = char(std::toupper(c));
        }
        if (index > 0)
            out.push_back('-');
        out += part;
        ++index;
        if (dash == std::string_view::npos)
            break;
        start = dash + 1;
    }
    return out;
}

const char* Env(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? v : nullptr;
}
} // namespace culture_detail

std::string CultureInfo::NameFromLocale(std::string_view locale)
{
    size_t cut = locale.find_first_of(".@");
    locale = locale.substr(0, cut);
    if (locale.empty() || locale == "C" || locale == "POSIX")
        return std::string();
    std::string name(locale);
    for (char& c : name)
        if (c == '_')
            c = '-';
    if (!culture_detail::IsCultureName(name))
        return std::string();
    return culture_detail::Canonical(name);
}

void CultureInfo::SetDeviceCultureName(std::string_view name)
{
    culture_detail::State& s = culture_detail::GetState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.set = true;
    s.name = NameFromLocale(name);
}

std::string CultureInfo::GetDeviceCultureName()
{
    culture_detail::State& s = culture_detail::GetState();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.set)
            return s.name;
    }
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = culture_detail::Env(variable))
            return NameFromLocale(value);
    return std::string();
}

Ref<CultureInfo> CultureInfo::Create(const String* name)
{
    if (name == nullptr)
        RaiseArgumentNull("name");
    std::string text = Utf8Of(ViewOf(name));
    if (text.empty())
        return get_InvariantCulture();
    if (!culture_detail::IsCultureName(text))
    {
        std::string message = "Culture is not supported.";
        RaiseCorlibException("System.Globalization", "CultureNotFoundException", "ArgumentException",
                             message.c_str());
    }
    return New<CultureInfo>(culture_detail::Canonical(text));
}

Ref<CultureInfo> CultureInfo::get_CurrentCulture()
{
    return New<CultureInfo>(GetDeviceCultureName());
}

Ref<CultureInfo> CultureInfo::get_InvariantCulture()
{
    return New<CultureInfo>(std::string());
}

Ref<String> CultureInfo::get_Name() const
{
    return String::NewUTF8(m_Name.c_str(), m_Name.size());
}

Ref<String> CultureInfo::get_TwoLetterISOLanguageName() const
{
    if (m_Name.empty())
        return String::NewUTF8("iv");
    std::string language = m_Name.substr(0, m_Name.find('-'));
    return String::NewUTF8(language.c_str(), language.size());
}

bool CultureInfo::Equals(const Object* other) const
{
    const CultureInfo* c = dynamic_cast<const CultureInfo*>(other);
    return c != nullptr && c->m_Name == m_Name;
}

int32_t CultureInfo::GetHashCode() const
{
    return int32_t(std::hash<std::string>()(m_Name));
}

void RegisterCultureInfo(Image& image)
{
    ClassBuilder<CultureInfo> b(image, "System.Globalization", "CultureInfo");
    b.Method("get_CurrentCulture", &CultureInfo::get_CurrentCulture)
        .Method("get_CurrentUICulture", &CultureInfo::get_CurrentUICulture)
        .Method("get_InvariantCulture", &CultureInfo::get_InvariantCulture)
        .Method("get_Name", &CultureInfo::get_Name, kMethodPublic | kMethodVirtual)
        .Method("get_TwoLetterISOLanguageName", &CultureInfo::get_TwoLetterISOLanguageName, kMethodPublic | kMethodVirtual)
        .Method("ToString", &CultureInfo::ToString, kMethodPublic | kMethodVirtual);
    Method* ctor = AddMethod(b.Get(), ".ctor", &CultureInfo::Create);
    ctor->flags = kMethodPublic | kMethodSpecialName;
    ctor->returnType = Corlib().voidType;
}
} // namespace managed
