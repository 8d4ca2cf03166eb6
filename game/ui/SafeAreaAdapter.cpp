#include "game/ui/SafeAreaAdapter.h"

#include "engine/scripting/api/GenericLookups.h"
#include "game/ui/BudgetScheduler.h"
#include "game/ui/CellScroller.h"
#include "game/ui/CellSources.h"
#include "game/ui/DragDropItem.h"
#include "game/ui/FlyToTarget.h"
#include "game/ui/InputFieldPlaceholderHider.h"
#include "game/ui/MinimapView.h"
#include "game/ui/PageViews.h"
#include "game/ui/UIClickEffect.h"
#include "game/ui/ToggleSlidePanel.h"
#include "game/ui/UIJoystick.h"
#include "game/ui/UIScriptUtilities.h"
#include "game/ui/WebImageLoaders.h"
#include "game/ui/UI3DDisplay.h"
#include "game/ui/UI3DDisplayLayerSync.h"
#include "game/ui/UIParticle.h"
#include "engine/scripting/api/Input.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/ScriptingApiSupport.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace safearea_detail
{
typedef managed::Object MObj;

// The UI library's scaler class and members, by name: the game does not link the UI library.
managed::Class* ScalerClass()
{
    managed::Assembly* ui = managed::OpenAssembly("QuarnEngine.UI.dll");
    return ui != nullptr ? ui->image.FindClass("QuarnEngine.UI", "CanvasScaler") : nullptr;
}

QuarnEngine::Vector2 ScalerReference(MObj* scaler)
{
    static managed::InternalCall<void (*)(MObj*, QuarnEngine::Vector2*)> call(
        "QuarnEngine.UI.CanvasScaler::INTERNAL_get_referenceResolution");
    QuarnEngine::Vector2 v(0, 0);
    call(scaler, &v);
    return v;
}

void SetScalerBlend(MObj* scaler, float value)
{
    static managed::InternalCall<void (*)(MObj*, float)> call("QuarnEngine.UI.CanvasScaler::set_widthHeightBlend");
    call(scaler, value);
}

float GameTime()
{
    static managed::InternalCall<float (*)()> call("QuarnEngine.Time::get_time");
    return call();
}

bool IsRootCanvas(MObj* canvas)
{
    static managed::InternalCall<bool (*)(MObj*)> call("QuarnEngine.Canvas::get_isRootCanvas");
    return call(canvas);
}

// VelmoraNative.NativeDevice.GetSafeArea(out int, out int) : Rect, invoked through its record.
// The record is found once (the binding never goes away once registered); until it exists the
// lookup is retried, so a binding registered after the first poll is still found.
QuarnEngine::Rect NativeSafeArea(int32_t& pixelWidth, int32_t& pixelHeight)
{
    static managed::Method* method = nullptr;
    pixelWidth = 0;
    pixelHeight = 0;
    if (method == nullptr)
    {
        managed::Image* image = managed::GetOrCreateImage("VelmoraNative.dll");
        managed::Class* device = image != nullptr ? image->FindClass("VelmoraNative", "NativeDevice") : nullptr;
        method = device != nullptr ? managed::FindMethod(device, "GetSafeArea", 2) : nullptr;
        if (method == nullptr)
            return QuarnEngine::Rect(0, 0, 0, 0);
    }
    void* args[2] = {&pixelWidth, &pixelHeight};
    managed::Ref<managed::Exception> error;
    managed::Ref<managed::Object> result = method->Invoke(nullptr, args, error);
    // Anything but a boxed Rect (a failed call, another binding under the same name) is an
    // unknown area: reading it as a Rect would read past a smaller box.
    const void* value =
        !error && result ? QuarnEngine::BoxedValueOf(result.Get(), managed::ClassOf<QuarnEngine::Rect>()) : nullptr;
    if (value == nullptr)
    {
        pixelWidth = 0;
        pixelHeight = 0;
        return QuarnEngine::Rect(0, 0, 0, 0);
    }
    return *static_cast<const QuarnEngine::Rect*>(value);
}

// The size the offsets are measured against: the parent's rect (the canvas, whose size follows
// the screen's shape under the scaler), or the reference size while the parent has none.
QuarnEngine::Vector2 CanvasSize(QuarnEngine::RectTransform* rect, QuarnEngine::Vector2 reference)
{
    const QuarnEngine::Vector2 parent = rect != nullptr ? rect->GetParentSize() : QuarnEngine::Vector2(0, 0);
    return parent.x > 0 && parent.y > 0 ? parent : reference;
}

bool SameRect(const QuarnEngine::Rect& a, const QuarnEngine::Rect& b)
{
    return a.m_XMin == b.m_XMin && a.m_YMin == b.m_YMin && a.m_Width == b.m_Width && a.m_Height == b.m_Height;
}
void ApplyCall(MObj* self)
{
    VelmoraGame::SafeAreaAdapter* adapter = dynamic_cast<VelmoraGame::SafeAreaAdapter*>(self);
    if (adapter == nullptr)
        managed::ThrowNullReference();
    adapter->Apply();
}

MObj* GetOrAddCall(MObj* go)
{
    managed::Ref<VelmoraGame::SafeAreaAdapter> adapter =
        VelmoraGame::SafeAreaAdapter::GetOrAdd(dynamic_cast<QuarnEngine::GameObject*>(go));
    return managed::KeepLocal(static_cast<MObj*>(adapter.Get()));
}
} // namespace safearea_detail

