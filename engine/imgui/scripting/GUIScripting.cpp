// GUIUtility (control ids, hot and keyboard control, the default skin, the managed half of a GUI
// pass, the exit-signal test, the optional handlers) and GUI (colour, changed, enabled, matrix,
// skin, clips, materials, labels, boxes, buttons, toggles, texture drawing and groups).
#include <cmath>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "engine/scripting/api/Color32.h"
#include "engine/scripting/api/GraphicsDrawMesh.h"
#include "engine/scripting/api/Mathf.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "platform/managed/Class.h"

namespace QuarnEngine
{
namespace guiscripting_detail
{
void (*g_CaptureTaken)() = nullptr;
void (*g_CaptureReleased)() = nullptr;
bool (*g_ProcessEvent)(int32_t, intptr_t) = nullptr;
bool (*g_EndContainer)(managed::Exception*) = nullptr;

managed::Ref<GUISkin> g_Skin;
bool g_SkinRooted = false;

GUILayoutHooks g_LayoutHooks;

int32_t Hash(const char* name)
{
    managed::Ref<managed::String> s = managed::String::NewUTF8(name);
    return s->GetHashCode();
}

managed::Class* ReflectionWrapperClass()
{
    static managed::Class* klass = [] {
        managed::Image* corlib = managed::GetCorlib();
        return corlib != nullptr ? corlib->FindClass("System.Reflection", "TargetInvocationException") : nullptr;
    }();
    return klass;
}

intptr_t StylePtr(GUIStyle* style)
{
    if (style == nullptr)
        managed::ThrowNullReference();
    return reinterpret_cast<intptr_t>(style->m_Ptr);
}

GUISkin* RequireSkin()
{
    GUISkin* skin = GUI::GetSkin();
    if (skin == nullptr)
        managed::ThrowNullReference();
    return skin;
}

managed::Ref<Material> MaterialOf(managed::Object* material)
{
    return managed::Ref<Material>(static_cast<Material*>(static_cast<QuarnEngine::Object*>(material)));
}
} // namespace guiscripting_detail

GUILayoutHooks& GetGUILayoutHooks()
{
    return guiscripting_detail::g_LayoutHooks;
}

// ---- GuiPassAbortException

GuiPassAbortException::GuiPassAbortException() : managed::Exception(StaticClass()) {}

managed::Class* GuiPassAbortException::StaticClass()
{
    static managed::Class* klass = nullptr;
    if (klass == nullptr)
    {
        managed::Image* image = managed::GetOrCreateImage("QuarnEngine.dll");
        klass = image->FindClass("QuarnEngine", "GuiPassAbortException");
        if (klass == nullptr)
        {
            klass = managed::CreateClass(image, "QuarnEngine", "GuiPassAbortException");
            klass->parent = managed::Corlib().exception;
            klass->instanceSize = int32_t(sizeof(GuiPassAbortException));
        }
    }
    return klass;
}

// ---- GUIUtility

const char* const GUIUtility::kOutsideGuiPassMessage = "You can only call GUI functions from inside OnGUI.";

void GUIUtility::BeginGUI(int32_t mode, int32_t instanceID, int32_t useGUILayout)
{
    skinMode = mode;
    passInstanceId = instanceID;
    // No skin selects the default one.
    GUI::SetSkin(nullptr);
    GUI::set_changed(false);
    if (useGUILayout != 0 && guiscripting_detail::g_LayoutHooks.begin != nullptr)
        guiscripting_detail::g_LayoutHooks.begin(instanceID);
}

void GUIUtility::EndGUI(int32_t layoutType)
{
    const GUILayoutHooks& hooks = guiscripting_detail::g_LayoutHooks;
    try
    {
        Event* e = Event::get_current();
        if (e != nullptr && e->get_type() == 8)
        {
            if (layoutType == 1 && hooks.layoutPass != nullptr)
                hooks.layoutPass();
            else if (layoutType == 2 && hooks.layoutToScreen != nullptr)
                hooks.layoutToScreen();
        }
        if (hooks.selectCache != nullptr)
            hooks.selectCache(passInstanceId, false);
        GUIContent::ClearStaticCache();
    }
    catch (...)
    {
        ExitGUI();
        throw;
    }
    ExitGUI();
}

bool GUIUtility::EndGUIFromException(managed::Exception* exception)
{
    ExitGUI();
    return ShouldRethrowException(exception);
}

bool GUIUtility::EndContainerGUIFromException(managed::Exception* exception)
{
    return guiscripting_detail::g_EndContainer != nullptr && guiscripting_detail::g_EndContainer(exception);
}

bool GUIUtility::ProcessEvent(int32_t instanceID, intptr_t nativeEventPtr)
{
    return guiscripting_detail::g_ProcessEvent != nullptr && guiscripting_detail::g_ProcessEvent(instanceID, nativeEventPtr);
}

void GUIUtility::TakeCapture()
{
    if (guiscripting_detail::g_CaptureTaken != nullptr)
        guiscripting_detail::g_CaptureTaken();
}

void GUIUtility::RemoveCapture()
{
    if (guiscripting_detail::g_CaptureReleased != nullptr)
        guiscripting_detail::g_CaptureReleased();
}

bool GUIUtility::ShouldRethrowException(managed::Exception* exception)
{
    managed::Class* wrapper = guiscripting_detail::ReflectionWrapperClass();
    while (exception != nullptr)
    {
        if (wrapper == nullptr || exception->GetClass() != wrapper)
            return exception->GetClass() == GuiPassAbortException::StaticClass();
        exception = exception->m_InnerException.Get();
    }
    return false;
}

void GUIUtility::SetCaptureTakenHandler(void (*handler)())
{
    guiscripting_detail::g_CaptureTaken = handler;
}
void GUIUtility::SetCaptureReleasedHandler(void (*handler)())
{
    guiscripting_detail::g_CaptureReleased = handler;
}
void GUIUtility::SetProcessEventHandler(bool (*handler)(int32_t, intptr_t))
{
    guiscripting_detail::g_ProcessEvent = handler;
}
void GUIUtility::SetEndContainerHandler(bool (*handler)(managed::Exception*))
{
    guiscripting_detail::g_EndContainer = handler;
}

int32_t GUIUtility::GetControlID(int32_t focusType)
{
    return GetControlID(0, focusType);
}

int32_t GUIUtility::GetControlID(int32_t hint, int32_t focusType)
{
    static managed::InternalCall<int32_t (*)(int32_t, int32_t)> call(
        "QuarnEngine.GUIUtility::GetControlID(System.Int32,QuarnEngine.FocusType)");
    return call(hint, focusType);
}

int32_t GUIUtility::GetControlID(int32_t hint, int32_t focusType, const Rect& rect)
{
    static managed::InternalCall<int32_t (*)(int32_t, int32_t, const Rect*)> call(
        "QuarnEngine.GUIUtility::INTERNAL_CALL_Internal_GetNextControlID2(System.Int32,QuarnEngine.FocusType,"
        "QuarnEngine.Rect&)");
    return call(hint, focusType, &rect);
}

int32_t GUIUtility::get_hotControl()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.GUIUtility::Internal_GetHotControl()");
    return call();
}
void GUIUtility::set_hotControl(int32_t id)
{
    static managed::InternalCall<void (*)(int32_t)> call("QuarnEngine.GUIUtility::Internal_SetHotControl(System.Int32)");
    call(id);
}
int32_t GUIUtility::get_keyboardControl()
{
    static managed::InternalCall<int32_t (*)()> call("QuarnEngine.GUIUtility::Internal_GetKeyboardControl()");
    return call();
}
void GUIUtility::set_keyboardControl(int32_t id)
{
    static managed::InternalCall<void (*)(int32_t)> call(
        "QuarnEngine.GUIUtility::Internal_SetKeyboardControl(System.Int32)");
    call(id);
}

