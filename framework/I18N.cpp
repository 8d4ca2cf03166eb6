#include "framework/I18N.h"
#include <exception>
#include <list>
#include <string>
#include "engine/core/log/Log.h"
#include "framework/TranslationCatalog.h"
#include "platform/managed/FormatComposite.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace i18n_detail
{
struct Listener
{
    I18N::ListenerHandle handle;
    std::function<void()> callback;
    bool removed;
};

struct State
{
    I18N::Services services;
    managed::Ref<TranslationCatalog> catalog;
    int32_t currentLanguage = I18N::kLanguageNotChosen;
    std::list<Listener> listeners;
    I18N::ListenerHandle nextHandle = 1;
    int walking = 0; // notifications in progress: removal only marks the node
    managed::Ref<I18NCatalog> catalogTable;
};

State& GetState()
{
    static State* state = new State(); // lives for the process
    return *state;
}

void LogError(const std::string& message)
{
    State& s = GetState();
    if (s.services.logError != nullptr)
        s.services.logError(message.c_str());
    else
        WriteLogEntry(("[I18N] " + message).c_str(), 0, __FILE__, __LINE__, kLogModeError, 0);
}

std::string ToUTF8(const managed::String* text)
{
    if (text == nullptr)
        return std::string();
    std::string out(size_t(text->GetLength()) * 3, '\0');
    const int n = managed::ConvertUTF16toUTF8(text->GetChars(), size_t(text->GetLength()), out.data());
    out.resize(n < 0 ? 0 : size_t(n));
    return out;
}

managed::Ref<managed::String> Formatted(const managed::String* text, const managed::Array* args)
{
    return managed::StringFormat(text, args);
}
} // namespace i18n_detail

bool I18NCatalog::Find(int32_t language, I18NAssetRef& moFile) const
{
    SyncRecords();
    for (const Entry& e : Entries)
        if (e.Language == language)
        {
            moFile = e.MoFile;
            return true;
        }
    moFile = I18NAssetRef();
    return false;
}

I18NAssetRef I18NFont::Find(int32_t language) const
{
    SyncRecords();
    for (const Entry& e : Entries)
        if (e.Language == language)
            return e.Font;
    return I18NAssetRef();
}

void I18N::SetServices(const Services& services)
{
    i18n_detail::GetState().services = services;
}

I18NCatalog* I18N::GetCatalogTable()
{
    return i18n_detail::GetState().catalogTable.Get();
}

void I18N::SetCatalogTable(I18NCatalog* table)
{
    i18n_detail::GetState().catalogTable = table;
}

int32_t I18N::GetLanguage()
{
    i18n_detail::State& s = i18n_detail::GetState();
    if (s.currentLanguage == kLanguageNotChosen)
        s.currentLanguage = s.services.systemLanguage != nullptr ? s.services.systemLanguage() : kLanguageNotChosen;
    return s.currentLanguage;
}

void I18N::SetLanguage(int32_t language)
{
    i18n_detail::State& s = i18n_detail::GetState();
    if (language == s.currentLanguage)
        return;
    s.currentLanguage = language;
    Reload();
}

void I18N::Reload()
{
    namespace d = i18n_detail;
    d::State& s = d::GetState();
    if (!s.catalogTable)
    {
        d::LogError("No I18NCatalog is set: the language's catalogue cannot be loaded.");
        NotifyListeners();
        return;
    }
    const int32_t language = s.currentLanguage;
    I18NAssetRef moFile;
    if (!s.catalogTable->Find(language, moFile))
    {
        d::LogError("The I18NCatalog has no catalogue for language " + std::to_string(language) + ".");
        NotifyListeners();
        return;
    }
    if (moFile.IsEmpty())
    {
        s.catalog = nullptr;
        NotifyListeners();
        return;
    }
    LoadCallback done = [language, moFile](const LoadedAsset* asset)
    {
        if (language != I18N::GetLanguage())
            return; // a later language change won
        if (asset == nullptr)
        {
            d::LogError("The catalogue asset " + moFile.ToString() + " could not be loaded.");
            NotifyListeners();
            return;
        }
        if (!asset->isTextAsset)
            managed::RaiseException("System", "InvalidCastException", "The catalogue asset is not a text asset.");
        LoadCatalog(asset->bytes, asset->size);
        NotifyListeners();
    };
    if (s.services.loadTextAsset != nullptr)
        s.services.loadTextAsset(moFile, std::move(done));
    else
        done(nullptr); // no asset manager: no such asset
}

I18N::ListenerHandle I18N::AddListener(std::function<void()> callback)
{
    i18n_detail::State& s = i18n_detail::GetState();
    const ListenerHandle handle = s.nextHandle++;
    s.listeners.push_back(i18n_detail::Listener{handle, std::move(callback), false});
    return handle;
}

void I18N::RemoveListener(ListenerHandle handle)
{
    i18n_detail::State& s = i18n_detail::GetState();
    for (auto it = s.listeners.begin(); it != s.listeners.end(); ++it)
    {
        if (it->handle != handle || it->removed)
            continue;
        if (s.walking > 0)
        {
            // A walk may hold this node as its next step: unlink it when the walk ends.
            it->removed = true;
            it->callback = nullptr;
        }
        else
            s.listeners.erase(it);
        return;
    }
    managed::RaiseException("System", "InvalidOperationException", "The listener is not registered with I18N.");
}

