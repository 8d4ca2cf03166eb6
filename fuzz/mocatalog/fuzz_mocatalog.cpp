// Input: one byte choosing the catalogue's culture (and so its plural formula), then the MO
// bytes. Any input must load or raise a managed exception, never read outside the bytes, and
// a failed load must leave the previous translations in place. After a load every key is looked
// up in each form, the translations used as format strings over two arguments.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "framework/CatalogFileReader.h"
#include "framework/TranslationCatalog.h"
#include "platform/managed/CultureInfo.h"
#include "platform/managed/Runtime.h"

namespace fuzzmocatalog
{
const char* const kCultures[] = {"en-US", "ar", "ru-RU", "pl", "ga", "cy", "gd", "ja", "fr", ""};

// One key "k" translated "K", the state a failed load must keep.
std::vector<uint8_t> KnownCatalogue()
{
    const uint8_t bytes[] = {0xde, 0x12, 0x04, 0x95, 0,  0, 0, 0, 1, 0, 0, 0, 20, 0, 0, 0, 28, 0, 0, 0, // header
                             1,    0,    0,    0,    36, 0, 0, 0,                                       // source 0
                             1,    0,    0,    0,    38, 0, 0, 0,                                       // translation 0
                             'k',  0,    'K',  0};
    return std::vector<uint8_t>(bytes, bytes + sizeof(bytes));
}

void Formatting(const VelmoraRuntime::TranslationCatalog& cat, managed::String* key, managed::Array* args)
{
    try
    {
        (void)cat.Lookup(key, args);
    }
    catch (const managed::ManagedExceptionThrow&)
    {
    }
    try
    {
        (void)cat.LookupPlural(key, key, 3, args);
    }
    catch (const managed::ManagedExceptionThrow&)
    {
    }
}

void LookUpEverything(const VelmoraRuntime::TranslationCatalog& cat)
{
    managed::Ref<managed::Array> args = managed::Array::New(managed::Corlib().object, 2);
    args->SetRef(0, managed::Box<int32_t>(42).Get());
    args->SetRef(1, managed::String::NewUTF8("arg").Get());
    std::vector<managed::Ref<managed::String>> keys;
    for (std::u16string_view key : cat.GetTranslations().Keys())
        keys.push_back(managed::String::NewUTF16(key.data(), int32_t(key.size())));
    for (const auto& key : keys)
    {
        (void)cat.Lookup(key.Get());
        for (int64_t n : {0, 1, 2, 5, 11, 22, 101, -1})
            (void)cat.LookupPlural(key.Get(), key.Get(), n);
        (void)cat.LookupInContext(key.Get(), key.Get());
        (void)cat.LookupPluralInContext(key.Get(), key.Get(), key.Get(), 2);
        (void)cat.GetEntry(key.Get());
        Formatting(cat, key.Get(), args.Get());
    }
}
} // namespace fuzzmocatalog

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = false;
    if (!started)
    {
        managed::Initialize("FuzzDomain");
        started = true;
    }
    if (size < 1)
        return 0;
    const size_t cultures = sizeof(fuzzmocatalog::kCultures) / sizeof(fuzzmocatalog::kCultures[0]);
    managed::Ref<managed::CultureInfo> culture =
        managed::New<managed::CultureInfo>(std::string(fuzzmocatalog::kCultures[data[0] % cultures]));
    const std::vector<uint8_t> known = fuzzmocatalog::KnownCatalogue();
    managed::Ref<VelmoraRuntime::TranslationCatalog> cat =
        managed::New<VelmoraRuntime::TranslationCatalog>(known.data(), known.size(), culture.Get());
    // A copy of exactly the input, so a read past it is seen by the sanitizer.
    std::vector<uint8_t> mo(data + 1, data + size);
    bool loaded = false;
    try
    {
        cat->Load(mo.data(), mo.size());
        loaded = true;
    }
    catch (const managed::ManagedExceptionThrow&)
    {
    }
    if (!loaded && (cat->GetCount() != 1 || !cat->GetEntry(u"k")))
        __builtin_trap(); // a failed load changed the catalogue
    fuzzmocatalog::LookUpEverything(*cat);
    return 0;
}