namespace VelmoraGame
{
QuarnEngine::Rect (*SafeAreaSource::query)(int32_t&, int32_t&) = &safearea_detail::NativeSafeArea;

void SafeAreaSource::UseNativeBinding()
{
    query = &safearea_detail::NativeSafeArea;
}

QuarnEngine::Vector2 SafeAreaAdapter::s_ReferenceSize(0, 0);
QuarnEngine::Rect SafeAreaAdapter::s_SafeRect(0, 0, 0, 0);

void SafeAreaAdapter::ResetSharedState()
{
    s_ReferenceSize = QuarnEngine::Vector2(0, 0);
    s_SafeRect = QuarnEngine::Rect(0, 0, 0, 0);
}

void SafeAreaAdapter::Start()
{
    m_Rect = QuarnEngine::ComponentLookups::GetComponent<QuarnEngine::RectTransform>(this);
    // A component on an object without a rect transform fails here with the null-reference error.
    m_Rect->set_anchorMin(QuarnEngine::Vector2(0, 0));
    m_Rect->set_anchorMax(QuarnEngine::Vector2(1, 1));
    if (s_ReferenceSize.x == 0 && s_ReferenceSize.y == 0)
    {
        managed::Class* scalerClass = safearea_detail::ScalerClass();
        managed::Ref<QuarnEngine::GameObject> go = QuarnEngine::ComponentAccess::GetGameObject(this);
        managed::Object* scaler = scalerClass != nullptr && go
                                      ? QuarnEngine::GenericLookupCalls::GetComponentInParent(go.Get(), scalerClass)
                                      : nullptr;
        if (scaler != nullptr)
            s_ReferenceSize = safearea_detail::ScalerReference(scaler);
    }
    Apply();
}

void SafeAreaAdapter::Update()
{
    if (Poll())
        Apply();
}

void SafeAreaAdapter::Apply()
{
    if (s_SafeRect.m_Width == 0 || s_SafeRect.m_Height == 0 || !m_Rect)
        return;
    const QuarnEngine::Vector2 size = safearea_detail::CanvasSize(m_Rect.Get(), s_ReferenceSize);
    m_Rect->SetOffsetMin(QuarnEngine::Vector2(s_SafeRect.m_XMin, s_SafeRect.m_YMin));
    m_Rect->SetOffsetMax(QuarnEngine::Vector2(s_SafeRect.m_XMin + s_SafeRect.m_Width - size.x,
                                              s_SafeRect.m_YMin + s_SafeRect.m_Height - size.y));
    m_AppliedRect = s_SafeRect;
}

bool SafeAreaAdapter::Poll()
{
    const float now = safearea_detail::GameTime();
    if (m_LastPollTime != 0 && now < m_LastPollTime + 0.5f)
        return false;
    m_LastPollTime = now;
    if (!m_Rect)
        return false;
    const QuarnEngine::Vector2 offsetMin = m_Rect->GetOffsetMin();
    if (offsetMin.x < 0)
        return false; // a panel pulled outside its parent is left alone
    // Without a scaler above any adapter there is no canvas to fit: panels keep their stretch.
    if (s_ReferenceSize.x == 0 && s_ReferenceSize.y == 0)
        return false;
    int32_t pixelWidth = 0;
    int32_t pixelHeight = 0;
    const QuarnEngine::Rect safe = SafeAreaSource::query(pixelWidth, pixelHeight);
    if (safe.m_Width <= 0 || safe.m_Height <= 0)
        return false; // unknown: keep what the panel has
    const int32_t screenWidth = QuarnEngine::Screen::get_width();
    const int32_t screenHeight = QuarnEngine::Screen::get_height();
    if (pixelWidth == 0)
        pixelWidth = screenWidth;
    if (pixelHeight == 0)
        pixelHeight = screenHeight;
    // Insets are measured in the canvas's own units; its size differs from the reference on
    // screens of another shape.
    const QuarnEngine::Vector2 size = safearea_detail::CanvasSize(m_Rect.Get(), s_ReferenceSize);
    QuarnEngine::Rect scaled(0, 0, size.x, size.y);
    // A safe area as large as the screen (insets gone, e.g. after rotating back) is the full
    // canvas, so the panel's old insets are cleared.
    const bool fullScreen = safe.m_Width == float(screenWidth) && safe.m_Height == float(screenHeight);
    if (!fullScreen)
    {
        // A zero size from both the bridge and the engine has no scale to give.
        if (pixelWidth == 0 || pixelHeight == 0)
            return false;
        const float sx = size.x / float(pixelWidth);
        const float sy = size.y / float(pixelHeight);
        scaled = QuarnEngine::Rect(sx * safe.m_XMin, sy * safe.m_YMin, sx * safe.m_Width, sy * safe.m_Height);
    }
    // Any edge counts: a top or right notch leaves the left and bottom insets as they were.
    if (safearea_detail::SameRect(scaled, m_AppliedRect))
        return false;
    s_SafeRect = scaled;
    return true;
}

managed::Ref<SafeAreaAdapter> SafeAreaAdapter::GetOrAdd(QuarnEngine::GameObject* go)
{
    if (go == nullptr)
        managed::ThrowNullReference();
    managed::Ref<SafeAreaAdapter> adapter = QuarnEngine::GameObjectLookups::GetComponent<SafeAreaAdapter>(go);
    if (adapter)
        return adapter;
    return managed::Ref<SafeAreaAdapter>(
        static_cast<SafeAreaAdapter*>(QuarnEngine::GenericLookupCalls::AddComponent(go, StaticClass())));
}

void CanvasScalerMatch::Start()
{
    m_Canvas = QuarnEngine::ComponentLookups::GetComponent<QuarnEngine::Canvas>(this);
    if (!m_Canvas || !QuarnEngine::ObjectIdentity::IsAlive(m_Canvas.Get()) ||
        !safearea_detail::IsRootCanvas(m_Canvas.Get()))
        return;
    if (!m_Scaler)
    {
        managed::Class* scalerClass = safearea_detail::ScalerClass();
        if (scalerClass != nullptr)
            m_Scaler = QuarnEngine::GenericLookupCalls::ComponentFastPath(this, scalerClass);
    }
    if (!m_Scaler)
        return;
    const float w = float(QuarnEngine::Screen::get_width());
    const float h = float(QuarnEngine::Screen::get_height());
    const QuarnEngine::Vector2 reference = safearea_detail::ScalerReference(m_Scaler.Get());
    // Strictly wider than the reference matches the height; an equal aspect matches the width.
    safearea_detail::SetScalerBlend(m_Scaler.Get(), w / h > reference.x / reference.y ? 1.0f : 0.0f);
}

void RegisterGameUIClasses(managed::Image& image)
{
    managed::ClassBuilder<SafeAreaAdapter>(image, gamenames::kGameNamespace, "SafeAreaAdapter")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Method("Start", &SafeAreaAdapter::Start)
        .Method("Update", &SafeAreaAdapter::Update)
        .Method("Apply", &SafeAreaAdapter::Apply)
        .Method("GetOrAdd", &SafeAreaAdapter::GetOrAdd);
    managed::ClassBuilder<CanvasScalerMatch>(image, gamenames::kGameNamespace, "CanvasScalerMatch")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Method("Start", &CanvasScalerMatch::Start);
    // The members scripts call, as internal calls (how the Lua wrappers reach them).
    managed::RegisterTypedInternalCall("Velmora.Game.SafeAreaAdapter::Apply", &safearea_detail::ApplyCall);
    managed::RegisterTypedInternalCall("Velmora.Game.SafeAreaAdapter::GetOrAdd", &safearea_detail::GetOrAddCall);
    // The virtualised lists: the cell scroller, its scripted sources and the page views.
    RegisterCellScrollerClasses(image);
    RegisterCellSourceClasses(image);
    RegisterPageViewClasses(image);
    RegisterCellScrollerCalls();
    // The on-screen stick over the gesture kit (which it installs in the frame).
    RegisterJoystickClasses(image);
    // The scripts' budgeted scheduler.
    RegisterBudgetSchedulerClasses(image);
    RegisterUIScriptUtilityClasses(image);
    RegisterDragDropClasses(image);
    RegisterPlaceholderHiderClasses(image);
    RegisterFlyToTargetClasses(image);
    RegisterClickEffectClasses(image);
    RegisterSlidePanelClasses(image);
    RegisterUI3DDisplayLayerSyncClasses(image);
    RegisterUI3DDisplayClasses(image);
    RegisterUIParticleClasses(image);
    RegisterMinimapViewClasses(image);
    RegisterWebImageLoaderClasses(image);
}
} // namespace VelmoraGame
