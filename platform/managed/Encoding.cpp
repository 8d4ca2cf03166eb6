// System.Text.Encoding. The Unicode forms and the two single-byte Latin forms are coded
// here; every other charset goes through iconv, character by character where it fails, so a
// bad byte costs one U+FFFD and an unmappable character one '?'.
#include "platform/managed/Encoding.h"
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <mutex>
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/TextSupport.h"

namespace managed
{
namespace encoding_detail
{
const char16_t kReplacement = 0xFFFD;

struct Entry
{
    Encoding::Form form;
    int32_t codePage;
    const char* webName;
    const char* displayName;
    const char* iconvName;
    const char* aliases; // ';'-separated, lower case
};

// The charsets this runtime knows: the built-in forms first, then the iconv ones.
const Entry kTable[] = {
    {Encoding::kFormUTF8, 65001, "utf-8", "Unicode (UTF-8)", nullptr, "utf8;unicode-1-1-utf-8;unicode-2-0-utf-8"},
    {Encoding::kFormUTF16LE, 1200, "utf-16", "Unicode", nullptr, "utf-16le;unicode;ucs-2;iso-10646-ucs-2"},
    {Encoding::kFormUTF16BE, 1201, "utf-16BE", "Unicode (Big-Endian)", nullptr, "unicodefffe;utf-16be"},
    {Encoding::kFormASCII, 20127, "us-ascii", "US-ASCII", nullptr, "ascii;us;iso646-us;ansi_x3.4-1968;cp367;ibm367"},
    {Encoding::kFormLatin1, 28591, "iso-8859-1", "Western European (ISO)", nullptr, "latin1;iso_8859-1;l1;cp819;ibm819"},
    {Encoding::kFormIconv, 12000, "utf-32", "Unicode (UTF-32)", "UTF-32LE", "utf-32le"},
    {Encoding::kFormIconv, 12001, "utf-32BE", "Unicode (UTF-32 Big-Endian)", "UTF-32BE", "utf-32be"},
    {Encoding::kFormIconv, 65000, "utf-7", "Unicode (UTF-7)", "UTF-7", "utf7"},
    {Encoding::kFormIconv, 28592, "iso-8859-2", "Central European (ISO)", "ISO-8859-2", "latin2;iso_8859-2"},
    {Encoding::kFormIconv, 28593, "iso-8859-3", "Latin 3 (ISO)", "ISO-8859-3", "latin3;iso_8859-3;l3"},
    {Encoding::kFormIconv, 28594, "iso-8859-4", "Baltic (ISO)", "ISO-8859-4", "latin4;iso_8859-4;l4"},
    {Encoding::kFormIconv, 28595, "iso-8859-5", "Cyrillic (ISO)", "ISO-8859-5", "iso_8859-5;cyrillic"},
    {Encoding::kFormIconv, 28596, "iso-8859-6", "Arabic (ISO)", "ISO-8859-6", "iso_8859-6;arabic;asmo-708"},
    {Encoding::kFormIconv, 28597, "iso-8859-7", "Greek (ISO)", "ISO-8859-7", "iso_8859-7;greek"},
    {Encoding::kFormIconv, 28598, "iso-8859-8", "Hebrew (ISO-Visual)", "ISO-8859-8", "iso_8859-8;hebrew;visual"},
    {Encoding::kFormIconv, 38598, "iso-8859-8-i", "Hebrew (ISO-Logical)", "ISO-8859-8", "iso_8859-8-i;logical"},
    {Encoding::kFormIconv, 28599, "iso-8859-9", "Turkish (ISO)", "ISO-8859-9", "latin5;iso_8859-9"},
    {Encoding::kFormIconv, 28603, "iso-8859-13", "Estonian (ISO)", "ISO-8859-13", "latin7;iso_8859-13"},
    {Encoding::kFormIconv, 28605, "iso-8859-15", "Latin 9 (ISO)", "ISO-8859-15", "latin9;iso_8859-15"},
    {Encoding::kFormIconv, 1250, "windows-1250", "Central European (Windows)", "CP1250", "cp1250;x-cp1250"},
    {Encoding::kFormIconv, 1251, "windows-1251", "Cyrillic (Windows)", "CP1251", "cp1251;x-cp1251"},
    {Encoding::kFormIconv, 1252, "Windows-1252", "Western European (Windows)", "CP1252", "windows-1252;cp1252;x-ansi"},
    {Encoding::kFormIconv, 1253, "windows-1253", "Greek (Windows)", "CP1253", "cp1253"},
    {Encoding::kFormIconv, 1254, "windows-1254", "Turkish (Windows)", "CP1254", "cp1254"},
    {Encoding::kFormIconv, 1255, "windows-1255", "Hebrew (Windows)", "CP1255", "cp1255"},
    {Encoding::kFormIconv, 1256, "windows-1256", "Arabic (Windows)", "CP1256", "cp1256"},
    {Encoding::kFormIconv, 1257, "windows-1257", "Baltic (Windows)", "CP1257", "cp1257"},
    {Encoding::kFormIconv, 1258, "windows-1258", "Vietnamese (Windows)", "CP1258", "cp1258"},
    {Encoding::kFormIconv, 874, "windows-874", "Thai (Windows)", "CP874", "cp874;tis-620;tis620"},
    {Encoding::kFormIconv, 850, "ibm850", "Western European (DOS)", "CP850", "cp850;850"},
    {Encoding::kFormIconv, 866, "cp866", "Cyrillic (DOS)", "CP866", "ibm866;866"},
    {Encoding::kFormIconv, 20866, "koi8-r", "Cyrillic (KOI8-R)", "KOI8-R", "koi8;koi8r"},
    {Encoding::kFormIconv, 21866, "koi8-u", "Cyrillic (KOI8-U)", "KOI8-U", "koi8u"},
    {Encoding::kFormIconv, 437, "IBM437", "OEM United States", "CP437", "ibm437;cp437;437"},
    {Encoding::kFormIconv, 932, "shift_jis", "Japanese (Shift-JIS)", "CP932", "sjis;shift-jis;x-sjis;ms_kanji;csshiftjis;cp932"},
    {Encoding::kFormIconv, 51932, "euc-jp", "Japanese (EUC)", "EUC-JP", "x-euc-jp;x-euc;cseucpkdfmtjapanese"},
    {Encoding::kFormIconv, 50220, "iso-2022-jp", "Japanese (JIS)", "ISO-2022-JP", "csiso2022jp"},
    {Encoding::kFormIconv, 936, "gb2312", "Chinese Simplified (GB2312)", "GBK", "gbk;cp936;csgb2312;chinese;x-gbk"},
    {Encoding::kFormIconv, 54936, "GB18030", "Chinese Simplified (GB18030)", "GB18030", "gb18030"},
    {Encoding::kFormIconv, 950, "big5", "Chinese Traditional (Big5)", "BIG5", "big5-hkscs;cn-big5;csbig5;x-x-big5;cp950"},
    {Encoding::kFormIconv, 949, "ks_c_5601-1987", "Korean", "CP949", "cp949;ks_c_5601;korean;csksc56011987;uhc"},
    {Encoding::kFormIconv, 51949, "euc-kr", "Korean (EUC)", "EUC-KR", "cseuckr"},
    {Encoding::kFormIconv, 10000, "macintosh", "Western European (Mac)", "MACINTOSH", "mac;x-mac-roman"},
};
const size_t kTableSize = sizeof(kTable) / sizeof(kTable[0]);

Encoding* g_Instances[sizeof(kTable) / sizeof(kTable[0])] = {};
std::once_flag g_InstancesOnce;

void MakeInstances()
{
    for (size_t i = 0; i < kTableSize; ++i)
    {
        const Entry& e = kTable[i];
        // Immortal: the runtime's encodings live as long as the process.
        g_Instances[i] = New<Encoding>(e.form, e.codePage, e.webName, e.displayName, e.iconvName).Detach();
    }
}

Encoding* Instance(size_t index)
{
    std::call_once(g_InstancesOnce, &MakeInstances);
    return g_Instances[index];
}

bool NameMatches(const Entry& e, std::string_view lower)
{
    std::string web = e.webName;
    for (char& c : web)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower == web)
        return true;
    std::string_view aliases = e.aliases;
    while (!aliases.empty())
    {
        size_t end = aliases.find(';');
        if (aliases.substr(0, end) == lower)
            return true;
        aliases.remove_prefix(end == std::string_view::npos ? aliases.size() : end + 1);
    }
    return false;
}

void EncodeUTF8(std::u16string_view text, std::string& out)
{
    out += Utf8Of(text); // lone surrogates become U+FFFD
}

// The Unicode standard's "maximal subpart" rule: each ill-formed subsequence becomes one
// U+FFFD.
void DecodeUTF8(const uint8_t* s, size_t n, std::u16string& out)
{
    size_t i = 0;
    while (i < n)
    {
        uint8_t b = s[i];
        if (b < 0x80)
        {
            out.push_back(char16_t(b));
            ++i;
            continue;
        }
        int need;
        uint32_t cp;
        uint8_t lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF)
        {
            need = 1;
            cp = b & 0x1F;
        }
        else if (b >= 0xE0 && b <= 0xEF)
        {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0)
                lo = 0xA0;
            if (b == 0xED)
                hi = 0x9F;
        }
        else if (b >= 0xF0 && b <= 0xF4)
        {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0)
                lo = 0x90;
            if (b == 0xF4)
                hi = 0x8F;
        }
        else
        {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool bad = false;
        for (int k = 0; k < need; ++k, ++j)
        {
            uint8_t lower = k == 0 ? lo : 0x80, upper = k == 0 ? hi : 0xBF;
            if (j >= n || s[j] < lower || s[j] > upper)
            {
                bad = true;
                break;
            }
            cp = (cp << 6) | (s[j] & 0x3F);
        }
        if (bad)
        {
            out.push_back(kReplacement);
            i = j; // the maximal subpart consumed
            continue;
        }
        if (cp >= 0x10000)
        {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        }
        else
            out.push_back(char16_t(cp));
        i = j;
    }
}

