#include "Classes/UI/KeyboardDelegate.h"

#include <algorithm>
#include <any>

#include "Classes/AppDelegateAccess.h"
#include "Classes/DeviceInfo.h"
#include "Classes/TouchInput.h"
#include "Classes/UI/EmojiFilter.h"
#include "platform/pal/Assertion.h"
#include "platform/pal/FeatureVersion.h"
#include "platform/pal/Toolbar.h"
#include "platform/pal/Window.h"

namespace keyboarddelegate_detail
{
KeyboardDelegate* g_Instance = nullptr;
// Made by Initialize or Instance and kept to the end of the process (never destroyed at exit,
// when the notification centre may be gone); tests destroy it.
KeyboardDelegate* g_Owned = nullptr;
bool g_HideInputRequest = false;
bool g_HideInputChanged = false;

pal::Rect UnionOf(const pal::Rect& a, const pal::Rect& b)
{
    bool aEmpty = a.size.width <= 0.0 && a.size.height <= 0.0 && a.origin.x == 0.0 && a.origin.y == 0.0;
    if (aEmpty)
        return b;
    double x0 = std::min(a.origin.x, b.origin.x);
    double y0 = std::min(a.origin.y, b.origin.y);
    double x1 = std::max(a.origin.x + a.size.width, b.origin.x + b.size.width);
    double y1 = std::max(a.origin.y + a.size.height, b.origin.y + b.size.height);
    return pal::MakeRect(x0, y0, x1 - x0, y1 - y0);
}
} // namespace keyboarddelegate_detail

KeyboardDelegate::KeyboardDelegate()
{
    using namespace keyboarddelegate_detail;
    if (g_Instance != nullptr)
        pal::ReportAssertionFailure("-[KeyboardDelegate init]", "Classes/UI/Keyboard", __LINE__,
                                    "You can have only one instance of KeyboardDelegate");
    m_TextView.reset(new pal::TextEditor(pal::MakeRect(0, 480, 480, 30), true));
    m_TextView->SetFontSize(18.0);
    m_TextView->SetHidden(true);
    m_TextView->shouldChange = [this](pal::TextEditor&, pal::TextRange, const std::u16string& r) {
        return ShouldChangeText(r);
    };
    m_TextView->shouldBeginEditing = [this](pal::TextEditor&) { return TextViewShouldBeginEditing(); };
    m_TextView->onDone = [this](pal::TextEditor&) { TextInputDone(); };
    m_TextView->onCancel = [this](pal::TextEditor&) { TextInputCancel(); };

    m_TextField.reset(new pal::TextEditor(pal::MakeRect(0, 0, 120, 30), false));
    m_TextField->SetBorderStyle(3);
    m_TextField->SetFontSize(20.0);
    m_TextField->SetClearButtonMode(1);
    m_TextField->shouldChange = [this](pal::TextEditor&, pal::TextRange, const std::u16string& r) {
        return ShouldChangeText(r);
    };
    m_TextField->shouldReturn = [this](pal::TextEditor&) { return TextFieldShouldReturn(); };
    m_TextField->onDone = [this](pal::TextEditor&) { TextInputDone(); };
    m_TextField->onCancel = [this](pal::TextEditor&) { TextInputCancel(); };

    m_ViewToolbar = CreateToolbarWithView(nullptr, this, &m_ViewToolbarItems);
    m_FieldToolbar = CreateToolbarWithView(m_TextField.get(), this, &m_FieldToolbarItems);

    pal::NotificationCenter& center = pal::NotificationCenter::Default();
    center.AddObserver(this, pal::kKeyboardDidShowNotification, nullptr,
                       [this](const pal::Notification& n) { KeyboardDidShow(n); });
    center.AddObserver(this, pal::kKeyboardWillHideNotification, nullptr,
                       [this](const pal::Notification& n) { KeyboardWillHide(n); });
    center.AddObserver(this, pal::kKeyboardDidChangeFrameNotification, nullptr,
                       [this](const pal::Notification& n) { KeyboardDidChangeFrame(n); });
    center.AddObserver(this, pal::kTextFieldTextDidEndEditingNotification, nullptr,
                       [this](const pal::Notification&) { TextInputDone(); });
    if (g_Instance == nullptr)
        g_Instance = this;
}

