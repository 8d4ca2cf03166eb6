#include "engine/webrequest/HeaderHelper.h"

#include <cstring>

namespace headerhelper_detail
{
inline char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(const char* a, size_t aLength, const char* b, size_t bLength)
{
    if (aLength != bLength)
        return false;
    for (size_t i = 0; i < aLength; ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

bool StartsWithIgnoringCase(const char* text, size_t length, const char* prefix)
{
    size_t prefixLength = std::strlen(prefix);
    return length >= prefixLength && EqualsIgnoringCase(text, prefixLength, prefix, prefixLength);
}

bool NameIsOneOf(const char* name, size_t length, const char* const* names, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (EqualsIgnoringCase(name, length, names[i], std::strlen(names[i])))
            return true;
    return false;
}

const char* const kForbiddenNames[] = {
    "Accept-Charset", "Access-Control-Request-Headers", "Access-Control-Request-Method", "Connection",
    "Content-Length", "Date", "DNT", "Expect", "Host", "Keep-Alive", "Origin", "Referer", "TE", "Trailer",
    "Transfer-Encoding", "Upgrade", "Via", "X-Quarn-Version"};
const char* const kForbiddenPrefixes[] = {"sec-", "proxy-"};
const char* const kNoCommentNames[] = {"Accept-Encoding", "Accept-Language", "From"};

bool IsSeparator(unsigned char c)
{
    return std::strchr("()<>@,;:\\\"/[]?={}", c) != nullptr && c != 0;
}

inline bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}
} // namespace headerhelper_detail

HeaderHelper::HeaderHelper() : m_Headers(kMemWebRequest) {}

HeaderPair* HeaderHelper::FindPair(const char* name, size_t length)
{
    for (HeaderPair& pair : m_Headers)
        if (headerhelper_detail::EqualsIgnoringCase(pair.name.c_str(), pair.name.size(), name, length))
            return &pair;
    return nullptr;
}

const core::string* HeaderHelper::Find(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    HeaderPair* pair = const_cast<HeaderHelper*>(this)->FindPair(name, std::strlen(name));
    return pair != nullptr ? &pair->value : nullptr;
}

void HeaderHelper::SetUnchecked(const core::string& name, const core::string& value, bool replace)
{
    HeaderPair* pair = FindPair(name.c_str(), name.size());
    if (pair == nullptr)
    {
        HeaderPair& added = m_Headers.emplace_back();
        added.name = core::string(name.c_str(), name.size(), kMemWebRequest);
        added.value = core::string(value.c_str(), value.size(), kMemWebRequest);
    }
    else if (replace)
        pair->value.assign(value.c_str(), value.size());
    else
    {
        pair->value.append(",", 1);
        pair->value.append(value.c_str(), value.size());
    }
}

void HeaderHelper::SetUnchecked(const char* name, const char* value, bool replace)
{
    SetUnchecked(core::string(name ? name : "", kMemWebRequest), core::string(value ? value : "", kMemWebRequest),
                 replace);
}

int32_t HeaderHelper::SetHeader(const core::string& name, const core::string& value, bool replace)
{
    if (!IsValidHeaderName(name.c_str(), name.size()))
        return 32;
    if (!IsValidHeaderValue(name.c_str(), value.c_str(), value.size()))
        return 33;
    if (IsForbiddenHeaderName(name.c_str()))
        return 34;
    SetUnchecked(name, value, replace);
    return 0;
}

int32_t HeaderHelper::SetHeader(const char* name, const char* value, bool replace)
{
    return SetHeader(core::string(name ? name : "", kMemWebRequest), core::string(value ? value : "", kMemWebRequest),
                     replace);
}

bool HeaderHelper::Remove(const char* name)
{
    HeaderPair* pair = FindPair(name, std::strlen(name));
    if (pair == nullptr)
        return false;
    m_Headers.erase(pair);
    return true;
}

bool HeaderHelper::IsValidHeaderName(const char* name, size_t length)
{
    if (name == nullptr || length == 0)
        return false;
    for (size_t i = 0; i < length; ++i)
    {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x21 || c > 0x7E || headerhelper_detail::IsSeparator(c))
            return false;
    }
    return true;
}

bool HeaderHelper::IsValidHeaderValue(const char* name, const char* value, size_t length)
{
    const bool commentsAllowed =
        name == nullptr || !headerhelper_detail::NameIsOneOf(name, std::strlen(name), headerhelper_detail::kNoCommentNames,
                                                             sizeof(headerhelper_detail::kNoCommentNames) /
                                                                 sizeof(headerhelper_detail::kNoCommentNames[0]));
    bool inQuotes = false;
    int32_t depth = 0;
    size_t i = 0;
    while (i < length)
    {
        unsigned char c = static_cast<unsigned char>(value[i]);
        if (c == '"')
        {
            inQuotes = !inQuotes;
            ++i;
            continue;
        }
        if (c == '\\')
        {
            if (!inQuotes || i + 1 >= length)
                return false;
            // Inside quotes the escaped byte is skipped, but it must still be a text byte.
            unsigned char escaped = static_cast<unsigned char>(value[i + 1]);
            if ((escaped < 0x20 && escaped != '\t') || escaped >= 0x7F)
                return false;
            i += 2;
            continue;
        }
        if (c == '\r')
        {
            if (length - i < 3 || value[i + 1] != '\n' || (value[i + 2] != ' ' && value[i + 2] != '\t'))
                return false;
            i += 3;
            continue;
        }
        if (!inQuotes && c == '(')
        {
            if (!commentsAllowed)
                return false;
            ++depth;
            ++i;
            continue;
        }
        if (!inQuotes && c == ')')
        {
            if (--depth < 0)
                return false;
            ++i;
            continue;
        }
        if (c < 0x20 || c >= 0x7F)
            return false;
        ++i;
    }
    return depth == 0 && !inQuotes;
}