void I18N::NotifyListeners()
{
    namespace d = i18n_detail;
    d::State& s = d::GetState();
    ++s.walking;
    for (auto it = s.listeners.begin(); it != s.listeners.end();)
    {
        auto next = std::next(it);
        if (!it->removed && it->callback)
        {
            // A copy: the listener may remove itself while it runs.
            std::function<void()> callback = it->callback;
            try
            {
                callback();
            }
            catch (const managed::ManagedExceptionThrow& e)
            {
                d::LogError("A language listener failed: " +
                            d::ToUTF8(managed::GetExceptionMessage(e.exception.Get()).Get()));
            }
            catch (const std::exception& e)
            {
                d::LogError(std::string("A language listener failed: ") + e.what());
            }
        }
        it = next;
    }
    if (--s.walking == 0)
        s.listeners.remove_if([](const d::Listener& l) { return l.removed; });
}

void I18N::LoadCatalog(const uint8_t* bytes, size_t size)
{
    // Built aside, so a bad file leaves the catalogue in use as it was.
    managed::Ref<TranslationCatalog> catalog = managed::New<TranslationCatalog>(bytes, size);
    if (!catalog)
        managed::RaiseException("System", "OutOfMemoryException", "Not enough memory for the catalogue.");
    i18n_detail::GetState().catalog = catalog;
}

void I18N::LoadCatalog(const managed::Array* bytes)
{
    managed::Ref<TranslationCatalog> catalog = managed::New<TranslationCatalog>(bytes);
    if (!catalog)
        managed::RaiseException("System", "OutOfMemoryException", "Not enough memory for the catalogue.");
    i18n_detail::GetState().catalog = catalog;
}

TranslationCatalog* I18N::GetCatalog()
{
    return i18n_detail::GetState().catalog.Get();
}

managed::Ref<managed::String> I18N::Translate(const managed::String* text)
{
    TranslationCatalog* c = GetCatalog();
    return c != nullptr ? c->Lookup(text) : managed::Ref<managed::String>(const_cast<managed::String*>(text));
}

managed::Ref<managed::String> I18N::TranslateFormat(const managed::String* text, const managed::Array* args)
{
    TranslationCatalog* c = GetCatalog();
    return c != nullptr ? c->Lookup(text, args) : i18n_detail::Formatted(text, args);
}

managed::Ref<managed::String> I18N::TranslatePlural(const managed::String* text, const managed::String* pluralText,
                                                    int64_t n)
{
    TranslationCatalog* c = GetCatalog();
    return c != nullptr ? c->LookupPlural(text, pluralText, n)
                        : managed::Ref<managed::String>(const_cast<managed::String*>(text));
}

managed::Ref<managed::String> I18N::TranslatePluralFormat(const managed::String* text,
                                                          const managed::String* pluralText, int64_t n,
                                                          const managed::Array* args)
{
    TranslationCatalog* c = GetCatalog();
    return c != nullptr ? c->LookupPlural(text, pluralText, n, args) : i18n_detail::Formatted(text, args);
}

managed::Ref<managed::String> I18N::TranslateInContext(const managed::String* context, const managed::String* text)
{
    TranslationCatalog* c = GetCatalog();
    return c != nullptr ? c->LookupInContext(context, text)
                        : managed::Ref<managed::String>(const_cast<managed::String*>(text));
}

managed::Ref<managed::String> I18N::TranslateInContextFormat(const managed::String* context,
                                                             const managed::String* text, const managed::Array* args)
{
    TranslationCatalog* c = GetCatalog();
    return c != nullptr ? c->LookupInContext(context, text, args) : i18n_detail::Formatted(text, args);
}

managed::Ref<managed::String> I18N::TranslateInContextPlural(const managed::String* context,
                                                             const managed::String* text,
                                                             const managed::String* pluralText, int64_t n)
{
    TranslationCatalog* c = GetCatalog();
    return c != nullptr ? c->LookupPluralInContext(context, text, pluralText, n)
                        : managed::Ref<managed::String>(const_cast<managed::String*>(text));
}

managed::Ref<managed::String> I18N::TranslateInContextPluralFormat(const managed::String* context,
                                                                   const managed::String* text,
                                                                   const managed::String* pluralText, int64_t n,
                                                                   const managed::Array* args)
{
    TranslationCatalog* c = GetCatalog();
    return c != nullptr ? c->LookupPluralInContext(context, text, pluralText, n, args)
                        : i18n_detail::Formatted(text, args);
}

void I18N::ResetState()
{
    i18n_detail::State& s = i18n_detail::GetState();
    s.services = Services();
    s.catalog = nullptr;
    s.currentLanguage = kLanguageNotChosen;
    s.listeners.clear();
    s.walking = 0;
    s.catalogTable = nullptr;
}
} // namespace VelmoraRuntime
