#include "Classes/UI/KeyboardOnScreen.h"

#include "Classes/DeferredPlatformEvents.h"
#include "Classes/UI/KeyboardDelegate.h"

int64_t MapKeyboardTypeToPlatform(int32_t keyboardType)
{
    static const int64_t kTypes[11] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 9, 10};
    return keyboardType >= 0 && keyboardType <= 10 ? kTypes[keyboardType] : 0;
}

int64_t MapAutocorrectionToPlatform(bool autocorrection)
{
    return autocorrection ? 0 : 1;
}

int64_t MapKeyboardAppearanceToPlatform(bool alert)
{
    return alert ? 1 : 0;
}

KeyboardOnScreen::KeyboardOnScreen(const core::string& text, int32_t keyboardType, bool autocorrection,
                                   bool multiline, bool secure, bool alert, const core::string& placeholder)
    : m_KeyboardType(keyboardType), m_Placeholder(placeholder), m_Autocorrection(autocorrection),
      m_Multiline(multiline), m_Secure(secure), m_Alert(alert)
{
    KeyboardSetParams(MapKeyboardTypeToPlatform(keyboardType), MapAutocorrectionToPlatform(autocorrection), multiline,
                      secure, MapKeyboardAppearanceToPlatform(alert), text.c_str(), m_Placeholder.c_str());
    RequestKeyboardShow();
}

bool KeyboardOnScreen::IsActive() const
{
    return KeyboardIsActive();
}

void KeyboardOnScreen::SetActive(bool active)
{
    if (active)
        KeyboardShow();
    else
        KeyboardHide();
}

bool KeyboardOnScreen::IsDone() const
{
    return KeyboardIsDone();
}

bool KeyboardOnScreen::WasCanceled() const
{
    return KeyboardWasCanceled();
}

void KeyboardOnScreen::SetInputHidden(bool hidden)
{
    KeyboardSetInputHidden(hidden);
}

core::string KeyboardOnScreen::GetText() const
{
    std::string text = KeyboardGetText();
    return core::string(text.data(), text.size(), kMemString);
}

void KeyboardOnScreen::SetText(const core::string& text)
{
    KeyboardSetText(text.c_str());
}

bool KeyboardOnScreen::CanGetSelection() const
{
    return KeyboardExists();
}

void KeyboardOnScreen::GetSelection(int32_t& start, int32_t& length) const
{
    KeyboardGetSelection(&start, &length);
}

void HideKeyboardOnSceneLoad()
{
    KeyboardHide();
}
