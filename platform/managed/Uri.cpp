// System.Uri: uriparser parses, resolves and normalises; the component properties read the
// normalised text. Characters a URI may not hold are percent-escaped (as UTF-8) first, as
// the core library's Uri does.
#include "platform/managed/Uri.h"
#include <arpa/inet.h>
#include <cstring>
#include <functional>
#include <uriparser/Uri.h>
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/TextSupport.h"

namespace managed
{
namespace uri_detail
{
const char* const kEmpty = "Invalid URI: The URI is empty.";
const char* const kBadFormat = "Invalid URI: The format of the URI could not be determined.";
const char* const kBadHost = "Invalid URI: The hostname could not be parsed.";
const char* const kBadPort = "Invalid URI: Invalid port specified.";
const char* const kRelativeOnly = "This operation is not supported for a relative URI.";

[[noreturn]] void RaiseUriFormat(const char* message)
{
    RaiseCorlibException("System", "UriFormatException", "FormatException", message);
}

bool IsUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

bool IsReserved(unsigned char c)
{
    return std::strchr(":/?#[]@!$&'()*+,;=", c) != nullptr && c != 0;
}

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c)
{
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

void AppendEscaped(std::string& out, unsigned char c)
{
    static const char kHex[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
}

// Trims, escapes what a URI may not hold, turns backslashes before the query into slashes.
// False for an empty text.
bool Prepare(std::u16string_view text, std::string& out)
{
    while (!text.empty() && (text.front() <= u' '))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() <= u' '))
        text.remove_suffix(1);
    if (text.empty())
        return false;
    std::string utf8 = Utf8Of(text);
    bool inQuery = false;
    for (size_t i = 0; i < utf8.size(); ++i)
    {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c == '?' || c == '#')
            inQuery = true;
        if (c == '\\' && !inQuery)
            out.push_back('/');
        else if (c == '%')
        {
            if (i + 2 < utf8.size() && IsHex(utf8[i + 1]) && IsHex(utf8[i + 2]))
                out.push_back('%');
            else
                out += "%25";
        }
        else if (IsUnreserved(c) || IsReserved(c))
            out.push_back(char(c));
        else
            AppendEscaped(out, c);
    }
    return true;
}

// A parsed uriparser record that frees itself.
struct Parsed
{
    UriUriA uri{};
    bool ok = false;
    Parsed() = default;
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;
    ~Parsed()
    {
        if (ok)
            uriFreeUriMembersA(&uri);
    }
    bool Parse(const std::string& text)
    {
        const char* errorPos = nullptr;
        ok = uriParseSingleUriA(&uri, text.c_str(), &errorPos) == URI_SUCCESS;
        return ok;
    }
    bool HasScheme() const { return ok && uri.scheme.first != nullptr; }
};

std::string ToText(const UriUriA& uri)
{
    int required = 0;
    if (uriToStringCharsRequiredA(&uri, &required) != URI_SUCCESS)
        return std::string();
    std::string out(size_t(required) + 1, '\0');
    int written = 0;
    if (uriToStringA(out.data(), &uri, required + 1, &written) != URI_SUCCESS)
        return std::string();
    out.resize(written > 0 ? size_t(written - 1) : 0);
    return out;
}

int32_t DefaultPort(const std::string& scheme)
{
    struct Entry
    {
        const char* scheme;
        int32_t port;
    };
    static const Entry kPorts[] = {{"http", 80},   {"https", 443}, {"ftp", 21},    {"ws", 80},     {"wss", 443},
                                   {"gopher", 70}, {"nntp", 119},  {"ldap", 389},  {"mailto", 25}, {"telnet", 23}};
    for (const Entry& e : kPorts)
        if (scheme == e.scheme)
            return e.port;
    return -1;
}

bool NeedsHost(const std::string& scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ws" || scheme == "wss";
}

