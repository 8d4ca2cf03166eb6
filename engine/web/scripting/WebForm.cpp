#include "engine/web/scripting/WebForm.h"

#include <cstring>
#include <random>
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"

namespace QuarnEngine
{
namespace webform_detail
{
const char* const kUrlForbidden = "!\"#$%&'()*+,/:;<=>?@[\\]^`{|}";
const char* const kQForbidden = "\"#$%&'(),.:;<=>?@[\\]^_`{|}~";

managed::Ref<managed::Array> BytesOf(const char* data, size_t length)
{
    managed::Ref<managed::Array> array = managed::Array::New(managed::Corlib().byte, length);
    if (!array)
        managed::RaiseException("System", "OutOfMemoryException", nullptr);
    if (length > 0)
        std::memcpy(array->GetData(), data, length);
    return array;
}
managed::Ref<managed::Array> BytesOf(const std::string& text)
{
    return BytesOf(text.data(), text.size());
}
std::string StringOf(const managed::Array* bytes)
{
    if (bytes == nullptr)
        return std::string();
    return std::string(static_cast<const char*>(bytes->GetData()), size_t(bytes->GetLength()));
}
std::string EncodedBytes(const managed::String* text, const managed::Encoding* encoding)
{
    std::string out;
    if (text != nullptr)
        encoding->Encode(managed::ViewOf(text), out);
    return out;
}
// ASCII text of bytes: each byte above 127 becomes '?', as the ASCII decoder answers.
managed::Ref<managed::String> AsciiText(const std::string& bytes)
{
    std::u16string text(bytes.size(), u'?');
    for (size_t i = 0; i < bytes.size(); ++i)
        if (uint8_t(bytes[i]) < 128)
            text[i] = char16_t(uint8_t(bytes[i]));
    return managed::String::NewUTF16(text.data(), int32_t(text.size()));
}
std::string AsciiBytes(const managed::String* text)
{
    std::string out;
    managed::Encoding::get_ASCII()->Encode(managed::ViewOf(text), out);
    return out;
}
managed::Ref<managed::String> Utf8(const char* text)
{
    return managed::String::NewUTF8(text);
}
std::string Utf8Bytes(const managed::String* text)
{
    return text != nullptr ? managed::Utf8Of(managed::ViewOf(text)) : std::string();
}
bool PrintableAscii(const std::string& bytes)
{
    for (char c : bytes)
        if (uint8_t(c) < 32 || uint8_t(c) > 126)
            return false;
    return true;
}
} // namespace webform_detail

const WebTranscoder::Tables& WebTranscoder::GetTables()
{
    namespace d = webform_detail;
    static const Tables* tables = [] {
        // The tables live for the program, as static fields of the class do.
        Tables* t = new Tables();
        t->upperHexDigits = d::BytesOf(std::string("0123456789ABCDEF"));
        t->lowerHexDigits = d::BytesOf(std::string("0123456789abcdef"));
        t->urlSpace = d::BytesOf(std::string("+"));
        t->formDataSpace = d::BytesOf(std::string("+"));
        t->urlForbidden = d::BytesOf(std::string(d::kUrlForbidden));
        t->qSpace = d::BytesOf(std::string("_"));
        t->qForbidden = d::BytesOf(std::string(d::kQForbidden));
        return t;
    }();
    return *tables;
}

uint8_t WebTranscoder::HexPairToByte(const uint8_t* pair)
{
    int32_t r = 0;
    for (int i = 0; i < 2; ++i)
    {
        int32_t c = pair[i];
        int32_t digit = c;
        if (c >= '0' && c <= '9')
            digit = c - 48;
        else if (c >= 'A' && c <= 'F')
            digit = c - 55;
        else if (c >= 'a' && c <= 'f')
            digit = c - 87;
        if (digit > 15)
            return '?';
        r = r * 16 + digit;
    }
    return uint8_t(r);
}

std::string WebTranscoder::EncodeBytes(const uint8_t* input, size_t length, uint8_t escapeChar,
                                       const std::string& space, const std::string& forbidden, bool upperCase)
{
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; ++i)
    {
        uint8_t b = input[i];
        if (b == 32)
            out += space;
        else if (b < 32 || b > 126 || forbidden.find(char(b)) != std::string::npos)
        {
            out += char(escapeChar);
            out += digits[b >> 4];
            out += digits[b & 15];
        }
        else
            out += char(b);
    }
    return out;
}

