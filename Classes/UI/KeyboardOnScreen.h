#pragma once
// The engine side of the scripting API's TouchScreenKeyboard: one record per keyboard a script
// opens, the mappings from the scripting values to the platform's, and the operations, which go
// to the keyboard's C bridge. Creating one requests the deferred show. Main thread only.
#include <cstdint>
#include "engine/core/containers/String.h"

// Scripting keyboard type 0..10 to the platform's (8 becomes the default keyboard, 0); other
// values give 0.
int64_t MapKeyboardTypeToPlatform(int32_t keyboardType);
// false: 1 (no), true: 0 (default).
int64_t MapAutocorrectionToPlatform(bool autocorrection);
// false: 0 (default), true: 1 (alert).
int64_t MapKeyboardAppearanceToPlatform(bool alert);

class KeyboardOnScreen
{
public:
    KeyboardOnScreen(const core::string& text, int32_t keyboardType, bool autocorrection, bool multiline, bool secure,
                     bool alert, const core::string& placeholder);

    bool IsActive() const;
    void SetActive(bool active);
    bool IsDone() const;
    bool WasCanceled() const;
    static void SetInputHidden(bool hidden);
    core::string GetText() const;
    void SetText(const core::string& text);
    bool CanGetSelection() const;
    void GetSelection(int32_t& start, int32_t& length) const;

    int32_t GetKeyboardType() const { return m_KeyboardType; }
    const core::string& GetPlaceholder() const { return m_Placeholder; }
    bool GetAutocorrection() const { return m_Autocorrection; }
    bool GetMultiline() const { return m_Multiline; }
    bool GetSecure() const { return m_Secure; }
    bool GetAlert() const { return m_Alert; }

private:
    int32_t m_KeyboardType;
    core::string m_Placeholder;
    bool m_Autocorrection;
    bool m_Multiline;
    bool m_Secure;
    bool m_Alert;
};

// The scene loader calls this when it integrates a loaded scene.
void HideKeyboardOnSceneLoad();