std::u16string Unescape(std::string_view text, const char* keep)
{
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '%' && i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2]))
        {
            char c = char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            bool kept = (keep != nullptr && c != 0 && std::strchr(keep, c) != nullptr) ||
                        (keep != nullptr && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F));
            if (!kept)
            {
                bytes.push_back(c);
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    return U16(bytes);
}
// "[0000:...:0001]" as the normaliser writes it becomes the canonical "[::1]".
void CompressIPv6(std::string& host)
{
    if (host.size() < 2 || host.front() != '[' || host.back() != ']')
        return;
    std::string inner = host.substr(1, host.size() - 2);
    in6_addr address;
    char text[INET6_ADDRSTRLEN];
    if (inet_pton(AF_INET6, inner.c_str(), &address) == 1 && inet_ntop(AF_INET6, &address, text, sizeof(text)))
        host = std::string("[") + text + "]";
}
} // namespace uri_detail

void Uri::SplitComponents()
{
    std::string_view t = m_Text;
    size_t colon = t.find(':');
    m_Scheme = std::string(t.substr(0, colon));
    t.remove_prefix(colon + 1);
    m_UserInfo.clear();
    m_Host.clear();
    m_ExplicitPort = false;
    if (t.substr(0, 2) == "//")
    {
        t.remove_prefix(2);
        size_t end = t.find_first_of("/?#");
        std::string_view authority = t.substr(0, end);
        t.remove_prefix(end == std::string_view::npos ? t.size() : end);
        size_t at = authority.rfind('@');
        if (at != std::string_view::npos)
        {
            m_UserInfo = std::string(authority.substr(0, at));
            authority.remove_prefix(at + 1);
        }
        size_t portColon = authority.rfind(':');
        size_t bracket = authority.rfind(']');
        if (portColon != std::string_view::npos && (bracket == std::string_view::npos || portColon > bracket))
        {
            std::string_view port = authority.substr(portColon + 1);
            authority = authority.substr(0, portColon);
            if (!port.empty())
            {
                int64_t value = 0;
                for (char c : port)
                {
                    value = value * 10 + (c - '0');
                    if (value > 65535)
                        uri_detail::RaiseUriFormat(uri_detail::kBadPort);
                }
                m_Port = int32_t(value);
                m_ExplicitPort = true;
            }
        }
        m_Host = std::string(authority);
        uri_detail::CompressIPv6(m_Host);
    }
    size_t queryStart = t.find_first_of("?#");
    m_Path = std::string(t.substr(0, queryStart));
    t.remove_prefix(queryStart == std::string_view::npos ? t.size() : queryStart);
    size_t hash = t.find('#');
    m_Query = std::string(t.substr(0, hash));
    m_Fragment = hash == std::string_view::npos ? std::string() : std::string(t.substr(hash));
    if (!m_ExplicitPort)
        m_Port = uri_detail::DefaultPort(m_Scheme);
}

namespace uri_detail
{
// Normalises a parsed absolute URI into its text; false with `message` set when that fails.
bool Finish(UriUriA& parsed, std::string& text, const char*& message)
{
    uriNormalizeSyntaxA(&parsed);
    text = ToText(parsed);
    if (text.empty())
    {
        message = kBadFormat;
        return false;
    }
    return true;
}
} // namespace uri_detail

Ref<Uri> Uri::TryCreate(std::u16string_view input, UriKind kind)
{
    try
    {
        Ref<String> text = NewString(input);
        return CreateKind(text.Get(), kind);
    }
    catch (const ManagedExceptionThrow&)
    {
        return nullptr;
    }
}

namespace uri_detail
{
// Rebuilds the text with the default port dropped and "/" for an empty path under an
// authority, as the core library's canonical form has them.
void Canonicalise(std::string& text, const std::string& scheme, const std::string& userInfo,
                  const std::string& host, int32_t port, bool explicitPort, const std::string& path,
                  const std::string& query, const std::string& fragment, bool hasAuthority)
{
    text = scheme + ":";
    if (hasAuthority)
    {
        text += "//";
        if (!userInfo.empty())
            text += userInfo + "@";
        text += host;
        if (explicitPort && port != DefaultPort(scheme))
            text += ":" + std::to_string(port);
    }
    text += (hasAuthority && path.empty()) ? "/" : path;
    text += query;
    text += fragment;
}
} // namespace uri_detail

