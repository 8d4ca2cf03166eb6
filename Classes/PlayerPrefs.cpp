#include "Classes/PlayerPrefs.h"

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
