#include "game/world/GUIShowcase.h"

#include "engine/core/log/Log.h"
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "engine/object/Object.h"
#include "game/GameNames.h"
#include "platform/managed/ClassBuilder.h"

namespace VelmoraGame
{
namespace guishowcase_detail
{
managed::Ref<managed::String> Text(const char* utf8)
{
    return managed::String::NewUTF8(utf8);
}
} // namespace guishowcase_detail

void GUIShowcase::OnGUI()
{
    namespace d = guishowcase_detail;
    using QuarnEngine::GUI;
    using QuarnEngine::Rect;
    QuarnEngine::GUISkin* skin = GUI::GetSkin();
    if (skin == nullptr)
        return;
    GUI::Box(Rect(40, 100, 300, 230), d::Text("Immediate-mode GUI").Get());
    GUI::Label(Rect(56, 130, 270, 24), d::Text("A label in the skin's font").Get());
    if (GUI::Button(Rect(56, 164, 120, 32), d::Text("Press").Get()))
        LogStringMsg("SampleGUI: pressed %d", int(++presses));
    toggled = GUI::Toggle(Rect(196, 164, 130, 32), toggled, d::Text("Toggle").Get());
    if (QuarnEngine::GUIStyle* box = skin->get_box())
    {
        managed::Ref<QuarnEngine::Texture> picture = box->get_normal()->get_background();
        GUI::DrawTexture(Rect(56, 210, 96, 96), picture.Get(), 2);
    }
    QuarnEngine::Event* e = QuarnEngine::Event::get_current();
    if (!reported && e != nullptr && e->get_type() == 7)
    {
        reported = true;
        const ::Object* native = static_cast<const ::Object*>(skin->m_CachedPtr);
        LogStringMsg("SampleGUI: drawn with skin %s, %d styles", native != nullptr ? native->GetName() : "",
                     int(skin->GetStyles()->GetLength()));
    }
}

void RegisterGUIShowcaseClasses(managed::Image& image)
{
    if (GUIShowcase::StaticClass() != nullptr)
        return;
    managed::ClassBuilder<GUIShowcase>(image, gamenames::kGameNamespace, "GUIShowcase")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Method("OnGUI", &GUIShowcase::OnGUI);
}
} // namespace VelmoraGame
