#include "tests/engine/ui/controls/ControlsTestSupport.h"

#include <cstdio>
#include "engine/object/GameObject.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/api/EventCalls.h"
#include "engine/ui/canvas/CanvasRenderer.h"
#include "engine/ui/canvas/bindings/CanvasClasses.h"
#include "engine/ui/controls/ScrollRect.h"
#include "engine/ui/controls/Scrollbar.h"
#include "engine/ui/controls/Slider.h"
#include "engine/ui/controls/UIControlsRegistration.h"
#include "engine/ui/core/Graphic.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"

namespace controlstest
{
std::vector<std::string>& Heard()
{
    static std::vector<std::string> heard;
    return heard;
}

std::string HeardText()
{
    std::string out;
    for (const std::string& s : Heard())
        out += (out.empty() ? "" : " ") + s;
    return out;
}

namespace support_detail
{
void OnClick()
{
    Heard().push_back("click");
}
void OnFloat(float v)
{
    char text[32];
    std::snprintf(text, sizeof(text), "value:%g", double(v));
    Heard().push_back(text);
}
void OnPosition(QuarnEngine::Vector2 v)
{
    char text[64];
    std::snprintf(text, sizeof(text), "pos:%g,%g", double(v.x), double(v.y));
    Heard().push_back(text);
}
// Bool listeners are instance methods of a small named holder.
class BoolHolder : public managed::Object
{
    MANAGED_OBJECT(BoolHolder)
public:
    std::string name;
    void OnBool(bool v) { Heard().push_back("toggle:" + name + ":" + (v ? "1" : "0")); }
};

managed::Class* Holder()
{
    static managed::Class* holder = [] {
        managed::Image* image = managed::GetOrCreateImage("UIControlsTests.dll");
        managed::Class* klass = managed::CreateClass(image, "UIControlsTests", "Listeners");
        klass->parent = managed::Corlib().object;
        managed::AddMethod(klass, "OnClick", &OnClick);
        managed::AddMethod(klass, "OnFloat", &OnFloat);
        managed::AddMethod(klass, "OnPosition", &OnPosition);
        managed::ClassBuilder<BoolHolder>(*image, "UIControlsTests", "BoolHolder").Method("OnBool", &BoolHolder::OnBool);
        return klass;
    }();
    return holder;
}
} // namespace support_detail

managed::Ref<managed::Delegate> ClickListener()
{
    return managed::Delegate::Create(nullptr, managed::FindMethod(support_detail::Holder(), "OnClick", 0),
                                     QuarnEngine::EventActionClass());
}

managed::Ref<managed::Delegate> FloatListener()
{
    return managed::Delegate::Create(nullptr, managed::FindMethod(support_detail::Holder(), "OnFloat", 1));
}

managed::Ref<managed::Delegate> PositionListener()
{
    return managed::Delegate::Create(nullptr, managed::FindMethod(support_detail::Holder(), "OnPosition", 1));
}

managed::Ref<managed::Delegate> BoolListener(const char* name)
{
    support_detail::Holder();
    managed::Ref<support_detail::BoolHolder> holder = managed::New<support_detail::BoolHolder>();
    holder->name = name;
    return managed::Delegate::Create(managed::Ref<managed::Object>(holder.Get()),
                                     managed::FindMethod(support_detail::BoolHolder::StaticClass(), "OnBool", 1));
}

void EnsureControlsStarted()
{
    static bool started = [] {
        eventstest::EnsureEventsStarted();
        UIControls::RegisterUIControlsScripting();
        for (managed::Class* klass : {UIControls::Selectable::StaticClass(), UIControls::Button::StaticClass(),
                                      UIControls::Toggle::StaticClass(), UIControls::ToggleGroup::StaticClass(),
                                      UIControls::Slider::StaticClass(), UIControls::Scrollbar::StaticClass(),
                                      UIControls::ScrollRect::StaticClass()})
            CreateManagedScriptForClass(klass);
        return true;
    }();
    (void)started;
}

ControlsWorld::ControlsWorld()
{
    EnsureControlsStarted();
    Heard().clear();
}

ControlsWorld::~ControlsWorld()
{
    Heard().clear();
}

managed::Ref<UICore::Graphic> ControlsWorld::GraphicOf(GameObject* go)
{
    return managed::Ref<UICore::Graphic>(
        dynamic_cast<UICore::Graphic*>(uicoretest::UIWorld::Wrap(go->QueryComponentByType(TypeOf<ManagedBehaviour>()))));
}

QuarnEngine::Color ControlsWorld::RendererColor(GameObject* go)
{
    QuarnEngine::CanvasRenderer* renderer =
        dynamic_cast<QuarnEngine::CanvasRenderer*>(uicoretest::UIWorld::Wrap(uicoretest::UIWorld::RendererOf(go)));
    return UICore::Graphic::GetRendererColor(renderer);
}

managed::Ref<UIEvents::PointerEventInfo> ControlsWorld::Pointer(GameObject* pressTarget, UIEvents::PointerButton button)
{
    managed::Ref<UIEvents::PointerEventInfo> p = managed::New<UIEvents::PointerEventInfo>(system);
    p->button = button;
    if (pressTarget != nullptr)
        p->pressTarget = Managed(pressTarget);
    return p;
}
} // namespace controlstest