GUISkin* GUIUtility::GetDefaultSkin()
{
    static managed::InternalCall<managed::Object* (*)(int32_t)> call(
        "QuarnEngine.GUIUtility::Internal_GetDefaultSkin(System.Int32)");
    managed::Object* skin = call(skinMode);
    return skin != nullptr && skin->GetClass()->IsSubclassOf(GUISkin::StaticClass()) ? static_cast<GUISkin*>(skin)
                                                                                   : nullptr;
}

float GUIUtility::get_pixelsPerPoint()
{
    static managed::InternalCall<float (*)()> call("QuarnEngine.GUIUtility::Internal_GetPixelsPerPoint()");
    return call();
}

managed::Ref<managed::String> GUIUtility::get_systemCopyBuffer()
{
    static managed::InternalCall<managed::String* (*)()> call("QuarnEngine.GUIUtility::get_systemCopyBuffer()");
    return managed::Ref<managed::String>(call());
}
void GUIUtility::set_systemCopyBuffer(managed::String* text)
{
    static managed::InternalCall<void (*)(managed::String*)> call(
        "QuarnEngine.GUIUtility::set_systemCopyBuffer(System.String)");
    call(text);
}
bool GUIUtility::get_mouseUsed()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.GUIUtility::get_mouseUsed()");
    return call();
}
void GUIUtility::set_mouseUsed(bool used)
{
    static managed::InternalCall<void (*)(bool)> call("QuarnEngine.GUIUtility::set_mouseUsed(System.Boolean)");
    call(used);
}
void GUIUtility::set_textFieldInput(bool on)
{
    static managed::InternalCall<void (*)(bool)> call("QuarnEngine.GUIUtility::set_textFieldInput(System.Boolean)");
    call(on);
}