KeyboardDelegate::~KeyboardDelegate()
{
    StopObserving();
    // Quietly: no notifications to a delegate that is going away.
    if (m_TextField->IsFirstResponder() || m_TextView->IsFirstResponder())
    {
        m_TextField->shouldChange = nullptr;
        m_TextView->shouldChange = nullptr;
        m_InputView->ResignFirstResponder();
    }
    SetViewTouchProcessing(m_ViewToolbar.get(), 2);
    SetViewTouchProcessing(m_FieldToolbar.get(), 2);
    if (keyboarddelegate_detail::g_Instance == this)
        keyboarddelegate_detail::g_Instance = nullptr;
}

void KeyboardDelegate::Initialize()
{
    using namespace keyboarddelegate_detail;
    if (g_Instance != nullptr)
    {
        pal::ReportAssertionFailure("+[KeyboardDelegate Initialize]", "Classes/UI/Keyboard", __LINE__,
                                    "[KeyboardDelegate Initialize] called after creating keyboard");
        return;
    }
    g_Owned = new KeyboardDelegate();
}

KeyboardDelegate* KeyboardDelegate::Instance()
{
    using namespace keyboarddelegate_detail;
    if (g_Instance == nullptr)
        g_Owned = new KeyboardDelegate();
    return g_Instance;
}

KeyboardDelegate* KeyboardDelegate::Existing()
{
    return keyboarddelegate_detail::g_Instance;
}

void KeyboardDelegate::DestroyInstanceForTests()
{
    delete keyboarddelegate_detail::g_Owned;
    keyboarddelegate_detail::g_Owned = nullptr;
}

void KeyboardDelegate::StartReorientation()
{
    KeyboardDelegate* k = keyboarddelegate_detail::g_Instance;
    if (k != nullptr && k->m_Active)
        k->m_Rotating = true;
}

void KeyboardDelegate::FinishReorientation()
{
    if (KeyboardDelegate* k = keyboarddelegate_detail::g_Instance)
        k->m_Rotating = false;
}

std::unique_ptr<pal::Toolbar> KeyboardDelegate::CreateToolbarWithView(
    pal::View* view, KeyboardDelegate* target, std::vector<std::shared_ptr<pal::BarButtonItem>>* items)
{
    std::unique_ptr<pal::Toolbar> toolbar(new pal::Toolbar(pal::MakeRect(0, 160, 320, 40)));
    QuarnSetViewTouchProcessing(toolbar.get(), 0);
    toolbar->SetHidden(false);
    std::vector<std::shared_ptr<pal::BarButtonItem>> list;
    if (view != nullptr)
    {
        // The item wrapping the view: the view lives in the toolbar.
        toolbar->AddSubview(view);
        list.push_back(std::make_shared<pal::BarButtonItem>("", pal::BarButtonItemStyle::kPlain, nullptr));
    }
    list.push_back(std::make_shared<pal::BarButtonItem>(
        "Done", pal::BarButtonItemStyle::kPlain, [target](pal::BarButtonItem&) { target->TextInputDone(); }));
    list.push_back(std::make_shared<pal::BarButtonItem>(
        "Cancel", pal::BarButtonItemStyle::kBordered, [target](pal::BarButtonItem&) { target->TextInputCancel(); }));
    toolbar->SetItems(list, false);
    if (items != nullptr)
        *items = list;
    return toolbar;
}

void KeyboardDelegate::SetTextInputTraits(pal::TextEditor& editor, const KeyboardParams& params, int64_t capitalization)
{
    pal::TextInputTraits& t = editor.Traits();
    t.keyboardType = params.keyboardType;
    t.autocorrectionType = params.autocorrectionType;
    t.secureTextEntry = params.secure;
    t.keyboardAppearance = params.keyboardAppearance;
    t.autocapitalizationType = capitalization;
}

void KeyboardDelegate::SetKeyboardParams(const KeyboardParams& params)
{
    if (m_Active)
        Hide();
    const char* text = params.text != nullptr ? params.text : "";
    m_InitialText = pal::Utf8ToUtf16(text, std::char_traits<char>::length(text));
    m_Multiline = params.multiline;
    // URL, e-mail address and web search keyboards are not capitalised.
    int64_t capitalization = params.keyboardType == 3 || params.keyboardType == 7 || params.keyboardType == 10 ? 0 : 2;
    if (m_Multiline)
    {
        m_TextView->SetText(m_InitialText);
        SetTextInputTraits(*m_TextView, params, capitalization);
    }
    else
    {
        m_TextField->SetText(m_InitialText);
        SetTextInputTraits(*m_TextField, params, capitalization);
        m_TextField->SetPlaceholder(params.placeholder != nullptr ? params.placeholder : "");
    }
    m_InputView = m_Multiline ? m_TextView.get() : m_TextField.get();
    m_EditView = m_Multiline ? static_cast<pal::View*>(m_TextView.get()) : m_FieldToolbar.get();
    ShouldHideInput(keyboarddelegate_detail::g_HideInputRequest);
    m_Done = false;
    m_Canceled = false;
    m_Active = true;
}

