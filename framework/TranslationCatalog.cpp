#include "framework/TranslationCatalog.h"
#include <cstdio>
#include <sys/stat.h>
#include <vector>
#include "framework/CatalogFileReader.h"
#include "framework/PluralFormRules.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/CultureInfo.h"
#include "platform/managed/FormatComposite.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace translationcatalog_detail
{
std::u16string_view View(const managed::String* s)
{
    return s != nullptr ? std::u16string_view(s->GetChars(), size_t(s->GetLength())) : std::u16string_view();
}

std::u16string ContextKey(const managed::String* context, const managed::String* text)
{
    std::u16string key(View(context));
    key.push_back(TranslationCatalog::kContextGlue);
    key.append(View(text));
    return key;
}

managed::Ref<managed::String> Format(managed::Ref<managed::String> format, const managed::Array* args)
{
    if (!format)
        return format;
    return managed::StringFormat(format.Get(), args);
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Candidate(std::string_view folder, std::string_view cultureName, std::string_view domain)
{
    std::string path(folder);
    if (!path.empty() && path.back() != '/')
        path.push_back('/');
    for (char ch : cultureName)
        path.push_back(ch == '-' ? '_' : ch);
    path += "/LC_MESSAGES/";
    path.append(domain);
    path += ".mo";
    return path;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    uint8_t buffer[16384];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
        out.insert(out.end(), buffer, buffer + got);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}
} // namespace translationcatalog_detail

TranslationCatalog::TranslationCatalog() : TranslationCatalog(static_cast<managed::CultureInfo*>(nullptr)) {}

TranslationCatalog::TranslationCatalog(managed::CultureInfo* culture)
    : m_Culture(culture != nullptr ? managed::Ref<managed::CultureInfo>(culture)
                                   : managed::CultureInfo::get_CurrentCulture()),
      m_PluralFormRules(&PluralFormRules::Shared())
{
}

TranslationCatalog::TranslationCatalog(const uint8_t* data, size_t size, managed::CultureInfo* culture)
    : TranslationCatalog(culture)
{
    CatalogFileReader::Read(data, size, m_Translations);
}

TranslationCatalog::TranslationCatalog(const managed::Array* bytes, managed::CultureInfo* culture)
    : TranslationCatalog(culture)
{
    CatalogFileReader::Read(bytes, m_Translations);
}

TranslationCatalog::TranslationCatalog(std::string_view domain, std::string_view folder, managed::CultureInfo* culture)
    : TranslationCatalog(culture)
{
    LoadFile(domain, folder);
}

TranslationCatalog::~TranslationCatalog() = default;

std::string TranslationCatalog::FindCatalogFile(std::string_view domain, std::string_view folder,
                                                const managed::CultureInfo* culture)
{
    namespace d = translationcatalog_detail;
    const std::string name = culture != nullptr ? culture->Name() : std::string();
    const std::string language = name.substr(0, name.find_first_of("-_"));
    for (const std::string* candidate : {&name, &language})
    {
        std::string path = d::Candidate(folder, *candidate, domain);
        if (d::FileExists(path))
            return path;
    }
    std::string message = "No message catalogue was found in \"" + std::string(folder) + "\".";
    managed::RaiseException("System.IO", "IOException", message.c_str());
}

void TranslationCatalog::LoadFile(std::string_view domain, std::string_view folder)
{
    std::string path;
    try
    {
        path = FindCatalogFile(domain, folder, m_Culture.Get());
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        return; // no file for this culture: the catalogue stays empty
    }
    std::vector<uint8_t> bytes;
    if (!translationcatalog_detail::ReadWholeFile(path, bytes))
    {
        std::string message = "Could not read the message catalogue \"" + path + "\".";
        managed::RaiseException("System.IO", "IOException", message.c_str());
    }
    CatalogFileReader::Read(bytes.data(), bytes.size(), m_Translations);
}

void TranslationCatalog::Load(const uint8_t* data, size_t size, const managed::Encoding* encoding)
{
    CatalogFileReader::Read(data, size, m_Translations, encoding);
}

managed::String* TranslationCatalog::Find(std::u16string_view key, int32_t form) const
{
    managed::Array* parts = m_Translations.Find(key);
    if (parts == nullptr || form < 0 || uint64_t(form) >= parts->GetLength())
        return nullptr;
    return static_cast<managed::String*>(parts->GetRef(form));
}

managed::Ref<managed::String> TranslationCatalog::Lookup(const managed::String* text) const
{
    if (text == nullptr)
        return managed::Ref<managed::String>();
    managed::String* found = Find(translationcatalog_detail::View(text), 0);
    return managed::Ref<managed::String>(found != nullptr ? found : const_cast<managed::String*>(text));
}

managed::Ref<managed::String> TranslationCatalog::Lookup(const managed::String* text, const managed::Array* args) const
{
    return translationcatalog_detail::Format(Lookup(text), args);
}

managed::Ref<managed::String> TranslationCatalog::Plural(std::u16string_view key, const managed::String* text,
                                                         const managed::String* pluralText, int64_t n) const
{
    const int32_t form = m_PluralFormRules->FormIndex(m_Culture.Get(), n);
    if (managed::String* found = Find(key, form))
        return managed::Ref<managed::String>(found);
    return managed::Ref<managed::String>(const_cast<managed::String*>(n == 1 ? text : pluralText));
}

managed::Ref<managed::String> TranslationCatalog::LookupPlural(const managed::String* text,
                                                               const managed::String* pluralText, int64_t n) const
{
    return Plural(translationcatalog_detail::View(text), text, pluralText, n);
}

managed::Ref<managed::String> TranslationCatalog::LookupPlural(const managed::String* text,
                                                               const managed::String* pluralText, int64_t n,
                                                               const managed::Array* args) const
{
    return translationcatalog_detail::Format(LookupPlural(text, pluralText, n), args);
}

managed::Ref<managed::String> TranslationCatalog::LookupInContext(const managed::String* context,
                                                                  const managed::String* text) const
{
    managed::String* found = Find(translationcatalog_detail::ContextKey(context, text), 0);
    return managed::Ref<managed::String>(found != nullptr ? found : const_cast<managed::String*>(text));
}

managed::Ref<managed::String> TranslationCatalog::LookupInContext(const managed::String* context,
                                                                  const managed::String* text,
                                                                  const managed::Array* args) const
{
    return translationcatalog_detail::Format(LookupInContext(context, text), args);
}

managed::Ref<managed::String> TranslationCatalog::LookupPluralInContext(const managed::String* context,
                                                                        const managed::String* text,
                                                                        const managed::String* pluralText,
                                                                        int64_t n) const
{
    return Plural(translationcatalog_detail::ContextKey(context, text), text, pluralText, n);
}

managed::Ref<managed::String> TranslationCatalog::LookupPluralInContext(const managed::String* context,
                                                                        const managed::String* text,
                                                                        const managed::String* pluralText, int64_t n,
                                                                        const managed::Array* args) const
{
    return translationcatalog_detail::Format(LookupPluralInContext(context, text, pluralText, n), args);
}

managed::Ref<managed::Array> TranslationCatalog::GetEntry(const managed::String* key) const
{
    return GetEntry(translationcatalog_detail::View(key));
}

managed::Ref<managed::Array> TranslationCatalog::GetEntry(std::u16string_view key) const
{
    if (key.empty())
        return managed::Ref<managed::Array>();
    return managed::Ref<managed::Array>(m_Translations.Find(key));
}

managed::Class* RegisterTranslationCatalogClass()
{
    static managed::Class* const klass = []
    {
        typedef managed::Ref<managed::String> (TranslationCatalog::*Look1)(const managed::String*) const;
        typedef managed::Ref<managed::String> (TranslationCatalog::*LookArgs)(const managed::String*,
                                                                              const managed::Array*) const;
        typedef managed::Ref<managed::String> (TranslationCatalog::*Plural3)(const managed::String*,
                                                                             const managed::String*, int64_t) const;
        typedef managed::Ref<managed::String> (TranslationCatalog::*Context2)(const managed::String*,
                                                                              const managed::String*) const;
        typedef managed::Ref<managed::String> (TranslationCatalog::*PluralContext4)(
            const managed::String*, const managed::String*, const managed::String*, int64_t) const;
        typedef managed::Ref<managed::Array> (TranslationCatalog::*Entry)(const managed::String*) const;
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        return managed::ClassBuilder<TranslationCatalog>(*image, "VelmoraRuntime", "TranslationCatalog")
            .Constructor<>()
            .Method("Lookup", static_cast<Look1>(&TranslationCatalog::Lookup))
            .Method("Lookup", static_cast<LookArgs>(&TranslationCatalog::Lookup))
            .Method("LookupPlural", static_cast<Plural3>(&TranslationCatalog::LookupPlural))
            .Method("LookupInContext", static_cast<Context2>(&TranslationCatalog::LookupInContext))
            .Method("LookupPluralInContext", static_cast<PluralContext4>(&TranslationCatalog::LookupPluralInContext))
            .Method("GetEntry", static_cast<Entry>(&TranslationCatalog::GetEntry))
            .Get();
    }();
    return klass;
}
} // namespace VelmoraRuntime