std::string WebTranscoder::DecodeBytes(const uint8_t* input, size_t length, uint8_t escapeChar,
                                       const std::string& space)
{
    std::string out;
    out.reserve(length);
    size_t i = 0;
    while (i < length)
    {
        if (!space.empty() && space.size() <= length - i && std::memcmp(input + i, space.data(), space.size()) == 0)
        {
            out += ' ';
            i += space.size();
        }
        else if (input[i] == escapeChar && i + 2 < length)
        {
            out += char(HexPairToByte(input + i + 1));
            i += 3;
        }
        else
        {
            out += char(input[i]);
            ++i;
        }
    }
    return out;
}

managed::Ref<managed::Array> WebTranscoder::Encode(const managed::Array* input, uint8_t escapeChar,
                                                   const managed::Array* space, const managed::Array* forbidden,
                                                   bool upperCase)
{
    namespace d = webform_detail;
    std::string in = d::StringOf(input);
    return d::BytesOf(EncodeBytes(reinterpret_cast<const uint8_t*>(in.data()), in.size(), escapeChar,
                                  d::StringOf(space), d::StringOf(forbidden), upperCase));
}

managed::Ref<managed::Array> WebTranscoder::Decode(const managed::Array* input, uint8_t escapeChar,
                                                   const managed::Array* space)
{
    namespace d = webform_detail;
    std::string in = d::StringOf(input);
    return d::BytesOf(
        DecodeBytes(reinterpret_cast<const uint8_t*>(in.data()), in.size(), escapeChar, d::StringOf(space)));
}

managed::Ref<managed::Array> WebTranscoder::EncodeFormData(const managed::Array* bytes)
{
    const Tables& t = GetTables();
    return Encode(bytes, t.urlEscapeChar, t.formDataSpace.Get(), t.urlForbidden.Get(), false);
}

managed::Ref<managed::String> WebTranscoder::EncodeUrl(const managed::String* text, const managed::Encoding* encoding)
{
    namespace d = webform_detail;
    std::string bytes = d::EncodedBytes(text, encoding);
    return d::AsciiText(EncodeBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), '%', "+",
                                    d::kUrlForbidden, false));
}

managed::Ref<managed::String> WebTranscoder::EncodeQ(const managed::String* text, const managed::Encoding* encoding)
{
    namespace d = webform_detail;
    std::string bytes = d::EncodedBytes(text, encoding);
    return d::AsciiText(
        EncodeBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), '=', "_", d::kQForbidden, true));
}

managed::Ref<managed::String> WebTranscoder::DecodeUrl(const managed::String* text, const managed::Encoding* encoding)
{
    namespace d = webform_detail;
    std::string ascii = d::AsciiBytes(text);
    std::string bytes = DecodeBytes(reinterpret_cast<const uint8_t*>(ascii.data()), ascii.size(), '%', "+");
    std::u16string decoded;
    encoding->Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), decoded);
    return managed::String::NewUTF16(decoded.data(), int32_t(decoded.size()));
}

bool WebTranscoder::IsPrintableAscii(const managed::Array* bytes)
{
    return webform_detail::PrintableAscii(webform_detail::StringOf(bytes));
}

bool WebTranscoder::IsPrintableAsciiText(const managed::String* text, const managed::Encoding* encoding)
{
    return webform_detail::PrintableAscii(webform_detail::EncodedBytes(text, encoding));
}

uint8_t WebTranscoder::HexPairToByte(const managed::Array* bytes, int32_t offset)
{
    if (bytes == nullptr)
        managed::ThrowNullReference();
    if (offset < 0 || uint64_t(offset) + 2 > bytes->GetLength())
        managed::RaiseException("System", "IndexOutOfRangeException", "Index was outside the bounds of the array.");
    return HexPairToByte(static_cast<const uint8_t*>(bytes->GetData()) + offset);
}