void KeyboardDelegate::ShowUI()
{
    if (m_EditView == nullptr)
        return;
    m_EditView->SetHidden(true);
    if (pal::View* main = GetAppMainView())
        main->AddSubview(m_EditView);
    m_InputView->BecomeFirstResponder();
}

void KeyboardDelegate::HideUI()
{
    if (m_EditView == nullptr)
        return;
    m_InputView->ResignFirstResponder();
    m_EditView->RemoveFromSuperview();
    m_EditView->SetHidden(true);
}

void KeyboardDelegate::SystemHideKeyboard()
{
    if (m_Rotating)
        return;
    pal::TextEditor* edit = m_EditView == m_TextView.get() ? m_TextView.get() : nullptr;
    m_Active = edit != nullptr && edit->IsFirstResponder();
    if (m_EditView != nullptr)
        m_EditView->SetHidden(true);
    m_Area = pal::Rect{};
}

void KeyboardDelegate::Show()
{
    ShowUI();
}

void KeyboardDelegate::Hide()
{
    HideUI();
    m_Done = true;
}

void KeyboardDelegate::UpdateInputHidden()
{
    using namespace keyboarddelegate_detail;
    if (g_HideInputChanged)
    {
        ShouldHideInput(g_HideInputRequest);
        g_HideInputChanged = false;
    }
    m_TextField->Traits().returnKeyType = m_InputHidden ? 9 : 0;
    if (m_EditView != nullptr)
        m_EditView->SetHidden(m_InputHidden);
    if (m_InputView != nullptr)
        m_InputView->SetHidden(m_InputHidden);
}

void KeyboardDelegate::PositionInput(const pal::Rect& r, double x, double y)
{
    if (m_EditView == nullptr)
        return;
    if (m_Multiline)
    {
        double h = QuarnDeviceDPI() > 300.0f ? 75.0 : 100.0;
        m_EditView->SetFrame(pal::MakeRect(0, y - h, r.size.width, h));
    }
    else
    {
        m_EditView->SetFrame(pal::MakeRect(0, y - 40.0, r.size.width, 40.0));
        pal::Rect f = m_InputView->Frame();
        m_InputView->SetFrame(pal::MakeRect(f.origin.x, f.origin.y, r.size.width - 154.0, f.size.height));
    }
    m_Area = pal::MakeRect(x, y, r.size.width, r.size.height);
    UpdateInputHidden();
}

pal::Rect KeyboardDelegate::QueryArea() const
{
    if (m_EditView == nullptr || m_EditView->Hidden())
        return m_Area;
    return keyboarddelegate_detail::UnionOf(m_Area, m_EditView->Frame());
}

pal::TextRange KeyboardDelegate::QuerySelection() const
{
    return m_InputView != nullptr ? m_InputView->Selection() : pal::TextRange{};
}

std::string KeyboardDelegate::GetText() const
{
    if (m_Canceled)
        return pal::Utf16ToUtf8(m_InitialText);
    return m_InputView != nullptr ? m_InputView->TextUtf8() : std::string();
}

void KeyboardDelegate::SetTextWorkaround(pal::TextEditor& editor, const std::u16string& text)
{
    editor.SetSelection(pal::TextRange{0, int64_t(editor.Text().size())});
    std::string utf8 = pal::Utf16ToUtf8(text);
    editor.InsertText(utf8.data(), utf8.size());
}

void KeyboardDelegate::SetText(const char* utf8)
{
    if (m_InputView == nullptr)
        return;
    std::string s = utf8 != nullptr ? utf8 : "";
    std::u16string text = pal::Utf8ToUtf16(s.data(), s.size());
    if (pal::FeatureVersionAtLeast("7.0") && !pal::FeatureVersionAtLeast("8.0"))
        SetTextWorkaround(*m_InputView, text);
    m_InputView->SetText(text);
}

void KeyboardDelegate::ShouldHideInput(bool hide)
{
    switch (m_KeyboardType)
    {
    case 0:
    case 1:
    case 2:
    case 3:
    case 7:
    case 9:
    case 10:
        m_InputHidden = hide;
        break;
    default:
        m_InputHidden = false;
        break;
    }
}

bool KeyboardDelegate::TextFieldShouldReturn()
{
    Hide();
    return true;
}

bool KeyboardDelegate::ShouldChangeText(const std::u16string& replacement)
{
    return !ContainsEmoji(replacement.data(), replacement.size());
}