bool HeaderHelper::IsForbiddenHeaderName(const char* name)
{
    size_t length = std::strlen(name);
    for (const char* prefix : headerhelper_detail::kForbiddenPrefixes)
        if (headerhelper_detail::StartsWithIgnoringCase(name, length, prefix))
            return true;
    return headerhelper_detail::NameIsOneOf(
        name, length, headerhelper_detail::kForbiddenNames,
        sizeof(headerhelper_detail::kForbiddenNames) / sizeof(headerhelper_detail::kForbiddenNames[0]));
}

void HeaderHelper::ParseHeaderText(const char* text, size_t length)
{
    if (text == nullptr)
        return;
    size_t pos = 0;
    while (pos < length)
    {
        while (pos < length && headerhelper_detail::IsLineEnd(text[pos]))
            ++pos;
        if (pos >= length)
            return;
        // The name runs to the first ':'; a line end before it drops the fragment.
        size_t nameEnd = pos;
        while (nameEnd < length && text[nameEnd] != ':' && !headerhelper_detail::IsLineEnd(text[nameEnd]))
            ++nameEnd;
        if (nameEnd >= length)
            return; // no ':' remains
        if (text[nameEnd] != ':')
        {
            pos = nameEnd;
            continue;
        }
        size_t valueStart = nameEnd + 1;
        while (valueStart < length && (text[valueStart] == ' ' || text[valueStart] == '\t'))
            ++valueStart;
        size_t valueEnd = valueStart;
        while (valueEnd < length && !headerhelper_detail::IsLineEnd(text[valueEnd]))
            ++valueEnd;
        core::string name(text + pos, nameEnd - pos, kMemWebRequest);
        core::string value(text + valueStart, valueEnd - valueStart, kMemWebRequest);
        SetUnchecked(name, value, value.empty());
        pos = valueEnd;
    }
}

dynamic_array<core::string> HeaderHelper::GetNames() const
{
    dynamic_array<core::string> names(kMemWebRequest);
    names.reserve(m_Headers.size());
    for (const HeaderPair& pair : m_Headers)
        names.push_back(pair.name);
    return names;
}

ResponseHelper::ResponseHelper() : m_Records(kMemWebRequest) {}

size_t ResponseHelper::AppendRecord()
{
    Mutex::AutoLock lock(m_Lock);
    m_Records.emplace_back();
    return m_Records.size() - 1;
}

size_t ResponseHelper::Count() const
{
    Mutex::AutoLock lock(m_Lock);
    return m_Records.size();
}

int64_t ResponseHelper::GetLastCode() const
{
    Mutex::AutoLock lock(m_Lock);
    return m_Records.empty() ? -1 : m_Records.back().GetCode();
}

void ResponseHelper::SetCode(size_t index, int64_t code)
{
    Mutex::AutoLock lock(m_Lock);
    if (index < m_Records.size())
        m_Records[index].SetCode(code);
}

int64_t ResponseHelper::GetCode(size_t index) const
{
    Mutex::AutoLock lock(m_Lock);
    return index < m_Records.size() ? m_Records[index].GetCode() : -1;
}

void ResponseHelper::ParseHeaders(size_t index, const char* text, size_t length)
{
    Mutex::AutoLock lock(m_Lock);
    if (index < m_Records.size())
        m_Records[index].GetHeaders().ParseHeaderText(text, length);
}

bool ResponseHelper::FindHeader(size_t index, const char* name, core::string* value) const
{
    Mutex::AutoLock lock(m_Lock);
    if (index >= m_Records.size())
        return false;
    const core::string* found = m_Records[index].GetHeaders().Find(name);
    if (found == nullptr)
        return false;
    if (value != nullptr)
        value->assign(found->c_str(), found->size());
    return true;
}

bool ResponseHelper::FindLastHeader(const char* name, core::string* value) const
{
    Mutex::AutoLock lock(m_Lock);
    if (m_Records.empty())
        return false;
    const core::string* found = m_Records.back().GetHeaders().Find(name);
    if (found == nullptr)
        return false;
    if (value != nullptr)
        value->assign(found->c_str(), found->size());
    return true;
}

HeaderHelper ResponseHelper::CopyLastHeaders() const
{
    Mutex::AutoLock lock(m_Lock);
    return m_Records.empty() ? HeaderHelper() : m_Records.back().GetHeaders();
}

bool ResponseHelper::IsLastFinal() const
{
    Mutex::AutoLock lock(m_Lock);
    return !m_Records.empty() && m_Records.back().IsFinal();
}

bool ResponseHelper::IsLastRedirect() const
{
    Mutex::AutoLock lock(m_Lock);
    return !m_Records.empty() && m_Records.back().IsRedirect();
}
