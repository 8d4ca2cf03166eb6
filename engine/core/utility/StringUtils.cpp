#include "engine/core/utility/StringUtils.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "engine/core/threads/Mutex.h"

namespace
{
const size_t kFormatBufferSize = 10240;

core::string VFormatWithLabel(MemLabelId label, const char* format, va_list args)
{
    char buffer[kFormatBufferSize];
    int n = vsnprintf(buffer, sizeof(buffer), format, args);
    if (n < 0)
        n = 0;
    size_t length = static_cast<size_t>(n) < kFormatBufferSize ? static_cast<size_t>(n) : kFormatBufferSize - 1;
    return core::string(buffer, length, label);
}
} // namespace

core::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    core::string result = VFormatWithLabel(kMemString, format, args);
    va_end(args);
    return result;
}

core::string VFormat(const char* format, va_list args)
{
    return VFormatWithLabel(kMemString, format, args);
}

core::string FormatTemp(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    core::string result = VFormatWithLabel(kMemTempAlloc, format, args);
    va_end(args);
    return result;
}

int FormatBuffer(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

int VFormatBuffer(char* buffer, size_t size, const char* format, va_list args)
{
    return vsnprintf(buffer, size, format, args);
}

namespace
{
const int kMaxFormatArgs = 10;

// Expands the template; with out null only measures. Returns the length written.
size_t ExpandTemplate(const char* t, const char* const* args, const size_t* argLengths, int argCount, char* out)
{
    size_t n = 0;
    auto put = [&](const char* s, size_t len) {
        if (out)
            memcpy(out + n, s, len);
        n += len;
    };
    size_t i = 0;
    while (t[i] != 0)
    {
        char c = t[i];
        if (c == '{')
        {
            if (t[i + 1] == '{')
            {
                put("{", 1);
                i += 2;
                continue;
            }
            const char* close = strchr(t + i + 1, '}');
            char d = t[i + 1];
            if (d >= '0' && d <= '9')
            {
                int index = d - '0';
                if (index < argCount)
                    put(args[index], argLengths[index]);
                else
                {
                    // No such argument: the placeholder stays visible.
                    size_t inner = close ? static_cast<size_t>(close - (t + i + 1)) : strlen(t + i + 1);
                    put("{", 1);
                    put(t + i + 1, inner);
                    put("}", 1);
                }
            }
            if (close == nullptr)
                break;
            i = static_cast<size_t>(close - t) + 1;
            continue;
        }
        if (c == '}' && t[i + 1] == '}')
        {
            put("}", 1);
            i += 2;
            continue;
        }
        put(&c, 1);
        ++i;
    }
    return n;
}
} // namespace

core::string FormatWithArgs(const char* templateText, ...)
{
    const char* args[kMaxFormatArgs];
    size_t lengths[kMaxFormatArgs];
    int count = 0;
    va_list list;
    va_start(list, templateText);
    while (count < kMaxFormatArgs)
    {
        const char* a = va_arg(list, const char*);
        if (a == nullptr)
            break;
        args[count] = a;
        lengths[count] = strlen(a);
        ++count;
    }
    va_end(list);
    if (count == 0)
        return core::string(templateText);
    size_t length = ExpandTemplate(templateText, args, lengths, count, nullptr);
    core::string result;
    result.resize(length, false);
    ExpandTemplate(templateText, args, lengths, count, result.data());
    return result;
}

core::string IntToString(int value)
{
    char buffer[255];
    snprintf(buffer, sizeof(buffer), "%i", value);
    return core::string(buffer);
}

core::string UnsignedIntToString(unsigned int value)
{
    char buffer[255];
    snprintf(buffer, sizeof(buffer), "%u", value);
    return core::string(buffer);
}

core::string Int64ToString(int64_t value)
{
    char buffer[255];
    snprintf(buffer, sizeof(buffer), "%lli", static_cast<long long>(value));
    return core::string(buffer);
}

core::string UInt64ToString(uint64_t value)
{
    char buffer[255];
    snprintf(buffer, sizeof(buffer), "%llu", static_cast<unsigned long long>(value));
    return core::string(buffer);
}

core::string DoubleToString(double value)
{
    // "%f" of the largest doubles needs over 300 characters; the buffer cuts them.
    char buffer[255];
    snprintf(buffer, sizeof(buffer), "%f", value);
    return core::string(buffer);
}

int64_t StringToInt(const char* text)
{
    return text ? static_cast<int64_t>(atol(text)) : 0;
}

uint64_t StringToUInt64(const char* text)
{
    return text ? static_cast<uint64_t>(strtoull(text, nullptr, 10)) : 0;
}

float SimpleStringToFloat(const char* text, int* consumed)
{
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-')
    {
        negative = *p == '-';
        ++p;
    }
    double value = 0.0;
    while (*p >= '0' && *p <= '9')
    {
        value = value * 10.0 + (*p - '0');
        ++p;
    }
    if (*p == '.')
    {
        ++p;
        double weight = 0.1;
        while (*p >= '0' && *p <= '9')
        {
            value += (*p - '0') * weight;
            weight *= 0.1;
            ++p;
        }
    }
    if (consumed)
        *consumed = static_cast<int>(p - text);
    return static_cast<float>(negative ? -value : value);
}

core::string FormatBytes(int64_t count)
{
    if (count < 0)
        return core::string("Unknown", kMemTempAlloc);
    if (count < 512)
        return FormatTemp("%lld B", static_cast<long long>(count));
    if (count < 0x80000)
        return FormatTemp("%01.1f KB", count / 1024.0);
    if (count >= 0x20000000)
        return FormatTemp("%01.2f GB", (count >> 20) / 1024.0);
    return FormatTemp("%01.1f MB", (count >> 10) / 1024.0);
}

core::string ToLower(const core::string& text)
{
    core::string r(text);
    ToLowerInplace(r);
    return r;
}

core::string ToUpper(const core::string& text)
{
    core::string r(text);
    ToUpperInplace(r);
    return r;
}

void ToLowerInplace(core::string& text)
{
    for (char& c : text)
        c = ToLower(c);
}

void ToUpperInplace(core::string& text)
{
    for (char& c : text)
        c = ToUpper(c);
}

int StrCmp(const char* a, const char* b)
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    while (*x && *x == *y)
    {
        ++x;
        ++y;
    }
    return static_cast<int>(*x) - static_cast<int>(*y);
}