managed::Object* GUIUtility::GetControlState(managed::Class* klass, int32_t controlID)
{
    return ControlStateCache::GetControlState(klass, controlID);
}

void GUIUtility::RequireGuiPass()
{
    static managed::InternalCall<int32_t (*)()> depth("QuarnEngine.GUIUtility::Internal_GetGUIDepth()");
    if (depth() <= 0)
        managed::RaiseException("System", "ArgumentException", kOutsideGuiPassMessage);
}

void GUIUtility::ExitGUI()
{
    static managed::InternalCall<void (*)()> call("QuarnEngine.GUIUtility::Internal_ExitGUI()");
    call();
}

// ---- GUI

const char* const GUI::kMissingTextureMessage = "null texture passed to GUI.DrawTexture";

namespace guiscripting_detail
{
// The control-id hints: string hashes of fixed names, made once.
int32_t Hint(int32_t index)
{
    static const int32_t* const hints = [] {
        static const char* const kNames[7] = {"GUI.Box",    "GUI.RepeatButton", "GUI.Toggle",    "GUI.ButtonGrid",
                                              "GUI.Slider", "GUI.Group",        "GUI.ScrollView"};
        static int32_t values[7];
        for (int32_t i = 0; i < 7; ++i)
            values[i] = Hash(kNames[i]);
        return values;
    }();
    return hints[index];
}
} // namespace guiscripting_detail

int32_t GUI::boxHint()
{
    return guiscripting_detail::Hint(0);
}
int32_t GUI::repeatButtonHint()
{
    return guiscripting_detail::Hint(1);
}
int32_t GUI::toggleHint()
{
    return guiscripting_detail::Hint(2);
}
int32_t GUI::buttonGridHint()
{
    return guiscripting_detail::Hint(3);
}
int32_t GUI::sliderHint()
{
    return guiscripting_detail::Hint(4);
}
int32_t GUI::groupHint()
{
    return guiscripting_detail::Hint(5);
}
int32_t GUI::scrollViewHint()
{
    return guiscripting_detail::Hint(6);
}

namespace guiscripting_detail
{
managed::DateTime& NextRepeat()
{
    static managed::DateTime t = managed::DateTime::get_Now();
    return t;
}
} // namespace guiscripting_detail

