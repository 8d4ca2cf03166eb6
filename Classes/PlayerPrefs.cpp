#include "Classes/PlayerPrefs.h"

#include "platform/pal/Preferences.h"

namespace
{
pal::PreferencesStore& Store()
{
    return pal::GetPreferences();
}
} // namespace

std::string PlayerPrefs::StoredKey(const std::string& key)
{
    std::string stored = key;
    for (char& c : stored)
        if (c == '@')
            c = '_';
    return stored;
}

bool PlayerPrefs::SetInt(const std::string& key, int32_t value)
{
    pal::PreferenceValue v;
    v.kind = pal::PreferenceKind::kInteger;
    v.integer = value;
    Store().Set(StoredKey(key), v);
    return true;
}

bool PlayerPrefs::SetFloat(const std::string& key, float value)
{
    pal::PreferenceValue v;
    v.kind = pal::PreferenceKind::kFloat;
    v.real = value;
    Store().Set(StoredKey(key), v);
    return true;
}

bool PlayerPrefs::SetString(const std::string& key, const std::string& value)
{
    pal::PreferenceValue v;
    v.kind = pal::PreferenceKind::kString;
    v.text = value;
    Store().Set(StoredKey(key), v);
    return true;
}

int32_t PlayerPrefs::GetInt(const std::string& key, int32_t defaultValue)
{
    // Integer and boolean numbers only; a stored real is not an integer.
    pal::PreferenceValue v = Store().Get(StoredKey(key));
    if (v.kind == pal::PreferenceKind::kInteger || v.kind == pal::PreferenceKind::kBoolean)
        return static_cast<int32_t>(static_cast<uint32_t>(v.integer));
    return defaultValue;
}

float PlayerPrefs::GetFloat(const std::string& key, float defaultValue)
{
    pal::PreferenceValue v = Store().Get(StoredKey(key));
    if (v.kind == pal::PreferenceKind::kFloat || v.kind == pal::PreferenceKind::kDouble)
        return static_cast<float>(v.real);
    return defaultValue;
}

std::string PlayerPrefs::GetString(const std::string& key, const std::string& defaultValue)
{
    pal::PreferenceValue v = Store().Get(StoredKey(key));
    if (v.kind == pal::PreferenceKind::kString)
        return v.text;
    return defaultValue;
}

bool PlayerPrefs::HasKey(const std::string& key)
{
    return Store().Get(StoredKey(key)).kind != pal::PreferenceKind::kNone;
}

void PlayerPrefs::DeleteKey(const std::string& key)
{
    Store().Remove(StoredKey(key));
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