Ref<Uri> Uri::CreateKind(const String* uriString, int32_t kind)
{
    if (uriString == nullptr)
        RaiseArgumentNull("uriString");
    if (kind < kUriKindRelativeOrAbsolute || kind > kUriKindRelative)
        RaiseArgument("The value of the UriKind is not valid.", "uriKind");
    std::u16string_view input = ViewOf(uriString);
    std::string prepared;
    if (!uri_detail::Prepare(input, prepared))
    {
        if (kind != kUriKindAbsolute)
        {
            Ref<Uri> empty = New<Uri>();
            return empty; // an empty relative reference
        }
        uri_detail::RaiseUriFormat(uri_detail::kEmpty);
    }
    uri_detail::Parsed p;
    if (!p.Parse(prepared))
        uri_detail::RaiseUriFormat(uri_detail::kBadFormat);
    Ref<Uri> u = New<Uri>();
    u->m_Original.assign(input);
    if (!p.HasScheme())
    {
        if (kind == kUriKindAbsolute)
            uri_detail::RaiseUriFormat(uri_detail::kBadFormat);
        u->m_Text = prepared;
        return u;
    }
    if (kind == kUriKindRelative)
        uri_detail::RaiseUriFormat(uri_detail::kBadFormat);
    const char* message = nullptr;
    std::string text;
    if (!uri_detail::Finish(p.uri, text, message))
        uri_detail::RaiseUriFormat(message);
    u->m_Absolute = true;
    u->m_Text = text;
    u->SplitComponents();
    if ((u->m_Host.empty() && uri_detail::NeedsHost(u->m_Scheme)) || u->m_Host.find('%') != std::string::npos)
        uri_detail::RaiseUriFormat(uri_detail::kBadHost);
    bool hasAuthority = u->m_Text.compare(u->m_Scheme.size(), 3, "://") == 0;
    uri_detail::Canonicalise(u->m_Text, u->m_Scheme, u->m_UserInfo,
                             u->m_Host, u->m_Port, u->m_ExplicitPort, u->m_Path, u->m_Query, u->m_Fragment,
                             hasAuthority);
    if (hasAuthority && u->m_Path.empty())
        u->m_Path = "/";
    return u;
}

Ref<Uri> Uri::Create(const String* uriString)
{
    return CreateKind(uriString, kUriKindAbsolute);
}

Ref<Uri> Uri::CreateRelativeTo(Uri* baseUri, const String* relativeUri)
{
    if (baseUri == nullptr)
        RaiseArgumentNull("baseUri");
    if (!baseUri->m_Absolute)
        RaiseArgument("This operation is not supported for a relative URI.", "baseUri");
    std::u16string_view rel = ViewOf(relativeUri);
    std::string prepared;
    uri_detail::Prepare(rel, prepared);
    uri_detail::Parsed relParsed;
    if (!relParsed.Parse(prepared))
        uri_detail::RaiseUriFormat(uri_detail::kBadFormat);
    if (relParsed.HasScheme())
        return CreateKind(relativeUri, kUriKindAbsolute);
    uri_detail::Parsed baseParsed;
    if (!baseParsed.Parse(baseUri->m_Text))
        uri_detail::RaiseUriFormat(uri_detail::kBadFormat);
    UriUriA resolved{};
    if (uriAddBaseUriA(&resolved, &relParsed.uri, &baseParsed.uri) != URI_SUCCESS)
        uri_detail::RaiseUriFormat(uri_detail::kBadFormat);
    uriNormalizeSyntaxA(&resolved);
    std::string text = uri_detail::ToText(resolved);
    uriFreeUriMembersA(&resolved);
    Ref<String> combined = String::NewUTF8(text.c_str(), text.size());
    Ref<Uri> u = CreateKind(combined.Get(), kUriKindAbsolute);
    u->m_Original = U16(text);
    return u;
}

Ref<Uri> Uri::CreateRelativeToUri(Uri* baseUri, Uri* relativeUri)
{
    if (relativeUri == nullptr)
        RaiseArgumentNull("relativeUri");
    if (relativeUri->m_Absolute)
        return CreateKind(NewString(relativeUri->m_Original).Get(), kUriKindAbsolute);
    Ref<String> text = String::NewUTF8(relativeUri->m_Text.c_str(), relativeUri->m_Text.size());
    return CreateRelativeTo(baseUri, text.Get());
}

Ref<Uri> Uri::TryCreateRelativeTo(Uri* baseUri, std::u16string_view relative)
{
    try
    {
        Ref<String> text = NewString(relative);
        return CreateRelativeTo(baseUri, text.Get());
    }
    catch (const ManagedExceptionThrow&)
    {
        return nullptr;
    }
}