managed::DateTime GUI::nextRepeatTime()
{
    return guiscripting_detail::NextRepeat();
}
void GUI::set_nextRepeatTime(managed::DateTime t)
{
    guiscripting_detail::NextRepeat() = t;
}

Color GUI::get_color()
{
    static managed::InternalCall<void (*)(Color*)> call("QuarnEngine.GUI::INTERNAL_get_color(QuarnEngine.Color&)");
    Color c(0, 0, 0, 0);
    call(&c);
    return c;
}
void GUI::set_color(const Color& c)
{
    static managed::InternalCall<void (*)(const Color*)> call("QuarnEngine.GUI::INTERNAL_set_color(QuarnEngine.Color&)");
    call(&c);
}
void GUI::set_changed(bool changed)
{
    static managed::InternalCall<void (*)(bool)> call("QuarnEngine.GUI::set_changed(System.Boolean)");
    call(changed);
}
bool GUI::get_enabled()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.GUI::get_enabled()");
    return call();
}
Matrix4x4 GUI::get_matrix()
{
    static managed::InternalCall<void (*)(Matrix4x4*)> call(
        "QuarnEngine.GUIClip::INTERNAL_CALL_GetMatrix(QuarnEngine.Matrix4x4&)");
    Matrix4x4 m{};
    call(&m);
    return m;
}
void GUI::set_matrix(const Matrix4x4& m)
{
    static managed::InternalCall<void (*)(const Matrix4x4*)> call(
        "QuarnEngine.GUIClip::INTERNAL_CALL_SetMatrix(QuarnEngine.Matrix4x4&)");
    call(&m);
}

GUISkin* GUI::GetSkin()
{
    GUIUtility::RequireGuiPass();
    return guiscripting_detail::g_Skin.Get();
}

void GUI::SetSkin(GUISkin* skin)
{
    namespace d = guiscripting_detail;
    GUIUtility::RequireGuiPass();
    if (!ObjectIdentity::IsAlive(skin))
        skin = GUIUtility::GetDefaultSkin();
    if (!d::g_SkinRooted)
    {
        d::g_SkinRooted = true;
        managed::AddStaticRoot(reinterpret_cast<managed::Ref<managed::Object>*>(&d::g_Skin));
    }
    d::g_Skin = managed::Ref<GUISkin>(skin);
    // Without a default skin (none in the built-in resources) the current skin stays as it was.
    if (skin != nullptr)
        skin->MakeCurrent();
}

managed::Ref<Material> GUI::get_blendMaterial()
{
    static managed::InternalCall<managed::Object* (*)()> call("QuarnEngine.GUI::get_blendMaterial()");
    return guiscripting_detail::MaterialOf(call());
}
managed::Ref<Material> GUI::get_blitMaterial()
{
    static managed::InternalCall<managed::Object* (*)()> call("QuarnEngine.GUI::get_blitMaterial()");
    return guiscripting_detail::MaterialOf(call());
}
managed::Ref<Material> GUI::get_roundedRectMaterial()
{
    static managed::InternalCall<managed::Object* (*)()> call("QuarnEngine.GUI::get_roundedRectMaterial()");
    return guiscripting_detail::MaterialOf(call());
}
bool GUI::get_usePageScrollbars()
{
    static managed::InternalCall<bool (*)()> call("QuarnEngine.GUI::get_usePageScrollbars()");
    return call();
}
void GUI::InternalRepaintEditorWindow()
{
    static managed::InternalCall<void (*)()> call("QuarnEngine.GUI::InternalRepaintEditorWindow()");
    call();
}

void GUI::BeginClip(const Rect& position, Vector2 scrollOffset, Vector2 renderOffset, bool resetOffset)
{
    static managed::InternalCall<void (*)(const Rect*, Vector2*, const Vector2*, bool)> call(
        "QuarnEngine.GUIClip::INTERNAL_CALL_Internal_Push(QuarnEngine.Rect&,QuarnEngine.Vector2&,QuarnEngine.Vector2&,"
        "System.Boolean)");
    call(&position, &scrollOffset, &renderOffset, resetOffset);
}
void GUI::EndClip()
{
    static managed::InternalCall<void (*)()> call("QuarnEngine.GUIClip::Internal_Pop()");
    call();
}

