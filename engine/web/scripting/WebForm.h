#pragma once
// WebTranscoder: the byte-level escaping of URLs, form data and RFC 2047 Q-encoded words.
// WebForm: form fields encoded as a URL-encoded or a multipart (RFC 2388) body, with the
// matching "Content-Type" header.
//
// The fixed sets: blanks become "+" in URLs and form data and "_" in Q encoding. URL and
// form-data encoding escape every printable character outside RFC 3986's unreserved set
// (letters, digits, "-", ".", "_", "~"); Q encoding escapes every printable character
// outside letters, digits, "!", "*", "+", "-" and "/". Both sets hold their escape character
// and their blank replacement, so decoding gives back what was encoded.
#include <cstdint>
#include <string>
#include "platform/managed/Dictionary.h"
#include "platform/managed/Encoding.h"
#include "platform/managed/List.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
class WebTranscoder
{
public:
    static managed::Ref<managed::Array> Encode(const managed::Array* input, uint8_t escapeChar,
                                               const managed::Array* space, const managed::Array* forbidden,
                                               bool upperCase);
    static managed::Ref<managed::Array> Decode(const managed::Array* input, uint8_t escapeChar,
                                               const managed::Array* space);
    static managed::Ref<managed::Array> EncodeFormData(const managed::Array* bytes);
    static managed::Ref<managed::String> EncodeUrl(const managed::String* text, const managed::Encoding* encoding);
    static managed::Ref<managed::String> EncodeQ(const managed::String* text, const managed::Encoding* encoding);
    static managed::Ref<managed::String> DecodeUrl(const managed::String* text, const managed::Encoding* encoding);
    static bool IsPrintableAscii(const managed::Array* bytes);
    static bool IsPrintableAsciiText(const managed::String* text, const managed::Encoding* encoding);
    static uint8_t HexPairToByte(const managed::Array* bytes, int32_t offset);
    static managed::Ref<managed::Array> ByteToHexPair(uint8_t b, const managed::Array* digits);

    // The tables, made once.
    struct Tables
    {
        managed::Ref<managed::Array> upperHexDigits;
        managed::Ref<managed::Array> lowerHexDigits;
        uint8_t urlEscapeChar = '%';
        managed::Ref<managed::Array> urlSpace;
        managed::Ref<managed::Array> formDataSpace;
        managed::Ref<managed::Array> urlForbidden;
        uint8_t qEscapeChar = '=';
        managed::Ref<managed::Array> qSpace;
        managed::Ref<managed::Array> qForbidden;
    };
    static const Tables& GetTables();

    // Byte-string forms for C++ callers (the same algorithms).
    static std::string EncodeBytes(const uint8_t* input, size_t length, uint8_t escapeChar, const std::string& space,
                                   const std::string& forbidden, bool upperCase);
    static std::string DecodeBytes(const uint8_t* input, size_t length, uint8_t escapeChar, const std::string& space);
    static uint8_t HexPairToByte(const uint8_t* pair);
};

// UrlEscape / UrlUnescape of the simple request object, built on the transcoder.
managed::Ref<managed::String> WebUrlEscape(managed::String* text, const managed::Encoding* encoding);
managed::Ref<managed::String> WebUrlUnescape(managed::String* text, const managed::Encoding* encoding);

class WebForm : public managed::Object
{
    MANAGED_OBJECT(WebForm)
public:
    typedef managed::List<managed::Ref<managed::Array>> ByteArrayList;
    typedef managed::List<managed::Ref<managed::String>> StringList;
    typedef managed::Dictionary<managed::Ref<managed::String>, managed::Ref<managed::String>> HeaderMap;

    // Empty, URL-encoded, with a new random boundary of 40 letters and digits.
    WebForm();

    managed::Ref<ByteArrayList> values;
    managed::Ref<StringList> names;
    managed::Ref<StringList> files;
    managed::Ref<StringList> types;
    managed::Ref<managed::Array> boundary;
    bool isMultipart = false;

    // The encoded body.
    managed::Ref<managed::Array> get_data() const;
    // One entry, "Content-Type".
    managed::Ref<HeaderMap> get_headers() const;

    // Filling a form (the encoding is what the request side uses): a text field (UTF-8,
    // "text/plain; charset=utf-8"), a binary field with an optional file name and type
    // (makes the form multipart; the type defaults to "application/octet-stream").
    void AddField(managed::String* fieldName, managed::String* value);
    void AddBinaryData(managed::String* fieldName, managed::Array* contents, managed::String* fileName,
                       managed::String* mimeType);

private:
    void AppendHeaderName(std::string& out, const managed::String* name) const;
};

// Makes the class records in "QuarnEngine.dll" (once).
void RegisterWebForm();
} // namespace QuarnEngine
