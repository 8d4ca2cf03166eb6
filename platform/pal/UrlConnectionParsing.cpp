#include "platform/pal/UrlConnectionParsing.h"

#include <cstdio>

namespace pal
{
namespace urlparsing_detail
{
bool IsAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Characters a URL may hold outside escapes: unreserved, gen-delims and sub-delims.
bool IsUrlCharacter(char c)
{
    if (IsAlpha(c) || IsDigit(c))
        return true;
    switch (c)
    {
    case '-': case '.': case '_': case '~':
    case ':': case '/': case '?': case '#': case '[': case ']': case '@':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
    case '%':
        return true;
    default:
        return false;
    }
}

bool IsTokenCharacter(char c)
{
    if (IsAlpha(c) || IsDigit(c))
        return true;
    switch (c)
    {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-': case '.':
    case '^': case '_': case '`': case '|': case '~':
        return true;
    default:
        return false;
    }
}

char ToLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsValidUtf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size())
    {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t extra;
        uint32_t cp;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        else if ((c & 0xE0) == 0xC0)
            extra = 1, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            extra = 2, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0)
            extra = 3, cp = c & 0x07;
        else
            return false;
        if (i + extra >= s.size())
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past the last code point are not UTF-8.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        i += extra + 1;
    }
    return true;
}