void GUI::Label(const Rect& position, managed::String* text)
{
    Label(position, GUIContent::Temp(text), guiscripting_detail::RequireSkin()->get_label());
}
void GUI::Label(const Rect& position, managed::String* text, GUIStyle* style)
{
    Label(position, GUIContent::Temp(text), style);
}
void GUI::Label(const Rect& position, GUIContent* content, GUIStyle* style)
{
    GUIUtility::RequireGuiPass();
    static managed::InternalCall<void (*)(const Rect*, managed::Object*, intptr_t)> call(
        "QuarnEngine.GUI::INTERNAL_CALL_DoLabel(QuarnEngine.Rect&,QuarnEngine.GUIContent,System.IntPtr)");
    call(&position, content, guiscripting_detail::StylePtr(style));
}

void GUI::Box(const Rect& position, managed::String* text)
{
    Box(position, GUIContent::Temp(text), guiscripting_detail::RequireSkin()->get_box());
}
void GUI::Box(const Rect& position, GUIContent* content, GUIStyle* style)
{
    GUIUtility::RequireGuiPass();
    const int32_t id = GUIUtility::GetControlID(boxHint(), 2);
    Event* e = Event::get_current();
    if (e == nullptr)
        managed::ThrowNullReference();
    if (e->get_type() == 7)
    {
        if (style == nullptr)
            managed::ThrowNullReference();
        style->Draw(position, content, id, false);
    }
}

bool GUI::Button(const Rect& position, managed::String* text)
{
    return Button(position, GUIContent::Temp(text), guiscripting_detail::RequireSkin()->get_button());
}
bool GUI::Button(const Rect& position, GUIContent* content, GUIStyle* style)
{
    GUIUtility::RequireGuiPass();
    static managed::InternalCall<bool (*)(const Rect*, managed::Object*, intptr_t)> call(
        "QuarnEngine.GUI::INTERNAL_CALL_DoButton(QuarnEngine.Rect&,QuarnEngine.GUIContent,System.IntPtr)");
    return call(&position, content, guiscripting_detail::StylePtr(style));
}

bool GUI::Toggle(const Rect& position, bool value, managed::String* text)
{
    return Toggle(position, value, GUIContent::Temp(text), guiscripting_detail::RequireSkin()->get_toggle());
}
bool GUI::Toggle(const Rect& position, bool value, GUIContent* content, GUIStyle* style)
{
    GUIUtility::RequireGuiPass();
    const int32_t id = GUIUtility::GetControlID(toggleHint(), 2, position);
    static managed::InternalCall<bool (*)(const Rect*, int32_t, bool, managed::Object*, intptr_t)> call(
        "QuarnEngine.GUI::INTERNAL_CALL_DoToggle(QuarnEngine.Rect&,System.Int32,System.Boolean,QuarnEngine.GUIContent,"
        "System.IntPtr)");
    return call(&position, id, value, content, guiscripting_detail::StylePtr(style));
}

void GUI::DrawTexture(const Rect& position, Texture* image, int32_t scaleMode, bool alphaBlend)
{
    DrawTexture(position, image, scaleMode, alphaBlend, 0.0f);
}
void GUI::DrawTexture(const Rect& position, Texture* image, int32_t scaleMode, bool alphaBlend, float imageAspect)
{
    DrawTexture(position, image, scaleMode, alphaBlend, imageAspect, get_color(), 0.0f, 0.0f);
}