void EncodeUTF16(std::u16string_view text, std::string& out, bool bigEndian)
{
    for (size_t i = 0; i < text.size(); ++i)
    {
        char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDFFF)
        {
            bool paired = c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
            if (!paired)
                c = kReplacement;
            else
            {
                for (char16_t unit : {c, text[i + 1]})
                {
                    out.push_back(char(bigEndian ? unit >> 8 : unit & 0xFF));
                    out.push_back(char(bigEndian ? unit & 0xFF : unit >> 8));
                }
                ++i;
                continue;
            }
        }
        out.push_back(char(bigEndian ? c >> 8 : c & 0xFF));
        out.push_back(char(bigEndian ? c & 0xFF : c >> 8));
    }
}

void DecodeUTF16(const uint8_t* s, size_t n, std::u16string& out, bool bigEndian)
{
    size_t units = n / 2;
    for (size_t i = 0; i < units; ++i)
    {
        char16_t c = bigEndian ? char16_t((s[2 * i] << 8) | s[2 * i + 1]) : char16_t(s[2 * i] | (s[2 * i + 1] << 8));
        if (c >= 0xD800 && c <= 0xDBFF)
        {
            if (i + 1 < units)
            {
                char16_t d = bigEndian ? char16_t((s[2 * i + 2] << 8) | s[2 * i + 3])
                                       : char16_t(s[2 * i + 2] | (s[2 * i + 3] << 8));
                if (d >= 0xDC00 && d <= 0xDFFF)
                {
                    out.push_back(c);
                    out.push_back(d);
                    ++i;
                    continue;
                }
            }
            c = kReplacement;
        }
        else if (c >= 0xDC00 && c <= 0xDFFF)
            c = kReplacement;
        out.push_back(c);
    }
    if (n % 2 != 0)
        out.push_back(kReplacement);
}

