#pragma once
// Pure text work of the URL connection: splitting and checking URLs, taking credentials out of
// them, reading response header lines into the header text the engine parses, and checking
// request header names and values. Everything here handles outside data and is fuzzed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pal
{
struct UrlHeader
{
    std::string name;
    std::string value;
};

// An absolute URL split as the generic URL grammar says. Texts are kept as written (still
// percent-encoded), except user and password, which are decoded.
struct UrlParts
{
    std::string scheme;
    bool hasAuthority = false; // "//" after the scheme
    bool hasUserInfo = false;  // an "@" in the authority
    std::string user;          // decoded; empty name allowed
    std::string password;      // decoded; everything after the first ":" of the user part
    bool hasPassword = false;
    std::string host;          // with brackets for IPv6 literals
    bool hasPort = false;
    int32_t port = 0;
    std::string path;
    bool hasQuery = false;
    std::string query;
    bool hasFragment = false;
    std::string fragment;
};

// False when the text is not an absolute URL the transport can carry: no scheme, characters a
// URL may not hold (spaces, controls, non-ASCII, quotes, braces, ...), a "%" not followed by
// two hexadecimal digits, more than one "@" or "#", a bad port, or a bad IPv6 literal.
bool ParseUrl(std::string_view text, UrlParts* out);

// Decodes %HH escapes; false when an escape is malformed.
bool PercentDecode(std::string_view text, std::string* out);

// scheme "://" host [":" port] path ["?" query] ["#" fragment]: the URL without its user part.
std::string RebuildUrlWithoutCredentials(const UrlParts& parts);

// True when the URL has a user part: *user and *password get its decoded names and *rebuilt
// the URL without it. False (outputs untouched) otherwise.
bool ExtractUrlCredentials(const UrlParts& parts, std::string* user, std::string* password, std::string* rebuilt);

bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// Request header checks: a name is a non-empty token; a value holds no CR, LF or NUL.
bool IsValidHeaderName(std::string_view name);
bool IsValidHeaderValue(std::string_view value);
// A method is a non-empty token.
bool IsValidMethod(std::string_view method);

// The status code of an HTTP status line ("HTTP/1.1 404 Not Found", "HTTP/2 200"); false when
// the line is not one.
bool ParseStatusLine(std::string_view line, int32_t* status);

// Adds one received header line (without its line end) to the list: names compare ignoring
// case and keep the first spelling and position, repeated names have their values joined with
// ", ", continuation lines (leading space or tab) extend the last value, lines without a ":"
// are dropped. Bytes that are not UTF-8 are read as Latin-1; NUL and other control bytes
// (but tab) become spaces.
void AddResponseHeaderLine(std::vector<UrlHeader>* headers, std::string_view line);

// The value of the first header of that name (ignoring case), or null.
const std::string* FindHeader(const std::vector<UrlHeader>& headers, std::string_view name);

// "Status: HTTP/1.1 <code> <reason>\n" then "<name>: <value>\n" per header.
std::string BuildResponseHeaderText(int32_t status, const std::vector<UrlHeader>& headers);

// The lower-case standard reason phrase of a status code ("not found"); for unknown codes the
// phrase of its class ("client error", ...).
const char* LocalizedStringForStatusCode(int32_t status);

// The body length a "Content-Length" value gives; -1 when it gives none (missing, not plain
// decimal digits, several differing values, or too large).
int64_t ParseContentLength(const std::string* value);
} // namespace pal