int StrICmp(const char* a, const char* b)
{
    for (;;)
    {
        int x = static_cast<unsigned char>(ToLower(*a++));
        int y = static_cast<unsigned char>(ToLower(*b++));
        if (x != y || x == 0)
            return x - y;
    }
}

int StrNICmp(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        int x = static_cast<unsigned char>(ToLower(a[i]));
        int y = static_cast<unsigned char>(ToLower(b[i]));
        if (x != y || x == 0)
            return x - y;
    }
    return 0;
}

bool BeginsWith(const char* text, const char* prefix)
{
    while (*prefix)
    {
        if (*text != *prefix)
            return false;
        ++text;
        ++prefix;
    }
    return true;
}

bool BeginsWithCaseInsensitive(const char* text, const char* prefix)
{
    while (*prefix)
    {
        if (ToLower(*text) != ToLower(*prefix))
            return false;
        ++text;
        ++prefix;
    }
    return true;
}

bool EndsWith(const char* text, size_t textLength, const char* suffix, size_t suffixLength)
{
    return textLength >= suffixLength && memcmp(text + textLength - suffixLength, suffix, suffixLength) == 0;
}

bool EndsWith(const char* text, const char* suffix)
{
    return EndsWith(text, strlen(text), suffix, strlen(suffix));
}

bool EndsWithCaseInsensitive(const char* text, size_t textLength, const char* suffix, size_t suffixLength)
{
    if (textLength < suffixLength)
        return false;
    const char* t = text + textLength - suffixLength;
    for (size_t i = 0; i < suffixLength; ++i)
        if (ToLower(t[i]) != ToLower(suffix[i]))
            return false;
    return true;
}