// iconv from UTF-16LE to the charset, '?' for what the charset cannot hold.
void EncodeIconv(const char* charset, std::u16string_view text, std::string& out)
{
    std::string units;
    EncodeUTF16(text, units, false);
    iconv_t cd = iconv_open(charset, "UTF-16LE");
    if (cd == iconv_t(-1))
        return;
    char* in = units.data();
    size_t inLeft = units.size();
    char buffer[256];
    while (inLeft > 0)
    {
        char* o = buffer;
        size_t oLeft = sizeof(buffer);
        size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buffer, size_t(o - buffer));
        if (r == size_t(-1))
        {
            if (errno == E2BIG)
                continue;
            // One character the charset lacks (a pair counts as one).
            uint16_t unit = uint16_t(uint8_t(in[0]) | (uint8_t(in[1]) << 8));
            size_t skip = (unit >= 0xD800 && unit <= 0xDBFF && inLeft >= 4) ? 4 : 2;
            in += skip;
            inLeft -= skip < inLeft ? skip : inLeft;
            // '?' through the converter itself, so a shifting charset stays in step.
            char question[2] = {'?', 0};
            char* qIn = question;
            size_t qLeft = 2;
            char* qOut = buffer;
            size_t qOutLeft = sizeof(buffer);
            if (iconv(cd, &qIn, &qLeft, &qOut, &qOutLeft) == size_t(-1))
                out.push_back('?');
            else
                out.append(buffer, size_t(qOut - buffer));
        }
    }
    char* o = buffer;
    size_t oLeft = sizeof(buffer);
    iconv(cd, nullptr, nullptr, &o, &oLeft); // the shift state's end (ISO-2022-JP)
    out.append(buffer, size_t(o - buffer));
    iconv_close(cd);
}