void Uri::RequireAbsolute() const
{
    if (!m_Absolute)
        RaiseInvalidOperation(uri_detail::kRelativeOnly);
}

Ref<String> Uri::get_OriginalString() const
{
    return NewString(m_Original);
}

Ref<String> Uri::get_AbsoluteUri() const
{
    RequireAbsolute();
    return String::NewUTF8(m_Text.c_str(), m_Text.size());
}

Ref<String> Uri::get_Scheme() const
{
    RequireAbsolute();
    return String::NewUTF8(m_Scheme.c_str(), m_Scheme.size());
}

Ref<String> Uri::get_Host() const
{
    RequireAbsolute();
    return String::NewUTF8(m_Host.c_str(), m_Host.size());
}

Ref<String> Uri::get_Authority() const
{
    RequireAbsolute();
    std::string a = m_Host;
    if (m_ExplicitPort && m_Port != uri_detail::DefaultPort(m_Scheme))
        a += ":" + std::to_string(m_Port);
    return String::NewUTF8(a.c_str(), a.size());
}

Ref<String> Uri::get_UserInfo() const
{
    RequireAbsolute();
    return String::NewUTF8(m_UserInfo.c_str(), m_UserInfo.size());
}

int32_t Uri::get_Port() const
{
    RequireAbsolute();
    return m_Port;
}

bool Uri::get_IsDefaultPort() const
{
    RequireAbsolute();
    return m_Port == uri_detail::DefaultPort(m_Scheme);
}

Ref<String> Uri::get_AbsolutePath() const
{
    RequireAbsolute();
    return String::NewUTF8(m_Path.c_str(), m_Path.size());
}

Ref<String> Uri::get_PathAndQuery() const
{
    RequireAbsolute();
    std::string s = m_Path + m_Query;
    return String::NewUTF8(s.c_str(), s.size());
}

Ref<String> Uri::get_Query() const
{
    RequireAbsolute();
    return String::NewUTF8(m_Query.c_str(), m_Query.size());
}

Ref<String> Uri::get_Fragment() const
{
    RequireAbsolute();
    return String::NewUTF8(m_Fragment.c_str(), m_Fragment.size());
}

Ref<String> Uri::get_LocalPath() const
{
    RequireAbsolute();
    return NewString(uri_detail::Unescape(m_Path, nullptr));
}

bool Uri::get_IsFile() const
{
    RequireAbsolute();
    return m_Scheme == "file";
}

bool Uri::get_IsLoopback() const
{
    RequireAbsolute();
    return m_Host == "localhost" || m_Host.rfind("127.", 0) == 0 || m_Host == "[::1]" || m_Host.empty();
}

// Unescaped except '%', '#', '?' and control characters, as the core library shows it.
Ref<String> Uri::ToString() const
{
    if (!m_Absolute)
        return NewString(m_Original);
    return NewString(uri_detail::Unescape(m_Text, "%#?"));
}

// The fragment takes no part in equality, as with the core library's Uri.
bool Uri::Equals(const Object* other) const
{
    const Uri* u = dynamic_cast<const Uri*>(other);
    if (u == nullptr || u->m_Absolute != m_Absolute)
        return false;
    if (!m_Absolute)
        return u->m_Original == m_Original;
    std::string_view a = m_Text, b = u->m_Text;
    return a.substr(0, a.size() - m_Fragment.size()) == b.substr(0, b.size() - u->m_Fragment.size());
}

int32_t Uri::GetHashCode() const
{
    std::string_view a = m_Text;
    if (m_Absolute)
        a = a.substr(0, a.size() - m_Fragment.size());
    return int32_t(std::hash<std::string_view>()(a));
}

Ref<String> Uri::EscapeDataString(const String* text)
{
    if (text == nullptr)
        RaiseArgumentNull("stringToEscape");
    std::string utf8 = Utf8Of(ViewOf(text)), out;
    for (unsigned char c : utf8)
    {
        if (uri_detail::IsUnreserved(c))
            out.push_back(char(c));
        else
            uri_detail::AppendEscaped(out, c);
    }
    return String::NewUTF8(out.c_str(), out.size());
}

