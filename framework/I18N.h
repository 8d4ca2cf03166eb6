#pragma once
// I18N: the class-wide translation facade. It holds the current language (42, "not chosen",
// until the first read takes the device's), the language-to-catalogue table in use and the
// TranslationCatalog in use, and notifies listeners when the language or catalogue changes.
// Without a catalogue every translate form answers its source text (formatted when it takes
// arguments). Main thread only; nothing is locked.
//
// Modules not built yet come through I18N::Services, each with an absent answer: the device's
// language (Application.systemLanguage; absent: 42), the asset manager's text-asset load
// (absent: no such asset) and the I18N log channel (absent: engine error entries).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "engine/scripting/api/ScriptableObject.h"
#include "framework/assets/AssetID.h"
#include "platform/managed/Object.h"

namespace managed
{
class Array;
class Class;
class String;
} // namespace managed

namespace VelmoraRuntime
{
class TranslationCatalog;

// The bundle and asset names of an asset (the asset manager's AssetID carries the same two
// names); empty when either is.
struct I18NAssetRef
{
    std::string bundleName;
    std::string assetName;
    bool IsEmpty() const { return bundleName.empty() || assetName.empty(); }
    std::string ToString() const { return bundleName + ":" + assetName; }
};

// One stored entry of the two tables below (a serializable record: the tables' stored arrays
// hold one per entry, written inline): a language and the asset of that language.
class I18NCatalogEntryRecord : public managed::Object
{
    MANAGED_OBJECT(I18NCatalogEntryRecord)
public:
    int32_t Language = 0;
    AssetID MoFile;
};
class I18NFontEntryRecord : public managed::Object
{
    MANAGED_OBJECT(I18NFontEntryRecord)
public:
    int32_t Language = 0;
    AssetID Font;
};

// Data asset: which MO text asset holds each language's catalogue. A loaded asset's stored
// entries (the "Entries" field) replace `Entries` before each look-up.
class I18NCatalog : public QuarnEngine::ScriptableObject
{
    MANAGED_OBJECT(I18NCatalog)
public:
    struct Entry
    {
        int32_t Language; // the engine's system language enumeration
        I18NAssetRef MoFile;
    };
    std::vector<Entry> Entries;
    // The stored form: an array of I18NCatalogEntryRecord (null for a table made in code).
    managed::Ref<managed::Array> m_Records;

    // The MoFile of the first entry of that language; false (and an empty ref) when none.
    bool Find(int32_t language, I18NAssetRef& moFile) const;

private:
    void SyncRecords() const;
    mutable managed::Ref<managed::Array> m_SyncedRecords; // held: a new array at a freed one's address is still new
};

// Data asset: which font asset each language uses (stored like I18NCatalog's entries).
class I18NFont : public QuarnEngine::ScriptableObject
{
    MANAGED_OBJECT(I18NFont)
public:
    struct Entry
    {
        int32_t Language;
        I18NAssetRef Font;
    };
    std::vector<Entry> Entries;
    managed::Ref<managed::Array> m_Records; // I18NFontEntryRecord[]

    // The Font of the first entry of that language; empty when none.
    I18NAssetRef Find(int32_t language) const;

private:
    void SyncRecords() const;
    mutable managed::Ref<managed::Array> m_SyncedRecords; // held: a new array at a freed one's address is still new
};

// The class records in "VelmoraRuntime.dll" (the two tables as script assets with their stored
// entries, and a class for the static facade); made once; answers the facade's class.
managed::Class* RegisterI18NClasses();
// Fills I18N's services with the modules that now exist: the device language
// (Application.systemLanguage), the asset manager's text-asset loads and the "I18N" log channel.
void InstallI18NServices();

class I18N
{
public:
    static const int32_t kLanguageNotChosen = 42;

    // What a text-asset load delivers: null for no asset.
    struct LoadedAsset
    {
        bool isTextAsset;
        const uint8_t* bytes;
        size_t size;
    };
    typedef std::function<void(const LoadedAsset* asset)> LoadCallback;
    struct Services
    {
        int32_t (*systemLanguage)() = nullptr;
        // Loads the asset and calls back later (or at once) on the main thread.
        void (*loadTextAsset)(const I18NAssetRef& asset, LoadCallback callback) = nullptr;
        void (*logError)(const char* message) = nullptr;
    };
    static void SetServices(const Services& services);

    static I18NCatalog* GetCatalogTable();
    // Stores the table; loads nothing.
    static void SetCatalogTable(I18NCatalog* table);

    static int32_t GetLanguage();
    // A different language is stored and its catalogue reloaded.
    static void SetLanguage(int32_t language);

    typedef uint64_t ListenerHandle;
    static ListenerHandle AddListener(std::function<void()> callback);
    // A handle not in the list raises System.InvalidOperationException.
    static void RemoveListener(ListenerHandle handle);

    // Parses an MO file into a new catalogue (current culture) and makes it the one in use; a
    // bad file raises the reader's error and the previous catalogue stays.
    static void LoadCatalog(const uint8_t* bytes, size_t size);
    static void LoadCatalog(const managed::Array* bytes);
    static TranslationCatalog* GetCatalog();

    static managed::Ref<managed::String> Translate(const managed::String* text);
    static managed::Ref<managed::String> TranslateFormat(const managed::String* text, const managed::Array* args);
    static managed::Ref<managed::String> TranslatePlural(const managed::String* text, const managed::String* pluralText,
                                                         int64_t n);
    static managed::Ref<managed::String> TranslatePluralFormat(const managed::String* text,
                                                               const managed::String* pluralText, int64_t n,
                                                               const managed::Array* args);
    static managed::Ref<managed::String> TranslateInContext(const managed::String* context,
                                                            const managed::String* text);
    static managed::Ref<managed::String>
    TranslateInContextFormat(const managed::String* context, const managed::String* text, const managed::Array* args);
    static managed::Ref<managed::String> TranslateInContextPlural(const managed::String* context,
                                                                  const managed::String* text,
                                                                  const managed::String* pluralText, int64_t n);
    static managed::Ref<managed::String> TranslateInContextPluralFormat(const managed::String* context,
                                                                        const managed::String* text,
                                                                        const managed::String* pluralText, int64_t n,
                                                                        const managed::Array* args);

    // Back to the state of first use (language not chosen, no table, catalogue or listeners),
    // for tests and a restarted game.
    static void ResetState();

private:
    I18N() = delete;
    static void Reload();
    static void NotifyListeners();
};
} // namespace VelmoraRuntime