void DecodeIconv(const char* charset, const uint8_t* bytes, size_t count, std::u16string& out)
{
    iconv_t cd = iconv_open("UTF-16LE", charset);
    if (cd == iconv_t(-1))
    {
        out.append(count, kReplacement);
        return;
    }
    char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes));
    size_t inLeft = count;
    char buffer[512];
    std::string units;
    while (inLeft > 0)
    {
        char* o = buffer;
        size_t oLeft = sizeof(buffer);
        size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        units.append(buffer, size_t(o - buffer));
        if (r == size_t(-1))
        {
            if (errno == E2BIG)
                continue;
            // An invalid byte, or an incomplete sequence at the end: one U+FFFD each.
            units.push_back(char(0xFD));
            units.push_back(char(0xFF));
            if (errno == EINVAL)
                break;
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    // A decoder that holds a character back to compose it with what follows (CP1255, CP1258)
    // gives it up only when flushed.
    char* o = buffer;
    size_t oLeft = sizeof(buffer);
    iconv(cd, nullptr, nullptr, &o, &oLeft);
    units.append(buffer, size_t(o - buffer));
    iconv_close(cd);
    DecodeUTF16(reinterpret_cast<const uint8_t*>(units.data()), units.size(), out, false);
}

Ref<Array> ByteArray(const std::string& bytes)
{
    Ref<Array> a = Array::New(Corlib().byte, bytes.size());
    if (!a)
        RaiseException("System", "OutOfMemoryException", nullptr);
    if (!bytes.empty())
        std::memcpy(a->GetData(), bytes.data(), bytes.size());
    return a;
}

const Array* CheckBytes(const Array* bytes)
{
    if (bytes == nullptr)
        RaiseArgumentNull("bytes");
    return bytes;
}
} // namespace encoding_detail

Encoding::Encoding(Form form, int32_t codePage, const char* webName, const char* displayName, const char* iconvName)
    : m_Form(form), m_CodePage(codePage), m_WebName(webName), m_DisplayName(displayName), m_IconvName(iconvName)
{
}

Encoding* Encoding::get_UTF8()
{
    return encoding_detail::Instance(0);
}

Encoding* Encoding::get_Unicode()
{
    return encoding_detail::Instance(1);
}

Encoding* Encoding::get_BigEndianUnicode()
{
    return encoding_detail::Instance(2);
}

Encoding* Encoding::get_ASCII()
{
    return encoding_detail::Instance(3);
}

Encoding* Encoding::GetEncodingByName(std::string_view name)
{
    std::string lower(name);
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    while (!lower.empty() && lower.back() == ' ')
        lower.pop_back();
    while (!lower.empty() && lower.front() == ' ')
        lower.erase(0, 1);
    for (size_t i = 0; i < encoding_detail::kTableSize; ++i)
        if (encoding_detail::NameMatches(encoding_detail::kTable[i], lower))
            return encoding_detail::Instance(i);
    return nullptr;
}

Encoding* Encoding::GetEncoding(const String* name)
{
    if (name == nullptr)
        RaiseArgumentNull("name");
    std::string text = Utf8Of(ViewOf(name));
    Encoding* e = GetEncodingByName(text);
    if (e == nullptr)
    {
        std::string message = "'" + text + "' is not a supported encoding name.";
        RaiseArgument(message.c_str(), "name");
    }
    return e;
}