void GUI::DrawTexture(const Rect& position, Texture* image, int32_t scaleMode, bool alphaBlend, float imageAspect,
                      const Color& color, float borderWidth, float borderRadius)
{
    GUIUtility::RequireGuiPass();
    Event* e = Event::get_current();
    if (e == nullptr || e->get_type() != 7)
        return;
    if (!ObjectIdentity::IsAlive(image))
    {
        WarningString(kMissingTextureMessage);
        return;
    }
    if (imageAspect == 0.0f)
    {
        const ::Texture* native = static_cast<const ::Texture*>(image->m_CachedPtr);
        imageAspect = float(native->GetDataWidth()) / float(native->GetDataHeight());
    }
    const float epsilon = Mathf::GetEpsilon();
    managed::Ref<Material> material = borderWidth > epsilon || borderRadius > epsilon ? get_roundedRectMaterial()
                                      : alphaBlend                                    ? get_blendMaterial()
                                                                                      : get_blitMaterial();
    Internal_DrawTextureArguments a{};
    const Color32 packed = Color32::FromColor(color);
    std::memcpy(&a.color, &packed, sizeof(a.color));
    a.value0 = borderWidth;
    a.value1 = borderRadius;
    a.texture = image;
    a.material = material.Get();
    a.pass = -1;
    Rect screen(0, 0, 0, 0), source(0, 0, 0, 0);
    if (FitTextureRects(position, scaleMode, imageAspect, screen, source))
    {
        a.screenRect[0] = screen.m_XMin;
        a.screenRect[1] = screen.m_YMin;
        a.screenRect[2] = screen.m_Width;
        a.screenRect[3] = screen.m_Height;
        a.sourceRect[0] = source.m_XMin;
        a.sourceRect[1] = source.m_YMin;
        a.sourceRect[2] = source.m_Width;
        a.sourceRect[3] = source.m_Height;
    }
    Graphics::DrawTexture(a);
}

bool GUI::FitTextureRects(const Rect& position, int32_t scaleMode, float imageAspect, Rect& screenRect,
                          Rect& sourceRect)
{
    const float d = position.m_Width / position.m_Height;
    const float f = d / imageAspect;
    const float g = imageAspect / d;
    switch (scaleMode)
    {
        case 0:
            screenRect = position;
            sourceRect = Rect(0, 0, 1, 1);
            return true;
        case 1:
            screenRect = position;
            if (imageAspect < d)
                sourceRect = Rect(0, (1 - g) * 0.5f, 1, g);
            else
                sourceRect = Rect(0.5f - f * 0.5f, 0, f, 1);
            return true;
        case 2:
            sourceRect = Rect(0, 0, 1, 1);
            if (imageAspect < d)
                screenRect = Rect(position.m_XMin + (1 - g) * position.m_Width * 0.5f, position.m_YMin,
                                  g * position.m_Width, position.m_Height);
            else
                screenRect = Rect(position.m_XMin, position.m_YMin + (1 - f) * position.m_Height * 0.5f,
                                  position.m_Width, f * position.m_Height);
            return true;
        default:
            return false;
    }
}

void GUI::BeginGroup(const Rect& position, GUIContent* content, GUIStyle* style)
{
    BeginGroup(position, content, style, Vector2{0, 0});
}

void GUI::BeginGroup(const Rect& position, GUIContent* content, GUIStyle* style, Vector2 scrollOffset)
{
    GUIUtility::RequireGuiPass();
    const int32_t id = GUIUtility::GetControlID(groupHint(), 2);
    if (content != GUIContent::none() || style != GUIStyle::none())
    {
        Event* e = Event::get_current();
        if (e == nullptr)
            managed::ThrowNullReference();
        if (e->get_type() == 7)
        {
            if (style == nullptr)
                managed::ThrowNullReference();
            style->Draw(position, content, id, false);
        }
        else if (position.Contains(e->get_mousePosition()))
            GUIUtility::set_mouseUsed(true);
    }
    BeginClip(position, scrollOffset, Vector2{0, 0}, false);
}

void GUI::EndGroup()
{
    GUIUtility::RequireGuiPass();
    EndClip();
}
} // namespace QuarnEngine