std::string Latin1ToUtf8(std::string_view s)
{
    std::string out;
    out.reserve(s.size() * 2);
    for (char ch : s)
    {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x80)
            out.push_back(ch);
        else
        {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string_view TrimSpaces(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

bool ParseHost(std::string_view host)
{
    if (host.empty())
        return true;
    if (host.front() == '[')
    {
        if (host.size() < 3 || host.back() != ']')
            return false;
        for (char c : host.substr(1, host.size() - 2))
        {
            if (!(HexValue(c) >= 0 || c == ':' || c == '.'))
                return false;
        }
        return true;
    }
    for (char c : host)
    {
        if (c == '[' || c == ']' || c == ':' || c == '@' || c == '/' || c == '?' || c == '#')
            return false;
    }
    return true;
}
} // namespace urlparsing_detail

bool PercentDecode(std::string_view text, std::string* out)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '%')
        {
            decoded.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size())
            return false;
        int hi = urlparsing_detail::HexValue(text[i + 1]);
        int lo = urlparsing_detail::HexValue(text[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        decoded.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    *out = std::move(decoded);
    return true;
}

bool ParseUrl(std::string_view text, UrlParts* out)
{
    using namespace urlparsing_detail;
    UrlParts parts;
    int hashes = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        char c = text[i];
        if (!IsUrlCharacter(c))
            return false;
        if (c == '%' && (i + 2 >= text.size() || HexValue(text[i + 1]) < 0 || HexValue(text[i + 2]) < 0))
            return false;
        if (c == '#')
            ++hashes;
    }
    if (hashes > 1)
        return false;

    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !IsAlpha(text[0]))
        return false;
    for (size_t i = 1; i < colon; ++i)
    {
        char c = text[i];
        if (!(IsAlpha(c) || IsDigit(c) || c == '+' || c == '-' || c == '.'))
            return false;
    }
    parts.scheme = std::string(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);

    size_t hash = rest.find('#');
    if (hash != std::string_view::npos)
    {
        parts.hasFragment = true;
        parts.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    size_t question = rest.find('?');
    if (question != std::string_view::npos)
    {
        parts.hasQuery = true;
        parts.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (rest.substr(0, 2) == "//")
    {
        parts.hasAuthority = true;
        rest.remove_prefix(2);
        size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        size_t at = authority.find('@');
        if (at != std::string_view::npos)
        {
            // An "@" inside the user part must be escaped: a second one makes the host unclear.
            if (authority.find('@', at + 1) != std::string_view::npos)
                return false;
            std::string_view userInfo = authority.substr(0, at);
            authority = authority.substr(at + 1);
            parts.hasUserInfo = true;
            size_t split = userInfo.find(':');
            if (!PercentDecode(userInfo.substr(0, split), &parts.user))
                return false;
            if (split != std::string_view::npos)
            {
                parts.hasPassword = true;
                if (!PercentDecode(userInfo.substr(split + 1), &parts.password))
                    return false;
            }
        }
        std::string_view hostPort = authority;
        size_t portColon = std::string_view::npos;
        if (!hostPort.empty() && hostPort.front() == '[')
        {
            size_t close = hostPort.find(']');
            if (close == std::string_view::npos)
                return false;
            if (close + 1 < hostPort.size())
            {
                if (hostPort[close + 1] != ':')
                    return false;
                portColon = close + 1;
            }
        }
        else
            portColon = hostPort.rfind(':');
        std::string_view host = hostPort.substr(0, portColon);
        if (!ParseHost(host))
            return false;
        parts.host = std::string(host);
        if (portColon != std::string_view::npos)
        {
            std::string_view port = hostPort.substr(portColon + 1);
            if (!port.empty())
            {
                if (port.size() > 5)
                    return false;
                int32_t value = 0;
                for (char c : port)
                {
                    if (!IsDigit(c))
                        return false;
                    value = value * 10 + (c - '0');
                }
                if (value > 65535)
                    return false;
                parts.hasPort = true;
                parts.port = value;
            }
        }
    }
    parts.path = std::string(rest);
    if (parts.path.find_first_of("[]") != std::string::npos)
        return false;
    *out = std::move(parts);
    return true;
}

std::string RebuildUrlWithoutCredentials(const UrlParts& parts)
{
    std::string url = parts.scheme + "://" + parts.host;
    if (parts.hasPort)
        url += ":" + std::to_string(parts.port);
    url += parts.path;
    // The query stays: dropping it would send another request than the one asked for.
    if (parts.hasQuery)
        url += "?" + parts.query;
    if (parts.hasFragment)
        url += "#" + parts.fragment;
    return url;
}

bool ExtractUrlCredentials(const UrlParts& parts, std::string* user, std::string* password, std::string* rebuilt)
{
    if (!parts.hasUserInfo)
        return false;
    *user = parts.user;
    *password = parts.password;
    *rebuilt = RebuildUrlWithoutCredentials(parts);
    return true;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (urlparsing_detail::ToLower(a[i]) != urlparsing_detail::ToLower(b[i]))
            return false;
    }
    return true;
}

bool IsValidHeaderName(std::string_view name)
{
    if (name.empty())
        return false;
    for (char c : name)
    {
        if (!urlparsing_detail::IsTokenCharacter(c))
            return false;
    }
    return true;
}

bool IsValidHeaderValue(std::string_view value)
{
    for (char c : value)
    {
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    }
    return true;
}

bool IsValidMethod(std::string_view method)
{
    return IsValidHeaderName(method);
}

bool ParseStatusLine(std::string_view line, int32_t* status)
{
    using namespace urlparsing_detail;
    if (line.substr(0, 5) != "HTTP/")
        return false;
    size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return false;
    std::string_view version = line.substr(5, space - 5);
    if (version.empty() || version.size() > 3)
        return false;
    for (char c : version)
    {
        if (!IsDigit(c) && c != '.')
            return false;
    }
    std::string_view rest = line.substr(space + 1);
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    if (rest.size() < 3 || !IsDigit(rest[0]) || !IsDigit(rest[1]) || !IsDigit(rest[2]))
        return false;
    if (rest.size() > 3 && rest[3] != ' ' && rest[3] != '\r' && rest[3] != '\n')
        return false;
    *status = (rest[0] - '0') * 100 + (rest[1] - '0') * 10 + (rest[2] - '0');
    return true;
}

void AddResponseHeaderLine(std::vector<UrlHeader>* headers, std::string_view line)
{
    using namespace urlparsing_detail;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    if (line.empty())
        return;
    std::string text = IsValidUtf8(line) ? std::string(line) : Latin1ToUtf8(line);
    for (char& c : text)
    {
        unsigned char u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7F)
            c = ' ';
    }
    std::string_view view(text);
    if (view.front() == ' ' || view.front() == '\t')
    {
        std::string_view more = TrimSpaces(view);
        if (!headers->empty() && !more.empty())
        {
            std::string& value = headers->back().value;
            if (!value.empty())
                value.push_back(' ');
            value.append(more);
        }
        return;
    }
    size_t colon = view.find(':');
    if (colon == std::string_view::npos)
        return;
    std::string_view name = TrimSpaces(view.substr(0, colon));
    if (name.empty())
        return;
    std::string_view value = TrimSpaces(view.substr(colon + 1));
    for (UrlHeader& header : *headers)
    {
        if (EqualsIgnoringCase(header.name, name))
        {
            header.value.append(", ");
            header.value.append(value);
            return;
        }
    }
    headers->push_back(UrlHeader{std::string(name), std::string(value)});
}

