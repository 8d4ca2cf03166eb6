#include "game/ExtractionView.h"

#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/EngineRecords.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/NativeEntryPoints.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/ui/canvas/bindings/CanvasClasses.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "engine/ui/text/UIText.h"
#include "framework/ui/components/RawImageUrlLoader.h"
#include "framework/utility/StreamingAssets.h"
#include "platform/managed/Format.h"
#include "platform/managed/Reflection.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
namespace extractionview_detail
{
using UICore::UIObjectCalls;

managed::Ref<managed::String> Str(const std::string& s) { return managed::String::NewUTF8(s.c_str(), s.size()); }

void LogError(const std::string& text) { QuarnEngine::Debug::LogError(Str(text).Get()); }

managed::Ref<QuarnEngine::GameObject> FindObject(const char* name)
{
    static managed::InternalCall<managed::Object* (*)(managed::String*)> call("QuarnEngine.GameObject::Find");
    return managed::Ref<QuarnEngine::GameObject>(dynamic_cast<QuarnEngine::GameObject*>(call(Str(name).Get())));
}

// A UI object under the parent (local placement kept), stretched over it.
managed::Ref<QuarnEngine::GameObject> StretchedChild(const char* name, QuarnEngine::Transform* parent)
{
    managed::Ref<QuarnEngine::GameObject> go = UIObjectCalls::CreateGameObject(name);
    UIObjectCalls::AddComponent(go.Get(), QuarnEngine::RectTransform::StaticClass());
    auto* rect = dynamic_cast<QuarnEngine::RectTransform*>(UIObjectCalls::TransformOf(go.Get()).Get());
    if (rect == nullptr)
        managed::ThrowNullReference();
    UIObjectCalls::SetParent(rect, parent, false);
    rect->set_anchorMin(QuarnEngine::Vector2(0, 0));
    rect->set_anchorMax(QuarnEngine::Vector2(1, 1));
    rect->SetOffsetMin(QuarnEngine::Vector2(0, 0));
    rect->SetOffsetMax(QuarnEngine::Vector2(0, 0));
    return go;
}

managed::Ref<QuarnEngine::Font> LoadFont(const std::string& bundlePath)
{
    managed::Ref<QuarnEngine::Object> loaded = QuarnEngine::AssetBundle::LoadFromFile(Str(bundlePath).Get());
    auto* bundle = dynamic_cast<QuarnEngine::AssetBundle*>(loaded.Get());
    if (bundle == nullptr || !UIObjectCalls::IsAlive(bundle))
        managed::ThrowNullReference();
    managed::Ref<managed::TypeObject> type = managed::TypeObject::Of(QuarnEngine::Font::StaticClass());
    managed::Ref<QuarnEngine::Object> asset = bundle->LoadAsset(Str(gamenames::kExtractionFontAsset).Get(), type.Get());
    // The font stays loaded with its bundle's objects; the bundle file itself is let go.
    bundle->Unload(false);
    auto* font = dynamic_cast<QuarnEngine::Font*>(asset.Get());
    if (font == nullptr)
        managed::ThrowNullReference();
    return managed::Ref<QuarnEngine::Font>(font);
}

ExtractionView& View()
{
    static ExtractionView* view = new ExtractionView(); // lives for the process
    return *view;
}
} // namespace extractionview_detail

const char ExtractionView::kBackgroundError[] = "ExtractionView: the background could not be loaded from ";
const char ExtractionView::kFontError[] = "ExtractionView: the font could not be loaded from ";

std::string ExtractionView::ProgressText(int32_t percent) { return "Preparing resources " + std::to_string(percent) + "%"; }

void ExtractionView::Show()
{
    namespace d = extractionview_detail;
    if (m_Root && d::UIObjectCalls::IsAlive(m_Root.Get()))
        return;
    managed::Ref<QuarnEngine::GameObject> parent = d::FindObject(gamenames::kExtractionViewParent);
    if (!parent)
        return;
    managed::Ref<QuarnEngine::Transform> parentTransform = d::UIObjectCalls::TransformOf(parent.Get());
    m_Root = d::StretchedChild(gamenames::kExtractionViewRoot, parentTransform.Get());
    managed::Ref<QuarnEngine::Transform> rootTransform = d::UIObjectCalls::TransformOf(m_Root.Get());

    const std::string picture =
        VelmoraRuntime::StreamingAssets::ResolvePath(d::Str(gamenames::kExtractionBackgroundFile).Get());
    try
    {
        managed::Ref<QuarnEngine::GameObject> background = d::StretchedChild(gamenames::kExtractionViewBackground, rootTransform.Get());
        // Graphics draw through a canvas renderer on their object.
        d::UIObjectCalls::AddComponent(background.Get(), QuarnEngine::CanvasRenderer::StaticClass());
        d::UIObjectCalls::AddComponent(background.Get(), UICore::RawImage::StaticClass());
        managed::Ref<managed::Object> added =
            d::UIObjectCalls::AddComponent(background.Get(), VelmoraRuntime::RawImageUrlLoader::StaticClass());
        auto* loader = dynamic_cast<VelmoraRuntime::RawImageUrlLoader*>(added.Get());
        if (loader == nullptr)
            managed::ThrowNullReference();
        loader->SetUrlUtf8(picture.c_str());
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        d::LogError(kBackgroundError + picture);
    }

    managed::Ref<QuarnEngine::GameObject> label = d::UIObjectCalls::CreateGameObject(gamenames::kExtractionViewText);
    d::UIObjectCalls::AddComponent(label.Get(), QuarnEngine::RectTransform::StaticClass());
    auto* rect = dynamic_cast<QuarnEngine::RectTransform*>(d::UIObjectCalls::TransformOf(label.Get()).Get());
    if (rect == nullptr)
        return;
    d::UIObjectCalls::SetParent(rect, rootTransform.Get(), false);
    rect->set_anchorMin(QuarnEngine::Vector2(0.5f, 0.05f));
    rect->set_anchorMax(QuarnEngine::Vector2(0.5f, 0.05f));
    rect->set_sizeDelta(QuarnEngine::Vector2(700, 100));
    d::UIObjectCalls::AddComponent(label.Get(), QuarnEngine::CanvasRenderer::StaticClass());
    m_Text = managed::Ref<UICore::Text>(
        dynamic_cast<UICore::Text*>(d::UIObjectCalls::AddComponent(label.Get(), UICore::Text::StaticClass()).Get()));
    if (!m_Text)
        return;
    m_Text->SetFontSize(24);
    m_Text->SetAlignment(4); // middle centre
    const std::string fontBundle = VelmoraRuntime::StreamingAssets::ResolvePath(d::Str(gamenames::kExtractionFontBundle).Get());
    try
    {
        m_Text->SetFont(d::LoadFont(fontBundle).Get());
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        d::LogError(kFontError + fontBundle);
    }
}

void ExtractionView::SetProgress(int32_t done, int32_t total)
{
    if (!m_Text || !UICore::UIObjectCalls::IsAlive(m_Text.Get()))
        return;
    m_Text->SetContentUtf8(ProgressText(ExtractionPercent(done, total)).c_str());
}

void ExtractionView::Close()
{
    if (m_Root && UICore::UIObjectCalls::IsAlive(m_Root.Get()))
        UICore::UIObjectCalls::Destroy(m_Root.Get());
    m_Root = nullptr;
    m_Text = nullptr;
}

void InstallExtractionView() { ResourceExtractor::SetViewHooks(&extractionview_detail::View()); }
} // namespace VelmoraGame