managed::Ref<managed::Array> WebTranscoder::ByteToHexPair(uint8_t b, const managed::Array* digits)
{
    if (digits == nullptr)
        managed::ThrowNullReference();
    if (digits->GetLength() < 16)
        managed::RaiseException("System", "IndexOutOfRangeException", "Index was outside the bounds of the array.");
    const char* d = static_cast<const char*>(digits->GetData());
    char pair[2] = {d[b >> 4], d[b & 15]};
    return webform_detail::BytesOf(pair, 2);
}

managed::Ref<managed::String> WebUrlEscape(managed::String* text, const managed::Encoding* encoding)
{
    if (text == nullptr)
        return nullptr;
    if (text->GetLength() == 0)
        return managed::Ref<managed::String>(text);
    if (encoding == nullptr)
        return nullptr;
    return WebTranscoder::EncodeUrl(text, encoding);
}

managed::Ref<managed::String> WebUrlUnescape(managed::String* text, const managed::Encoding* encoding)
{
    if (text == nullptr)
        return nullptr;
    std::u16string_view view = managed::ViewOf(text);
    if (view.find(u'%') == std::u16string_view::npos && view.find(u'+') == std::u16string_view::npos)
        return managed::Ref<managed::String>(text);
    return WebTranscoder::DecodeUrl(text, encoding != nullptr ? encoding : managed::Encoding::get_UTF8());
}

// ---- WebForm ------------------------------------------------------------------------------
WebForm::WebForm()
    : values(managed::New<ByteArrayList>()), names(managed::New<StringList>()), files(managed::New<StringList>()),
      types(managed::New<StringList>())
{
    static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::random_device device;
    std::string text(40, '0');
    for (char& c : text)
        c = kAlphabet[device() % (sizeof(kAlphabet) - 1)];
    boundary = webform_detail::BytesOf(text);
}

void WebForm::AddField(managed::String* fieldName, managed::String* value)
{
    std::string bytes = webform_detail::Utf8Bytes(value);
    values->Add(webform_detail::BytesOf(bytes));
    names->Add(managed::Ref<managed::String>(fieldName));
    files->Add(nullptr);
    types->Add(webform_detail::Utf8("text/plain; charset=utf-8"));
}

void WebForm::AddBinaryData(managed::String* fieldName, managed::Array* contents, managed::String* fileName,
                            managed::String* mimeType)
{
    isMultipart = true;
    values->Add(contents != nullptr ? managed::Ref<managed::Array>(contents) : webform_detail::BytesOf("", 0));
    names->Add(managed::Ref<managed::String>(fieldName));
    files->Add(managed::Ref<managed::String>(fileName));
    types->Add(mimeType != nullptr ? managed::Ref<managed::String>(mimeType)
                                   : webform_detail::Utf8("application/octet-stream"));
}

// Plain 7-bit names without an encoded-word opener go as they are; any other name, and a
// name holding a double quote or backslash (which would end or escape the quoted
// parameter), goes as a Q-encoded word.
void WebForm::AppendHeaderName(std::string& out, const managed::String* name) const
{
    namespace d = webform_detail;
    std::string bytes = d::Utf8Bytes(name);
    bool plain = d::PrintableAscii(bytes) && bytes.find("=?") == std::string::npos &&
                 bytes.find('"') == std::string::npos && bytes.find('\\') == std::string::npos;
    if (plain)
    {
        out += bytes;
        return;
    }
    out += "=?utf-8?Q?";
    out += d::Utf8Bytes(WebTranscoder::EncodeQ(name, managed::Encoding::get_UTF8()).Get());
    out += "?=";
}

