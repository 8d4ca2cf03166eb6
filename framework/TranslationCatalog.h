#pragma once
// TranslationCatalog: the translations of one gettext message catalogue, filled from a compiled
// MO file, answering plain, plural and in-context look-ups. A key without a translation (or
// whose translation lacks the wanted plural form) answers the source text, never an empty one.
// Translations given arguments are composite format strings; a placeholder past the arguments
// or a malformed one raises System.FormatException.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>
#include "platform/managed/Object.h"

namespace managed
{
class Array;
class CultureInfo;
class Encoding;
class String;
} // namespace managed

namespace VelmoraRuntime
{
class PluralFormRules;

struct CatalogKeyHash
{
    typedef void is_transparent;
    size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>()(s); }
};

// The messages of one MO file: source key to its translations (singular first, then the
// plural forms). Keys are decoded when the file is read; each translation is decoded into a
// string array on its first look-up from a copy of the file's bytes, so reading a large
// catalogue costs little more than splitting it. Main thread only, like the catalogue.
class CatalogTable
{
public:
    CatalogTable();
    ~CatalogTable();
    CatalogTable(const CatalogTable&) = delete;
    CatalogTable& operator=(const CatalogTable&) = delete;

    size_t size() const { return m_Map.size(); }
    bool empty() const { return m_Map.empty(); }
    // The translations of a key (the empty key holds the header); null when absent.
    managed::Array* Find(std::u16string_view key) const;
    bool Contains(std::u16string_view key) const { return m_Map.find(key) != m_Map.end(); }
    std::vector<std::u16string_view> Keys() const;
    void Swap(CatalogTable& other);
    void Clear();

private:
    friend class CatalogFileReader;
    struct Entry
    {
        uint32_t offset;
        uint32_t length;
        mutable managed::Ref<managed::Array> parts;
    };
    std::vector<uint8_t> m_Bytes;
    std::unique_ptr<char16_t[]> m_KeyArena;
    std::deque<std::u16string> m_OtherKeys;
    std::unordered_map<std::u16string_view, Entry, CatalogKeyHash> m_Map;
    const managed::Encoding* m_Encoding = nullptr;
};

class TranslationCatalog : public managed::Object
{
    MANAGED_OBJECT(TranslationCatalog)
public:
    // The context separator of keys: context + U+0004 + text.
    static const char16_t kContextGlue = u'\u0004';

    // Empty catalogues, for the current culture or the one given (null: current).
    TranslationCatalog();
    explicit TranslationCatalog(managed::CultureInfo* culture);
    // Reads an MO file's bytes; a bad file raises what CatalogFileReader::Read raises.
    TranslationCatalog(const uint8_t* data, size_t size, managed::CultureInfo* culture = nullptr);
    explicit TranslationCatalog(const managed::Array* bytes, managed::CultureInfo* culture = nullptr);
    // Finds "<folder>/<culture>/LC_MESSAGES/<domain>.mo" (full culture name, then language
    // only; '-' written as '_') and reads it. No such file leaves the catalogue empty.
    TranslationCatalog(std::string_view domain, std::string_view folder, managed::CultureInfo* culture = nullptr);
    ~TranslationCatalog() override;

    managed::Ref<managed::String> Lookup(const managed::String* text) const;
    managed::Ref<managed::String> Lookup(const managed::String* text, const managed::Array* args) const;
    managed::Ref<managed::String> LookupPlural(const managed::String* text, const managed::String* pluralText,
                                               int64_t n) const;
    managed::Ref<managed::String> LookupPlural(const managed::String* text, const managed::String* pluralText,
                                               int64_t n, const managed::Array* args) const;
    managed::Ref<managed::String> LookupInContext(const managed::String* context, const managed::String* text) const;
    managed::Ref<managed::String> LookupInContext(const managed::String* context, const managed::String* text,
                                                  const managed::Array* args) const;
    managed::Ref<managed::String> LookupPluralInContext(const managed::String* context, const managed::String* text,
                                                        const managed::String* pluralText, int64_t n) const;
    managed::Ref<managed::String> LookupPluralInContext(const managed::String* context, const managed::String* text,
                                                        const managed::String* pluralText, int64_t n,
                                                        const managed::Array* args) const;

    // The stored translations of a key; null for a null, empty or absent key.
    managed::Ref<managed::Array> GetEntry(const managed::String* key) const;
    managed::Ref<managed::Array> GetEntry(std::u16string_view key) const;

    // Replaces the translations with an MO file's; on error the previous ones stay.
    void Load(const uint8_t* data, size_t size, const managed::Encoding* encoding = nullptr);

    // The first existing candidate file; raises System.IO.IOException carrying the folder
    // when neither exists.
    static std::string FindCatalogFile(std::string_view domain, std::string_view folder,
                                       const managed::CultureInfo* culture);

    managed::CultureInfo* GetCulture() const { return m_Culture.Get(); }
    PluralFormRules& GetPluralFormRules() const { return *m_PluralFormRules; }
    size_t GetCount() const { return m_Translations.size(); }
    const CatalogTable& GetTranslations() const { return m_Translations; }

private:
    // The translation `form` of key, or null.
    managed::String* Find(std::u16string_view key, int32_t form) const;
    managed::Ref<managed::String> Plural(std::u16string_view key, const managed::String* text,
                                         const managed::String* pluralText, int64_t n) const;
    void LoadFile(std::string_view domain, std::string_view folder);

    managed::Ref<managed::CultureInfo> m_Culture;
    PluralFormRules* m_PluralFormRules;
    CatalogTable m_Translations;
};

managed::Class* RegisterTranslationCatalogClass();
} // namespace VelmoraRuntime