const std::string* FindHeader(const std::vector<UrlHeader>& headers, std::string_view name)
{
    for (const UrlHeader& header : headers)
    {
        if (EqualsIgnoringCase(header.name, name))
            return &header.value;
    }
    return nullptr;
}

std::string BuildResponseHeaderText(int32_t status, const std::vector<UrlHeader>& headers)
{
    std::string text;
    text.reserve(1024);
    char line[64];
    std::snprintf(line, sizeof(line), "Status: HTTP/1.1 %d ", static_cast<int>(status));
    text += line;
    text += LocalizedStringForStatusCode(status);
    text += '\n';
    for (const UrlHeader& header : headers)
    {
        text += header.name;
        text += ": ";
        text += header.value;
        text += '\n';
    }
    return text;
}

const char* LocalizedStringForStatusCode(int32_t status)
{
    switch (status)
    {
    case 100: return "continue";
    case 101: return "switching protocols";
    case 102: return "processing";
    case 103: return "early hints";
    case 200: return "ok";
    case 201: return "created";
    case 202: return "accepted";
    case 203: return "non-authoritative information";
    case 204: return "no content";
    case 205: return "reset content";
    case 206: return "partial content";
    case 207: return "multi-status";
    case 208: return "already reported";
    case 226: return "im used";
    case 300: return "multiple choices";
    case 301: return "moved permanently";
    case 302: return "found";
    case 303: return "see other";
    case 304: return "not modified";
    case 305: return "use proxy";
    case 307: return "temporary redirect";
    case 308: return "permanent redirect";
    case 400: return "bad request";
    case 401: return "unauthorized";
    case 402: return "payment required";
    case 403: return "forbidden";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 406: return "not acceptable";
    case 407: return "proxy authentication required";
    case 408: return "request timeout";
    case 409: return "conflict";
    case 410: return "gone";
    case 411: return "length required";
    case 412: return "precondition failed";
    case 413: return "content too large";
    case 414: return "uri too long";
    case 415: return "unsupported media type";
    case 416: return "range not satisfiable";
    case 417: return "expectation failed";
    case 421: return "misdirected request";
    case 422: return "unprocessable content";
    case 423: return "locked";
    case 424: return "failed dependency";
    case 425: return "too early";
    case 426: return "upgrade required";
    case 428: return "precondition required";
    case 429: return "too many requests";
    case 431: return "request header fields too large";
    case 451: return "unavailable for legal reasons";
    case 500: return "internal server error";
    case 501: return "not implemented";
    case 502: return "bad gateway";
    case 503: return "service unavailable";
    case 504: return "gateway timeout";
    case 505: return "http version not supported";
    case 506: return "variant also negotiates";
    case 507: return "insufficient storage";
    case 508: return "loop detected";
    case 511: return "network authentication required";
    default: break;
    }
    if (status >= 100 && status < 200)
        return "informational";
    if (status >= 200 && status < 300)
        return "success";
    if (status >= 300 && status < 400)
        return "redirected";
    if (status >= 400 && status < 500)
        return "client error";
    if (status >= 500 && status < 600)
        return "server error";
    return "unknown";
}

int64_t ParseContentLength(const std::string* value)
{
    if (!value)
        return -1;
    // Repeated headers arrive joined with ", ": every element must give the same length.
    int64_t result = -1;
    std::string_view rest(*value);
    while (true)
    {
        size_t comma = rest.find(',');
        std::string_view item = urlparsing_detail::TrimSpaces(rest.substr(0, comma));
        if (item.empty() || item.size() > 18)
            return -1;
        int64_t length = 0;
        for (char c : item)
        {
            if (!urlparsing_detail::IsDigit(c))
                return -1;
            length = length * 10 + (c - '0');
        }
        if (result >= 0 && length != result)
            return -1;
        result = length;
        if (comma == std::string_view::npos)
            break;
        rest = rest.substr(comma + 1);
    }
    return result;
}
} // namespace pal
