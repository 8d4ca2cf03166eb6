#include "Classes/PlayerPrefs.h"

#include "engine/scripting/bindings/PlayerPrefsBindings.h"
#include "platform/pal/Preferences.h"

namespace
{
pal::PreferencesStore& Store()
{
    return pal::GetPreferences();
}

std::string ToPlatform(const core::string& text)
{
    return std::string(text.c_str(), text.size());
}
} // namespace

core::string PlayerPrefs::StoredKey(const core::string& key)
{
    core::string stored(key);
    for (size_t i = 0; i < stored.size(); ++i)
        if (stored[i] == '@')
            stored.replace(i, 1, "_", 1);
    return stored;
}

namespace
{
// The key as the platform store sees it.
std::string PlatformKey(const core::string& key)
{
    return ToPlatform(PlayerPrefs::StoredKey(key));
}
} // namespace

bool PlayerPrefs::SetInt(const core::string& key, int32_t value)
{
    pal::PreferenceValue v;
    v.kind = pal::PreferenceKind::kInteger;
    v.integer = value;
    Store().Set(PlatformKey(key), v);
    return true;
}

bool PlayerPrefs::SetFloat(const core::string& key, float value)
{
    pal::PreferenceValue v;
    v.kind = pal::PreferenceKind::kFloat;
    v.real = value;
    Store().Set(PlatformKey(key), v);
    return true;
}

bool PlayerPrefs::SetString(const core::string& key, const core::string& value)
{
    pal::PreferenceValue v;
    v.kind = pal::PreferenceKind::kString;
    v.text = ToPlatform(value);
    Store().Set(PlatformKey(key), v);
    return true;
}

int32_t PlayerPrefs::GetInt(const core::string& key, int32_t defaultValue)
{
    // Integer and boolean numbers only; a stored real is not an integer.
    pal::PreferenceValue v = Store().Get(PlatformKey(key));
    if (v.kind == pal::PreferenceKind::kInteger || v.kind == pal::PreferenceKind::kBoolean)
        return static_cast<int32_t>(static_cast<uint32_t>(v.integer));
    return defaultValue;
}

float PlayerPrefs::GetFloat(const core::string& key, float defaultValue)
{
    pal::PreferenceValue v = Store().Get(PlatformKey(key));
    if (v.kind == pal::PreferenceKind::kFloat || v.kind == pal::PreferenceKind::kDouble)
        return static_cast<float>(v.real);
    return defaultValue;
}

core::string PlayerPrefs::GetString(const core::string& key, const core::string& defaultValue)
{
    pal::PreferenceValue v = Store().Get(PlatformKey(key));
    if (v.kind == pal::PreferenceKind::kString)
        return core::string(v.text.c_str(), v.text.size(), kMemString);
    return defaultValue;
}

bool PlayerPrefs::HasKey(const core::string& key)
{
    return Store().Get(PlatformKey(key)).kind != pal::PreferenceKind::kNone;
}

void PlayerPrefs::DeleteKey(const core::string& key)
{
    Store().Remove(PlatformKey(key));
}

void PlayerPrefs::DeleteAll()
{
    // The key list is taken once, then each key is removed.
    pal::PreferencesStore& store = Store();
    for (const std::string& key : store.Keys())
        store.Remove(key);
}

void PlayerPrefsSync()
{
    Store().Synchronize();
}

namespace playerprefsstore_detail
{
void SetInt(const char* key, int32_t value)
{
    PlayerPrefs::SetInt(core::string(key), value);
}
void SetFloat(const char* key, float value)
{
    PlayerPrefs::SetFloat(core::string(key), value);
}
void SetString(const char* key, const char* value)
{
    PlayerPrefs::SetString(core::string(key), core::string(value));
}
// The number with the type code the phone's store gives it: 'q' for integers, 'c' for
// booleans, 'f' and 'd' for the two reals.
bool GetNumber(const char* key, char& typeCode, double& value)
{
    pal::PreferenceValue v = Store().Get(PlatformKey(core::string(key)));
    switch (v.kind)
    {
    case pal::PreferenceKind::kInteger:
        typeCode = 'q';
        value = double(int32_t(uint32_t(v.integer)));
        return true;
    case pal::PreferenceKind::kBoolean:
        typeCode = 'c';
        value = double(v.integer);
        return true;
    case pal::PreferenceKind::kFloat:
        typeCode = 'f';
        value = v.real;
        return true;
    case pal::PreferenceKind::kDouble:
        typeCode = 'd';
        value = v.real;
        return true;
    default:
        return false;
    }
}
bool GetString(const char* key, core::string& value)
{
    pal::PreferenceValue v = Store().Get(PlatformKey(core::string(key)));
    if (v.kind != pal::PreferenceKind::kString)
        return false;
    value = core::string(v.text.c_str(), v.text.size(), kMemString);
    return true;
}
bool HasKey(const char* key)
{
    return PlayerPrefs::HasKey(core::string(key));
}
void DeleteKey(const char* key)
{
    PlayerPrefs::DeleteKey(core::string(key));
}
} // namespace playerprefsstore_detail

void InstallPlayerPrefsStoreHooks()
{
    namespace d = playerprefsstore_detail;
    PlayerPrefsStoreHooks hooks;
    hooks.setInt = &d::SetInt;
    hooks.setFloat = &d::SetFloat;
    hooks.setString = &d::SetString;
    hooks.getNumber = &d::GetNumber;
    hooks.getString = &d::GetString;
    hooks.hasKey = &d::HasKey;
    hooks.deleteKey = &d::DeleteKey;
    hooks.deleteAllKeys = &PlayerPrefs::DeleteAll;
    hooks.sync = &PlayerPrefsSync;
    SetPlayerPrefsStoreHooks(hooks);
}