Ref<String> Uri::EscapeUriString(const String* text)
{
    if (text == nullptr)
        RaiseArgumentNull("stringToEscape");
    std::string utf8 = Utf8Of(ViewOf(text)), out;
    for (unsigned char c : utf8)
    {
        if (uri_detail::IsUnreserved(c) || uri_detail::IsReserved(c))
            out.push_back(char(c));
        else
            uri_detail::AppendEscaped(out, c);
    }
    return String::NewUTF8(out.c_str(), out.size());
}

Ref<String> Uri::UnescapeDataString(const String* text)
{
    if (text == nullptr)
        RaiseArgumentNull("stringToUnescape");
    std::u16string_view v = ViewOf(text);
    if (v.find(u'%') == std::u16string_view::npos)
        return NewString(v);
    return NewString(uri_detail::Unescape(Utf8Of(v), nullptr));
}

bool Uri::IsWellFormedUriString(const String* text, int32_t kind)
{
    if (text == nullptr)
        return false;
    std::u16string_view v = ViewOf(text);
    std::string prepared;
    if (!uri_detail::Prepare(v, prepared) || prepared != Utf8Of(v))
        return false; // needed escaping or trimming
    return bool(TryCreate(v, UriKind(kind)));
}

void RegisterUri(Image& image)
{
    Class* kind = CreateClass(&image, "System", "UriKind");
    kind->kind = kClassKindEnum;
    kind->typeCode = kTypeValueType;
    kind->instanceSize = 4;
    kind->parent = Corlib().enumType;
    kind->elementClass = Corlib().int32;
    static int32_t kKindValues[3] = {0, 1, 2};
    static const char* const kKindNames[3] = {"RelativeOrAbsolute", "Absolute", "Relative"};
    for (int i = 0; i < 3; ++i)
        CreateField(kind, kKindNames[i], kind, 0, kFieldPublic | kFieldStatic | kFieldLiteral)->staticAddress =
            &kKindValues[i];

    ClassBuilder<Uri> b(image, "System", "Uri");
    b.Method("get_IsAbsoluteUri", &Uri::get_IsAbsoluteUri)
        .Method("get_OriginalString", &Uri::get_OriginalString)
        .Method("get_AbsoluteUri", &Uri::get_AbsoluteUri)
        .Method("get_Scheme", &Uri::get_Scheme)
        .Method("get_Host", &Uri::get_Host)
        .Method("get_Authority", &Uri::get_Authority)
        .Method("get_UserInfo", &Uri::get_UserInfo)
        .Method("get_Port", &Uri::get_Port)
        .Method("get_IsDefaultPort", &Uri::get_IsDefaultPort)
        .Method("get_AbsolutePath", &Uri::get_AbsolutePath)
        .Method("get_PathAndQuery", &Uri::get_PathAndQuery)
        .Method("get_Query", &Uri::get_Query)
        .Method("get_Fragment", &Uri::get_Fragment)
        .Method("get_LocalPath", &Uri::get_LocalPath)
        .Method("get_IsFile", &Uri::get_IsFile)
        .Method("get_IsLoopback", &Uri::get_IsLoopback)
        .Method("ToString", static_cast<Ref<String> (Uri::*)() const>(&Uri::ToString), kMethodPublic | kMethodVirtual)
        .Method("EscapeDataString", &Uri::EscapeDataString)
        .Method("EscapeUriString", &Uri::EscapeUriString)
        .Method("UnescapeDataString", &Uri::UnescapeDataString)
        .Method("IsWellFormedUriString", &Uri::IsWellFormedUriString);
    b.Get()->methods.back()->parameters[1] = kind;
    // Made only through its constructors.
    b.Get()->factory = nullptr;
    Method* ctors[4] = {AddMethod(b.Get(), ".ctor", &Uri::Create), AddMethod(b.Get(), ".ctor", &Uri::CreateKind),
                        AddMethod(b.Get(), ".ctor", &Uri::CreateRelativeTo),
                        AddMethod(b.Get(), ".ctor", &Uri::CreateRelativeToUri)};
    for (Method* m : ctors)
    {
        m->flags = kMethodPublic | kMethodSpecialName;
        m->returnType = Corlib().voidType;
    }
    ctors[1]->parameters[1] = kind;
}
} // namespace managed
