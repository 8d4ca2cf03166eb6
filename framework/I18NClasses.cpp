// The translation tables as script assets, the facade's class record and the services I18N
// reaches now that the asset manager and the log channels exist.
#include <string>
#include "engine/scripting/api/TextAsset.h"
#include "framework/I18N.h"
#include "framework/assets/AssetClasses.h"
#include "framework/assets/AssetManager.h"
#include "framework/logging/LogChannel.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/Reflection.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace i18nclasses_detail
{
// A class of its own for the static facade (it has no instances).
struct I18NStatics
{
};

std::string Utf8(const managed::String* s)
{
    return s != nullptr ? managed::Utf8Of(managed::ViewOf(s)) : std::string();
}

I18NAssetRef RefOf(const AssetID& id)
{
    I18NAssetRef ref;
    ref.bundleName = Utf8(id.BundleName.Get());
    ref.assetName = Utf8(id.AssetName.Get());
    return ref;
}

// The stored records of a table: elements of another class or empty slots are skipped.
template <class Record, class Entry, AssetID Record::*Asset>
std::vector<Entry> EntriesOf(const managed::Array* records)
{
    std::vector<Entry> out;
    const uint64_t length = records != nullptr ? records->GetLength() : 0;
    for (uint64_t i = 0; i < length; ++i)
    {
        managed::Object* element = records->GetRef(int64_t(i));
        if (element == nullptr || element->GetClass() != Record::StaticClass())
            continue;
        const Record* r = static_cast<const Record*>(element);
        out.push_back(Entry{r->Language, RefOf(r->*Asset)});
    }
    return out;
}

int32_t SystemLanguage()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.Application::get_systemLanguage");
    return call();
}

void LoadTextAsset(const I18NAssetRef& ref, I18N::LoadCallback done)
{
    RegisterI18NClasses();
    static managed::Ref<managed::TypeObject> type = managed::TypeObject::Of(QuarnEngine::RegisterTextAssetClass());
    const AssetID id(managed::String::NewUTF8(ref.bundleName.c_str()).Get(),
                     managed::String::NewUTF8(ref.assetName.c_str()).Get());
    AssetManager::LoadObjectWithCallback(id, type.Get(), [done](QuarnEngine::Object* asset) {
        if (asset == nullptr)
        {
            done(nullptr);
            return;
        }
        I18N::LoadedAsset loaded{false, nullptr, 0};
        managed::Ref<managed::Array> bytes;
        if (asset->GetClass() == QuarnEngine::RegisterTextAssetClass())
        {
            static managed::InternalCall<managed::Ref<managed::Array> (*)(QuarnEngine::Object*)> call(
                "QuarnEngine.TextAsset::get_bytes");
            bytes = call(asset);
            loaded.isTextAsset = true;
            loaded.size = bytes ? size_t(bytes->GetLength()) : 0;
            loaded.bytes = loaded.size > 0 ? static_cast<const uint8_t*>(bytes->GetData()) : nullptr;
        }
        done(&loaded);
    });
}

void LogError(const char* message)
{
    LogChannel::Get("I18N")->Error(managed::String::NewUTF8(message).Get());
}
} // namespace i18nclasses_detail

void I18NCatalog::SyncRecords() const
{
    namespace d = i18nclasses_detail;
    if (!m_Records || m_Records.Get() == m_SyncedRecords.Get())
        return;
    m_SyncedRecords = m_Records;
    const_cast<I18NCatalog*>(this)->Entries =
        d::EntriesOf<I18NCatalogEntryRecord, Entry, &I18NCatalogEntryRecord::MoFile>(m_Records.Get());
}

void I18NFont::SyncRecords() const
{
    namespace d = i18nclasses_detail;
    if (!m_Records || m_Records.Get() == m_SyncedRecords.Get())
        return;
    m_SyncedRecords = m_Records;
    const_cast<I18NFont*>(this)->Entries = d::EntriesOf<I18NFontEntryRecord, Entry, &I18NFontEntryRecord::Font>(m_Records.Get());
}

managed::Class* RegisterI18NClasses()
{
    static managed::Class* klass = [] {
        using namespace managed;
        namespace d = i18nclasses_detail;
        RegisterAssetClasses();
        Class* scriptable = QuarnEngine::RegisterScriptableObjectClass();
        Image& image = *GetOrCreateImage("VelmoraRuntime.dll");
        Class* catalogEntry = ClassBuilder<I18NCatalogEntryRecord>(image, "VelmoraRuntime", "I18NCatalogEntry")
                                  .Flags(kClassSerializable)
                                  .Parent(Corlib().object)
                                  .Field("Language", &I18NCatalogEntryRecord::Language, Corlib().int32, kFieldPublic)
                                  .Field("MoFile", &I18NCatalogEntryRecord::MoFile, kFieldPublic)
                                  .Get();
        Class* fontEntry = ClassBuilder<I18NFontEntryRecord>(image, "VelmoraRuntime", "I18NFontEntry")
                               .Flags(kClassSerializable)
                               .Parent(Corlib().object)
                               .Field("Language", &I18NFontEntryRecord::Language, Corlib().int32, kFieldPublic)
                               .Field("Font", &I18NFontEntryRecord::Font, kFieldPublic)
                               .Get();
        ClassBuilder<I18NCatalog>(image, "VelmoraRuntime", "I18NCatalog")
            .Parent(scriptable)
            .Field("Entries", &I18NCatalog::m_Records, catalogEntry->GetArrayClass(1), kFieldPublic);
        ClassBuilder<I18NFont>(image, "VelmoraRuntime", "I18NFont")
            .Parent(scriptable)
            .Field("Entries", &I18NFont::m_Records, fontEntry->GetArrayClass(1), kFieldPublic);
        return ClassBuilder<d::I18NStatics>(image, "VelmoraRuntime", "I18N").Get();
    }();
    return klass;
}

void InstallI18NServices()
{
    namespace d = i18nclasses_detail;
    RegisterI18NClasses();
    I18N::Services services;
    services.systemLanguage = &d::SystemLanguage;
    services.loadTextAsset = &d::LoadTextAsset;
    services.logError = &d::LogError;
    I18N::SetServices(services);
}
} // namespace VelmoraRuntime