managed::Ref<managed::Array> WebForm::get_data() const
{
    namespace d = webform_detail;
    std::string body;
    int32_t count = values->Count();
    if (!isMultipart)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            if (i > 0)
                body += '&';
            managed::Ref<managed::Array> name = d::BytesOf(d::Utf8Bytes(names->Get(i).Get()));
            body += d::StringOf(WebTranscoder::EncodeFormData(name.Get()).Get());
            body += '=';
            body += d::StringOf(WebTranscoder::EncodeFormData(values->Get(i).Get()).Get());
        }
        return d::BytesOf(body);
    }
    std::string boundaryText = d::StringOf(boundary.Get());
    for (int32_t i = 0; i < count; ++i)
    {
        body += "\r\n--";
        body += boundaryText;
        body += "\r\n";
        body += "Content-Type: ";
        body += d::Utf8Bytes(types->Get(i).Get());
        body += "\r\n";
        body += "Content-disposition: form-data; name=\"";
        AppendHeaderName(body, names->Get(i).Get());
        body += '"';
        managed::Ref<managed::String> file = files->Get(i);
        if (file)
        {
            body += "; filename=\"";
            AppendHeaderName(body, file.Get());
            body += '"';
        }
        body += "\r\n\r\n";
        body += d::StringOf(values->Get(i).Get());
    }
    body += "\r\n--";
    body += boundaryText;
    body += "--\r\n";
    return d::BytesOf(body);
}

managed::Ref<WebForm::HeaderMap> WebForm::get_headers() const
{
    namespace d = webform_detail;
    managed::Ref<HeaderMap> headers = managed::New<HeaderMap>();
    if (isMultipart)
    {
        std::string value = "multipart/form-data; boundary=\"" + d::StringOf(boundary.Get()) + "\"";
        headers->Add(d::Utf8("Content-Type"), managed::String::NewUTF8(value.data(), value.size()));
    }
    else
        headers->Add(d::Utf8("Content-Type"), d::Utf8("application/x-www-form-urlencoded"));
    return headers;
}

void RegisterWebForm()
{
    static const bool registered = [] {
        managed::Image& image = *managed::GetOrCreateImage("QuarnEngine.dll");
        managed::Class* transcoder = managed::CreateClass(&image, "QuarnEngine", "WebTranscoder");
        transcoder->flags |= managed::kClassAbstract | managed::kClassSealed;
        managed::AddMethod(transcoder, "Encode", &WebTranscoder::Encode);
        managed::AddMethod(transcoder, "Decode", &WebTranscoder::Decode);
        managed::AddMethod(transcoder, "EncodeFormData", &WebTranscoder::EncodeFormData);
        managed::AddMethod(transcoder, "EncodeUrl", &WebTranscoder::EncodeUrl);
        managed::AddMethod(transcoder, "EncodeQ", &WebTranscoder::EncodeQ);
        managed::AddMethod(transcoder, "DecodeUrl", &WebTranscoder::DecodeUrl);
        managed::AddMethod(transcoder, "IsPrintableAscii",
                           static_cast<bool (*)(const managed::Array*)>(&WebTranscoder::IsPrintableAscii));
        managed::AddMethod(transcoder, "IsPrintableAscii", &WebTranscoder::IsPrintableAsciiText);
        managed::AddMethod(transcoder, "HexPairToByte",
                           static_cast<uint8_t (*)(const managed::Array*, int32_t)>(&WebTranscoder::HexPairToByte));
        managed::AddMethod(transcoder, "ByteToHexPair", &WebTranscoder::ByteToHexPair);

        managed::ClassBuilder<WebForm>(image, "QuarnEngine", "WebForm")
            .Field("values", &WebForm::values, managed::kFieldPrivate)
            .Field("names", &WebForm::names, managed::kFieldPrivate)
            .Field("files", &WebForm::files, managed::kFieldPrivate)
            .Field("types", &WebForm::types, managed::kFieldPrivate)
            .Field("boundary", &WebForm::boundary, managed::kFieldPrivate)
            .Field("isMultipart", &WebForm::isMultipart, managed::kFieldPrivate)
            .Constructor<>()
            .Method("get_data", &WebForm::get_data)
            .Method("get_headers", &WebForm::get_headers)
            .Method("AddField", &WebForm::AddField)
            .Method("AddBinaryData", &WebForm::AddBinaryData);
        return true;
    }();
    (void)registered;
}
} // namespace QuarnEngine