Encoding* Encoding::GetEncodingByCodePage(int32_t codePage)
{
    if (codePage < 0 || codePage > 65535)
        RaiseArgumentOutOfRange("codepage", "Valid values are between 0 and 65535, inclusive.");
    if (codePage == 0)
        return get_Default();
    for (size_t i = 0; i < encoding_detail::kTableSize; ++i)
        if (encoding_detail::kTable[i].codePage == codePage)
            return encoding_detail::Instance(i);
    char message[64];
    std::snprintf(message, sizeof(message), "No data is available for encoding %d.", int(codePage));
    RaiseCorlibException("System", "NotSupportedException", "SystemException", message);
}

void Encoding::Encode(std::u16string_view text, std::string& out) const
{
    switch (m_Form)
    {
    case kFormUTF8: encoding_detail::EncodeUTF8(text, out); break;
    case kFormUTF16LE: encoding_detail::EncodeUTF16(text, out, false); break;
    case kFormUTF16BE: encoding_detail::EncodeUTF16(text, out, true); break;
    case kFormASCII:
    case kFormLatin1:
    {
        char16_t limit = m_Form == kFormASCII ? 0x7F : 0xFF;
        for (size_t i = 0; i < text.size(); ++i)
        {
            char16_t c = text[i];
            // A surrogate pair is one character: one '?'.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
                ++i;
            out.push_back(c <= limit ? char(c) : '?');
        }
        break;
    }
    case kFormIconv: encoding_detail::EncodeIconv(m_IconvName, text, out); break;
    }
}

void Encoding::Decode(const uint8_t* bytes, size_t count, std::u16string& out) const
{
    switch (m_Form)
    {
    case kFormUTF8: encoding_detail::DecodeUTF8(bytes, count, out); break;
    case kFormUTF16LE: encoding_detail::DecodeUTF16(bytes, count, out, false); break;
    case kFormUTF16BE: encoding_detail::DecodeUTF16(bytes, count, out, true); break;
    case kFormASCII:
        for (size_t i = 0; i < count; ++i)
            out.push_back(bytes[i] < 0x80 ? char16_t(bytes[i]) : encoding_detail::kReplacement);
        break;
    case kFormLatin1:
        for (size_t i = 0; i < count; ++i)
            out.push_back(char16_t(bytes[i]));
        break;
    case kFormIconv: encoding_detail::DecodeIconv(m_IconvName, bytes, count, out); break;
    }
}

Ref<Array> Encoding::GetBytes(const String* s) const
{
    if (s == nullptr)
        RaiseArgumentNull("s");
    std::string bytes;
    Encode(ViewOf(s), bytes);
    return encoding_detail::ByteArray(bytes);
}

Ref<Array> Encoding::GetBytesFromChars(const Array* chars) const
{
    if (chars == nullptr)
        RaiseArgumentNull("chars");
    std::string bytes;
    Encode(std::u16string_view(static_cast<const char16_t*>(chars->GetData()), size_t(chars->GetLength())), bytes);
    return encoding_detail::ByteArray(bytes);
}

int32_t Encoding::GetByteCount(const String* s) const
{
    if (s == nullptr)
        RaiseArgumentNull("s");
    std::string bytes;
    Encode(ViewOf(s), bytes);
    return int32_t(bytes.size());
}

Ref<String> Encoding::GetString(const Array* bytes) const
{
    encoding_detail::CheckBytes(bytes);
    return GetStringRange(bytes, 0, int32_t(bytes->GetLength()));
}

Ref<String> Encoding::GetStringRange(const Array* bytes, int32_t index, int32_t count) const
{
    encoding_detail::CheckBytes(bytes);
    if (index < 0 || count < 0)
        RaiseArgumentOutOfRange(index < 0 ? "index" : "count", "Non-negative number required.");
    if (uint64_t(index) + uint64_t(count) > bytes->GetLength())
        RaiseArgumentOutOfRange("bytes", "Index and count must refer to a location within the buffer.");
    std::u16string text;
    Decode(static_cast<const uint8_t*>(bytes->GetData()) + index, size_t(count), text);
    return NewString(text);
}

int32_t Encoding::GetCharCount(const Array* bytes) const
{
    encoding_detail::CheckBytes(bytes);
    std::u16string text;
    Decode(static_cast<const uint8_t*>(bytes->GetData()), size_t(bytes->GetLength()), text);
    return int32_t(text.size());
}