bool KeyboardDelegate::TextViewShouldBeginEditing()
{
    m_TextView->SetInputAccessoryView(m_ViewToolbar.get());
    return true;
}

void KeyboardDelegate::TextInputDone()
{
    Hide();
}

void KeyboardDelegate::TextInputCancel()
{
    m_Canceled = true;
    Hide();
}

bool KeyboardDelegate::KeyboardRectInMainView(const pal::Notification& notification, pal::Rect* r) const
{
    if (notification.userInfo == nullptr)
        return false;
    auto it = notification.userInfo->find(pal::kKeyboardFrameEndUserInfoKey);
    if (it == notification.userInfo->end())
        return false;
    const pal::Rect* inWindow = std::any_cast<pal::Rect>(&it->second);
    if (inWindow == nullptr)
        return false;
    *r = *inWindow;
    if (pal::View* main = GetAppMainView())
    {
        pal::Point origin;
        if (pal::ConvertFromWindow(*main, inWindow->origin, &origin))
            r->origin = origin;
    }
    return true;
}

void KeyboardDelegate::KeyboardDidShow(const pal::Notification& notification)
{
    pal::Rect r;
    if (m_InputView == nullptr || !KeyboardRectInMainView(notification, &r))
        return;
    PositionInput(r, r.origin.x, r.origin.y);
    m_Active = true;
}

void KeyboardDelegate::KeyboardWillHide(const pal::Notification&)
{
    SystemHideKeyboard();
}

void KeyboardDelegate::KeyboardDidChangeFrame(const pal::Notification& notification)
{
    m_Active = true;
    pal::Rect r;
    if (!KeyboardRectInMainView(notification, &r))
        return;
    pal::View* main = GetAppMainView();
    double bottom = main != nullptr ? main->Bounds().size.height : 0.0;
    if (r.origin.y >= bottom)
        SystemHideKeyboard();
    else
        PositionInput(r, r.origin.x, r.origin.y);
}

// ---- the C bridge ---------------------------------------------------------------------------
void KeyboardSetParams(int64_t keyboardType, int64_t autocorrection, bool multiline, bool secure, int64_t appearance,
                       const char* text, const char* placeholder)
{
    KeyboardParams p;
    p.text = text;
    p.placeholder = placeholder;
    p.keyboardType = keyboardType;
    p.autocorrectionType = autocorrection;
    p.keyboardAppearance = appearance;
    p.multiline = multiline;
    p.secure = secure;
    KeyboardDelegate::Instance()->SetKeyboardParams(p);
}

void KeyboardShow()
{
    if (KeyboardDelegate* k = KeyboardDelegate::Existing())
        k->Show();
}

void KeyboardHide()
{
    if (KeyboardDelegate* k = KeyboardDelegate::Existing())
        k->Hide();
}

void KeyboardSetText(const char* utf8)
{
    KeyboardDelegate::Instance()->SetText(utf8);
}

std::string KeyboardGetText()
{
    KeyboardDelegate* k = KeyboardDelegate::Existing();
    return k != nullptr ? k->GetText() : std::string();
}

bool KeyboardIsActive()
{
    KeyboardDelegate* k = KeyboardDelegate::Existing();
    return k != nullptr && k->Active();
}

bool KeyboardIsDone()
{
    KeyboardDelegate* k = KeyboardDelegate::Existing();
    return k != nullptr && k->Done();
}

bool KeyboardWasCanceled()
{
    KeyboardDelegate* k = KeyboardDelegate::Existing();
    return k != nullptr && k->Canceled();
}

void KeyboardSetInputHidden(bool hidden)
{
    using namespace keyboarddelegate_detail;
    g_HideInputRequest = hidden;
    g_HideInputChanged = true;
    KeyboardDelegate* k = KeyboardDelegate::Existing();
    if (k != nullptr && k->Active())
        k->UpdateInputHidden();
}

bool KeyboardExists()
{
    return KeyboardDelegate::Existing() != nullptr;
}

void KeyboardGetSelection(int32_t* start, int32_t* length)
{
    KeyboardDelegate* k = KeyboardDelegate::Existing();
    pal::TextRange r = k != nullptr ? k->QuerySelection() : pal::TextRange{};
    if (start != nullptr)
        *start = int32_t(r.location);
    if (length != nullptr)
        *length = int32_t(r.length);
}

void ResetKeyboardInputHiddenRequestForTests()
{
    keyboarddelegate_detail::g_HideInputRequest = false;
    keyboarddelegate_detail::g_HideInputChanged = false;
}