bool EndsWithCaseInsensitive(const char* text, const char* suffix)
{
    return EndsWithCaseInsensitive(text, strlen(text), suffix, strlen(suffix));
}

bool IsURL(const core::string& text)
{
    const char* p = text.c_str();
    size_t n = text.size();
    size_t i = 0;
    while (i < n && ((p[i] >= 'a' && p[i] <= 'z') || (p[i] >= 'A' && p[i] <= 'Z')))
        ++i;
    return i > 0 && i + 3 <= n && p[i] == ':' && p[i + 1] == '/' && p[i + 2] == '/';
}

core::string Trim(const core::string& text, const char* characters)
{
    size_t first = text.find_first_not_of(characters);
    if (first == core::string::npos)
        return core::string();
    size_t last = text.find_last_not_of(characters);
    return core::string(text.c_str() + first, last - first + 1, kMemString);
}

namespace
{
void AppendPieces(const char* p, size_t n, char separator, dynamic_array<core::string>& parts, size_t maxParts)
{
    size_t added = 0;
    size_t i = 0;
    while (i < n)
    {
        while (i < n && p[i] == separator)
            ++i;
        if (i == n)
            break;
        if (maxParts != 0 && added + 1 == maxParts)
        {
            // The rest, separators included, is the last piece.
            parts.push_back(core::string(p + i, n - i, kMemString));
            return;
        }
        size_t start = i;
        while (i < n && p[i] != separator)
            ++i;
        parts.push_back(core::string(p + start, i - start, kMemString));
        ++added;
    }
}
} // namespace

void Split(const core::string& text, char separator, dynamic_array<core::string>& parts, size_t maxParts)
{
    if (maxParts == 1)
    {
        if (!text.empty())
            parts.push_back(text);
        return;
    }
    AppendPieces(text.c_str(), text.size(), separator, parts, maxParts);
}

dynamic_array<core::string> SplitToVector(const char* characters, size_t length, char separator)
{
    dynamic_array<core::string> parts;
    AppendPieces(characters, length, separator, parts, 0);
    return parts;
}

core::string JoinWithSeparator(const core::string& a, char separator, const core::string& b)
{
    char sep[2] = {separator, 0};
    return JoinWithSeparator(a, sep, b);
}

core::string JoinWithSeparator(const core::string& a, const char* separator, const core::string& b)
{
    core::string r;
    size_t sepLength = (!a.empty() && !b.empty()) ? strlen(separator) : 0;
    r.reserve(a.size() + sepLength + b.size());
    r.append(a);
    r.append(separator, sepLength);
    r.append(b);
    return r;
}

core::string Concat(const char* a, const char* b)
{
    size_t na = strlen(a), nb = strlen(b);
    core::string r;
    r.reserve(na + nb);
    r.append(a, na);
    r.append(b, nb);
    return r;
}

core::string AppendChar(const core::string& text, char c)
{
    core::string r(text.get_memory_label());
    r.reserve(text.size() + 1);
    r.append(text);
    r.push_back(c);
    return r;
}

void AppendRange(core::string& text, const char* first, const char* last)
{
    for (; first != last; ++first)
        text.push_back(*first);
}

namespace
{
struct CopyBuffer
{
    Mutex mutex;
    core::string text;
};
CopyBuffer& GetCopyBuffer()
{
    static CopyBuffer buffer;
    return buffer;
}
} // namespace

core::string GetSystemCopyBuffer()
{
    CopyBuffer& b = GetCopyBuffer();
    Mutex::AutoLock lock(b.mutex);
    return core::string(b.text.c_str(), b.text.size(), kMemString);
}

void SetSystemCopyBuffer(const core::string& text)
{
    CopyBuffer& b = GetCopyBuffer();
    Mutex::AutoLock lock(b.mutex);
    b.text.assign(text.c_str(), text.size());
}

void SecondsToTicks(int64_t unixSeconds, int64_t* ticks)
{
    *ticks = unixSeconds * 10000000LL + kTicksAtUnixEpoch;
}

void ClearTicks(int64_t* ticks)
{
    *ticks = 0;
}
