#pragma once
// System.Text.Encoding: UTF-8, UTF-16 (both orders), ASCII and ISO-8859-1 built in; the
// other charsets of a fixed table through glibc's iconv. Decoding replaces ill-formed
// input with U+FFFD; encoding writes '?' for a character the charset lacks (a lone surrogate
// becomes U+FFFD in the Unicode forms).
#include <cstdint>
#include <string>
#include <string_view>
#include "platform/managed/Runtime.h"

namespace managed
{
class Encoding : public Object
{
    MANAGED_OBJECT(Encoding)
public:
    enum Form : int32_t
    {
        kFormUTF8,
        kFormUTF16LE,
        kFormUTF16BE,
        kFormASCII,
        kFormLatin1,
        kFormIconv,
    };

    Encoding(Form form, int32_t codePage, const char* webName, const char* displayName, const char* iconvName);

    static Encoding* get_UTF8();
    static Encoding* get_Unicode();
    static Encoding* get_BigEndianUnicode();
    static Encoding* get_ASCII();
    static Encoding* get_Default() { return get_UTF8(); }
    // By web name or alias in any case ("utf-8", "Shift_JIS", "latin1"); an unknown name
    // raises ArgumentException ("name").
    static Encoding* GetEncoding(const String* name);
    static Encoding* GetEncodingByName(std::string_view name); // null when unknown
    // An unknown code page raises NotSupportedException.
    static Encoding* GetEncodingByCodePage(int32_t codePage);

    void Encode(std::u16string_view text, std::string& out) const;
    void Decode(const uint8_t* bytes, size_t count, std::u16string& out) const;

    Ref<Array> GetBytes(const String* s) const;
    Ref<Array> GetBytesFromChars(const Array* chars) const;
    int32_t GetByteCount(const String* s) const;
    Ref<String> GetString(const Array* bytes) const;
    Ref<String> GetStringRange(const Array* bytes, int32_t index, int32_t count) const;
    int32_t GetCharCount(const Array* bytes) const;
    Ref<Array> GetPreamble() const;
    int32_t GetMaxByteCount(int32_t charCount) const;
    int32_t GetMaxCharCount(int32_t byteCount) const;

    Ref<String> get_WebName() const;
    Ref<String> get_EncodingName() const;
    int32_t get_CodePage() const { return m_CodePage; }
    bool get_IsSingleByte() const;
    Form GetForm() const { return m_Form; }

private:
    Form m_Form;
    int32_t m_CodePage;
    const char* m_WebName;
    const char* m_DisplayName;
    const char* m_IconvName;
};

void RegisterEncoding(Image& image);
} // namespace managed
