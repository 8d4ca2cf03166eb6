#include "tests/engine/ui/core/UICoreTestSupport.h"

#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/bindings/MeshBindings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/canvas/CanvasGroup.h"
#include "engine/ui/canvas/CanvasRenderer.h"
#include "engine/ui/canvas/CanvasScriptingCache.h"
#include "engine/ui/canvas/UIModule.h"
#include "engine/ui/canvas/bindings/CanvasClasses.h"
#include "engine/ui/core/VertexHelper.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

#include <optional>
#include <unordered_set>

namespace uicoretest
{
std::vector<std::string>& Trace()
{
    static std::vector<std::string> trace;
    return trace;
}

std::string TraceText()
{
    std::string out;
    for (const std::string& s : Trace())
        out += (out.empty() ? "" : " ") + s;
    return out;
}

void RecordingTarget::Rebuild(UICore::RebuildPhase phase)
{
    Trace().push_back(name + ":" + std::to_string(int(phase)));
    if (onPhase != nullptr)
        onPhase(this, phase);
    if (int32_t(phase) == throwInPhase)
        managed::RaiseException("System", "InvalidOperationException", "rebuild failed");
}

void RecordingTarget::OnLayoutDone()
{
    Trace().push_back(name + ":LD");
    if (throwInLayoutDone)
        managed::RaiseException("System", "InvalidOperationException", "layout hook failed");
}

void RecordingTarget::OnGraphicsDone()
{
    Trace().push_back(name + ":GD");
    if (throwInGraphicsDone)
        managed::RaiseException("System", "InvalidOperationException", "graphic hook failed");
}

managed::Ref<RecordingTarget> MakeTarget(const char* name)
{
    managed::Ref<RecordingTarget> t = managed::New<RecordingTarget>();
    t->name = name;
    return t;
}

void QuadAdder::ModifyMesh(UICore::VertexHelper* helper)
{
    Trace().push_back("modify:helper");
    QuarnEngine::UIVertex corners[4];
    for (int i = 0; i < 4; ++i)
    {
        corners[i] = QuarnEngine::UIVertex::Default();
        corners[i].position = QuarnEngine::Vector3(float(i), 0, 0);
    }
    helper->AddQuad(corners, 4);
}

managed::Class* PlainGraphicClass()
{
    return PlainGraphic::StaticClass();
}

namespace support_detail
{
void RegisterTestClasses()
{
    managed::Image& image = *managed::GetOrCreateImage("UICoreTests.dll");
    managed::ClassBuilder<RecordingTarget>(image, "UITests", "RecordingTarget");
    managed::ClassBuilder<PlainGraphic>(image, "UITests", "PlainGraphic").Parent(UICore::Graphic::StaticClass());
    managed::ClassBuilder<LayoutProbe>(image, "UITests", "LayoutProbe").Parent(UICore::UIComponentBase::StaticClass());
    managed::ClassBuilder<SelfFitter>(image, "UITests", "SelfFitter").Parent(UICore::UIComponentBase::StaticClass());
    managed::ClassBuilder<RefusingFilter>(image, "UITests", "RefusingFilter")
        .Parent(UICore::UIComponentBase::StaticClass());
    managed::ClassBuilder<QuadAdder>(image, "UITests", "QuadAdder").Parent(UICore::UIComponentBase::StaticClass());
    for (managed::Class* klass : {PlainGraphic::StaticClass(), LayoutProbe::StaticClass(), SelfFitter::StaticClass(),
                                  RefusingFilter::StaticClass(), QuadAdder::StaticClass()})
        CreateManagedScriptForClass(klass);
}
} // namespace support_detail

void (*registerExtraNativeClasses)() = nullptr;

void EnsureUICoreStarted()
{
    static bool started = [] {
        UI::RegisterUIClasses();
        RegisterMeshClass();
        if (registerExtraNativeClasses != nullptr)
            registerExtraNativeClasses();
        behaviourtest::EnsureStarted();
        QuarnEngine::RegisterCanvasScriptingClasses();
        SetScriptingClassForRuntimeType(TypeOf<UI::CanvasRenderer>()->GetRuntimeTypeIndex(),
                                        QuarnEngine::CanvasRenderer::StaticClass());
        SetScriptingClassForRuntimeType(TypeOf<UI::CanvasGroup>()->GetRuntimeTypeIndex(),
                                        QuarnEngine::CanvasGroup::StaticClass());
        SetScriptingClassForRuntimeType(TypeOf<UI::Canvas>()->GetRuntimeTypeIndex(),
                                        QuarnEngine::Canvas::StaticClass());
        SetScriptingClassForRuntimeType(TypeOf<Mesh>()->GetRuntimeTypeIndex(), QuarnEngine::Mesh::StaticClass());
        SetScriptingClassForRuntimeType(TypeOf<UI::RectTransform>()->GetRuntimeTypeIndex(),
                                        QuarnEngine::RectTransform::StaticClass());
        UI::BuildUIScriptingClasses();
        RegisterObjectBindings();
        RegisterTransformBindings();
        RegisterRuntimeBindings();
        RegisterMeshScriptingCalls();
        UICore::RegisterUICoreScripting();
        managed::OpenAssembly("QuarnEngine.dll");
        managed::OpenAssembly(UICore::kUIAssemblyName);
        support_detail::RegisterTestClasses();
        return true;
    }();
    (void)started;
}

UIWorld::UIWorld()
{
    EnsureUICoreStarted();
    Trace().clear();
}

UIWorld::~UIWorld()
{
    // A test may destroy objects of its own: only the ones still alive are read, since a
    // destroyed object's memory is gone. Destroying a parent destroys its children: each object
    // is looked up by its id first, so a child made before its parent is not destroyed twice.
    ObjectArray alive;
    FindObjectsOfType(TypeOf<GameObject>(), alive, false);
    const std::unordered_set<Object*> live(alive.begin(), alive.end());
    std::vector<std::optional<int32_t>> ids;
    for (GameObject* go : objects)
        ids.push_back(live.count(go) != 0 ? std::optional<int32_t>(go->GetInstanceID()) : std::nullopt);
    for (size_t i = objects.size(); i-- > 0;)
        if (ids[i].has_value() && FindObjectInInstanceIDMap(*ids[i]) == objects[i])
            DestroyObjectImmediate(objects[i], true);
    objects.clear();
    // Nothing queued outlives a test.
    UICore::CanvasRebuildRegistry::GetInstance()->RunUpdate();
    behaviourtest::Logged().clear();
}

GameObject* UIWorld::MakeUIObject(const char* name, GameObject* parent, bool withRenderer)
{
    GameObject* go = withRenderer ? CreateGameObjectWithComponents(name, "RectTransform", "CanvasRenderer", nullptr)
                                  : CreateGameObjectWithComponents(name, "RectTransform", nullptr);
    // Built inactive (a root) or below an inactive root: the test adds its components, then
    // activates the root.
    if (parent != nullptr)
        go->GetTransform().SetParent(&parent->GetTransform(), WorldPositionStays);
    else
        go->Deactivate();
    objects.push_back(go);
    return go;
}

UI::Canvas* UIWorld::AddCanvas(GameObject* go)
{
    UI::Canvas* canvas = static_cast<UI::Canvas*>(Object::Produce(&TypeStorage::Canvas, 0, kMemBaseObject, kCreateObjectDefault));
    canvas->Reset();
    go->AddComponentInternal(canvas);
    return canvas;
}

UI::CanvasGroup* UIWorld::AddCanvasGroup(GameObject* go)
{
    UI::CanvasGroup* group =
        static_cast<UI::CanvasGroup*>(Object::Produce(&TypeStorage::CanvasGroup, 0, kMemBaseObject, kCreateObjectDefault));
    group->Reset();
    go->AddComponentInternal(group);
    return group;
}

managed::Object* UIWorld::AddBehaviour(GameObject* go, managed::Class* klass)
{
    ManagedBehaviour* b = world.AddScript(*go, klass);
    return Wrap(b);
}

managed::Object* UIWorld::Wrap(void* nativeObject)
{
    return static_cast<managed::Object*>(GetScriptingWrapperForObject(static_cast<Object*>(nativeObject)));
}

QuarnEngine::RectTransform* UIWorld::RectOf(GameObject* go)
{
    return dynamic_cast<QuarnEngine::RectTransform*>(Wrap(&go->GetTransform()));
}

UI::CanvasRenderer* UIWorld::RendererOf(GameObject* go)
{
    return go->QueryComponent<UI::CanvasRenderer>();
}
} // namespace uicoretest
