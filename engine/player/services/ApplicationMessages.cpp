#include "engine/player/services/ApplicationMessages.h"

#include <cstring>
#include "engine/object/MessageHandler.h"
#include "engine/object/Messages.h"
#include "engine/player/services/PlayerServiceHooks.h"

namespace
{
void Broadcast(const MessageIdentifier& message, bool hasValue, bool value)
{
    PlayerServiceHooks& hooks = GetPlayerServiceHooks();
    if (hooks.broadcastMessageToAllGameObjects == nullptr)
        return;
    MessageData data;
    if (hasValue)
    {
        data.type = message.parameterType;
        data.boolValue = value;
    }
    hooks.broadcastMessageToAllGameObjects(message, data);
}

const char* const kLanguageCodes[40] = {"af", "ar", "eu", "be", "bg", "ca", "zh", "cs", "da", "nl",
                                        "en", "et", "fo", "fi", "fr", "de", "el", "he", "hu", "is",
                                        "id", "it", "ja", "ko", "lv", "lt", "no", "pl", "pt", "ro",
                                        "ru", "hr", "sk", "sl", "es", "sv", "th", "tr", "uk", "vi"};

struct TagEntry
{
    const char* text;
    int32_t language;
};
const TagEntry kTagPrefixes[] = {{"zh-Hans", 40}, {"zh-Hant", 41}, {"zh-HK", 41}, {"zh-TW", 41}};
const TagEntry kTagTwoLetters[] = {
    {"af", 0},  {"ar", 1},  {"eu", 2},  {"be", 3},  {"bg", 4},  {"ca", 5},  {"zh", 6},  {"hr", 31}, {"cs", 7},
    {"da", 8},  {"nl", 9},  {"en", 10}, {"et", 11}, {"fo", 12}, {"fi", 13}, {"fr", 14}, {"de", 15}, {"el", 16},
    {"he", 17}, {"iw", 17}, {"hu", 18}, {"is", 19}, {"id", 20}, {"in", 20}, {"it", 21}, {"ja", 22}, {"ko", 23},
    {"lv", 24}, {"lt", 25}, {"no", 26}, {"nb", 26}, {"pl", 27}, {"pt", 28}, {"ro", 29}, {"ru", 30}, {"sr", 31},
    {"sk", 32}, {"sl", 33}, {"es", 34}, {"sv", 35}, {"th", 36}, {"tr", 37}, {"uk", 38}, {"vi", 39}};
} // namespace

void BroadcastApplicationPause(bool paused)
{
    Broadcast(Messages::kOnApplicationPause, true, paused);
}

void BroadcastApplicationFocus(bool focused)
{
    Broadcast(Messages::kOnApplicationFocus, true, focused);
}

void BroadcastApplicationQuit()
{
    Broadcast(Messages::kOnApplicationQuit, false, false);
}

int32_t GetRuntimePlatform()
{
    return kRuntimePlatformIPhonePlayer;
}

core::string GetRuntimePlatformName()
{
    return core::string("iPhonePlayer");
}

bool IsWebPlatform(int32_t platform)
{
    return platform >= 3 && platform <= 5;
}

bool IsWebPlayerPlatform(int32_t platform)
{
    return platform == 3 || platform == 5;
}

bool IsWebPlayer()
{
    return IsWebPlayerPlatform(GetRuntimePlatform());
}

void SetRunInBackground(bool)
{
    // The application is suspended in the background whatever the scripts ask.
}

bool GetRunInBackground()
{
    PlayerServiceHooks& hooks = GetPlayerServiceHooks();
    return hooks.playerRunInBackground != nullptr && hooks.playerRunInBackground();
}

int32_t GetOperatingSystemFamily()
{
    return 0;
}

bool SupportsAccelerometer()
{
    return true;
}

bool SupportsLocationService()
{
    return true;
}

core::string SystemLanguageToCode(int32_t language)
{
    if (language < 0 || language >= 40)
        return core::string();
    return core::string(kLanguageCodes[language]);
}

int32_t MapLanguageTag(const char* tag)
{
    if (tag == nullptr)
        return kSystemLanguageUnknown;
    for (const TagEntry& e : kTagPrefixes)
        if (std::strncmp(tag, e.text, std::strlen(e.text)) == 0)
            return e.language;
    if (tag[0] == '\0' || tag[1] == '\0')
        return kSystemLanguageUnknown;
    for (const TagEntry& e : kTagTwoLetters)
        if (tag[0] == e.text[0] && tag[1] == e.text[1])
            return e.language;
    return kSystemLanguageUnknown;
}

int32_t GetSystemLanguage()
{
    PlayerServiceHooks& hooks = GetPlayerServiceHooks();
    return hooks.systemLanguage != nullptr ? hooks.systemLanguage() : int32_t(kSystemLanguageUnknown);
}
