#pragma once
// System.Globalization.CultureInfo, for selection only: the current culture's name answers
// the device's language and region ("en-US"); formatting everywhere stays invariant. The
// platform layer sets the device's culture at start-up (SetDeviceCultureName); until then it
// comes from the locale variables (LC_ALL, LC_MESSAGES, LANG), "" (invariant) for C/POSIX.
#include <cstdint>
#include <string>
#include <string_view>
#include "platform/managed/Runtime.h"

namespace managed
{
class CultureInfo : public Object
{
    MANAGED_OBJECT(CultureInfo)
public:
    explicit CultureInfo(std::string name) : m_Name(std::move(name)) {}

    // A name that is not "ll", "lll" or "ll-RR"-like raises CultureNotFoundException.
    static Ref<CultureInfo> Create(const String* name);
    static Ref<CultureInfo> get_CurrentCulture();
    static Ref<CultureInfo> get_CurrentUICulture() { return get_CurrentCulture(); }
    static Ref<CultureInfo> get_InvariantCulture();

    Ref<String> get_Name() const;
    // "en" for "en-US"; "iv" for the invariant culture.
    Ref<String> get_TwoLetterISOLanguageName() const;
    Ref<String> ToString() const override { return get_Name(); }
    bool Equals(const Object* other) const override;
    int32_t GetHashCode() const override;
    const std::string& Name() const { return m_Name; }

    // "en_US.UTF-8" / "pt_BR" / "en-US" to "en-US"; "" for C, POSIX or nothing usable.
    static std::string NameFromLocale(std::string_view locale);
    static void SetDeviceCultureName(std::string_view name);
    static std::string GetDeviceCultureName();

private:
    std::string m_Name;
};

void RegisterCultureInfo(Image& image);
} // namespace managed