Ref<Array> Encoding::GetPreamble() const
{
    switch (m_Form)
    {
    case kFormUTF8: return encoding_detail::ByteArray(std::string("\xEF\xBB\xBF", 3));
    case kFormUTF16LE: return encoding_detail::ByteArray(std::string("\xFF\xFE", 2));
    case kFormUTF16BE: return encoding_detail::ByteArray(std::string("\xFE\xFF", 2));
    default: return encoding_detail::ByteArray(std::string());
    }
}

int32_t Encoding::GetMaxByteCount(int32_t charCount) const
{
    if (charCount < 0)
        RaiseArgumentOutOfRange("charCount", "Non-negative number required.");
    int64_t perChar = m_Form == kFormASCII || m_Form == kFormLatin1 ? 1 : m_Form == kFormUTF16LE || m_Form == kFormUTF16BE ? 2 : 4;
    int64_t n = (int64_t(charCount) + 1) * perChar;
    if (n > INT32_MAX)
        RaiseArgumentOutOfRange("charCount", "Too many characters. The resulting number of bytes is larger than what can be returned as an int.");
    return int32_t(n);
}

int32_t Encoding::GetMaxCharCount(int32_t byteCount) const
{
    if (byteCount < 0)
        RaiseArgumentOutOfRange("byteCount", "Non-negative number required.");
    return byteCount + 1;
}

Ref<String> Encoding::get_WebName() const
{
    return String::NewUTF8(m_WebName);
}

Ref<String> Encoding::get_EncodingName() const
{
    return String::NewUTF8(m_DisplayName);
}

bool Encoding::get_IsSingleByte() const
{
    return m_Form == kFormASCII || m_Form == kFormLatin1 ||
           (m_Form == kFormIconv && (m_CodePage < 900 || (m_CodePage >= 1250 && m_CodePage <= 1258) ||
                                     (m_CodePage >= 28591 && m_CodePage <= 28605) || m_CodePage == 20866 ||
                                     m_CodePage == 21866 || m_CodePage == 10000));
}

void RegisterEncoding(Image& image)
{
    ClassBuilder<Encoding> b(image, "System.Text", "Encoding");
    b.Flags(kClassAbstract)
        .Method("get_UTF8", &Encoding::get_UTF8)
        .Method("get_Unicode", &Encoding::get_Unicode)
        .Method("get_BigEndianUnicode", &Encoding::get_BigEndianUnicode)
        .Method("get_ASCII", &Encoding::get_ASCII)
        .Method("get_Default", &Encoding::get_Default)
        .Method("GetEncoding", &Encoding::GetEncoding)
        .Method("GetEncoding", &Encoding::GetEncodingByCodePage)
        .Method("GetBytes", &Encoding::GetBytes, kMethodPublic | kMethodVirtual)
        .Method("GetByteCount", &Encoding::GetByteCount, kMethodPublic | kMethodVirtual)
        .Method("get_WebName", &Encoding::get_WebName, kMethodPublic | kMethodVirtual)
        .Method("get_EncodingName", &Encoding::get_EncodingName, kMethodPublic | kMethodVirtual)
        .Method("get_CodePage", &Encoding::get_CodePage, kMethodPublic | kMethodVirtual)
        .Method("get_IsSingleByte", &Encoding::get_IsSingleByte, kMethodPublic | kMethodVirtual)
        .Method("GetMaxByteCount", &Encoding::GetMaxByteCount, kMethodPublic | kMethodVirtual)
        .Method("GetMaxCharCount", &Encoding::GetMaxCharCount, kMethodPublic | kMethodVirtual);
    Class* bytes = Corlib().byte->GetArrayClass(1);
    Class* chars = Corlib().charType->GetArrayClass(1);
    uint32_t virt = kMethodPublic | kMethodVirtual;
    AddMethod(b.Get(), "GetBytes", &Encoding::GetBytesFromChars, virt)->parameters[0] = chars;
    AddMethod(b.Get(), "GetString", &Encoding::GetString, virt)->parameters[0] = bytes;
    AddMethod(b.Get(), "GetString", &Encoding::GetStringRange, virt)->parameters[0] = bytes;
    AddMethod(b.Get(), "GetCharCount", &Encoding::GetCharCount, virt)->parameters[0] = bytes;
    Method* preamble = AddMethod(b.Get(), "GetPreamble", &Encoding::GetPreamble, virt);
    preamble->returnType = bytes;
    for (Method* m : b.Get()->methods)
        if (std::strcmp(m->name, "GetBytes") == 0)
            m->returnType = bytes;
}
} // namespace managed
