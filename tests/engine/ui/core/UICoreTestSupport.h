#pragma once
// The UI core tests' world: the scripting tests' world (object model, managed runtime, player
// loop on a clock the test advances) with the canvas module's classes and calls, meshes, the
// UI core's assembly and a few test classes.
#include <string>
#include <vector>
#include "engine/scripting/api/RectTransform.h"
#include "engine/ui/core/CanvasRebuildRegistry.h"
#include "engine/ui/core/Graphic.h"
#include "engine/ui/layout/LayoutRebuild.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

class GameObject;
namespace UI
{
class Canvas;
class CanvasRenderer;
class CanvasGroup;
} // namespace UI

namespace uicoretest
{
// Native classes a test program adds before the object model numbers its classes (set before
// the first world is made).
extern void (*registerExtraNativeClasses)();
void EnsureUICoreStarted();

// Every recorded call, "<name>:<what>".
std::vector<std::string>& Trace();
std::string TraceText();

// A rebuild target recording its calls; it can throw from a chosen step.
class RecordingTarget : public managed::Object, public UICore::ICanvasRebuildTarget
{
    MANAGED_OBJECT(RecordingTarget)
public:
    std::string name;
    managed::Ref<QuarnEngine::Transform> transform;
    int32_t throwInPhase = -1;
    bool throwInLayoutDone = false;
    bool throwInGraphicsDone = false;
    bool gone = false;
    // Called from Rebuild in the given phase (once).
    void (*onPhase)(RecordingTarget* self, UICore::RebuildPhase phase) = nullptr;

    void Rebuild(UICore::RebuildPhase phase) override;
    managed::Ref<QuarnEngine::Transform> GetTransform() override { return transform; }
    void OnLayoutDone() override;
    void OnGraphicsDone() override;
    bool IsGone() const override { return gone; }
    managed::Object* GetTargetObject() override { return this; }
};
managed::Ref<RecordingTarget> MakeTarget(const char* name);

// A plain graphic: the default quad.
class PlainGraphic : public UICore::Graphic
{
    MANAGED_OBJECT(PlainGraphic)
};

// A component with a size opinion and a driver for its children or itself.
class LayoutProbe : public UICore::UIComponentBase, public UICore::ILayoutSource, public UICore::ILayoutGroupDriver
{
    MANAGED_OBJECT(LayoutProbe)
public:
    std::string name = "probe";
    float values[6] = {-1, -1, -1, -1, -1, -1};
    int32_t priority = 1;
    void MeasureWidth() override { Trace().push_back(name + ":MW"); }
    void MeasureHeight() override { Trace().push_back(name + ":MH"); }
    float MinWidth() override { return values[0]; }
    float PreferredWidth() override { return values[1]; }
    float FlexibleWidth() override { return values[2]; }
    float MinHeight() override { return values[3]; }
    float PreferredHeight() override { return values[4]; }
    float FlexibleHeight() override { return values[5]; }
    int32_t Priority() override { return priority; }
    void DriveWidth() override { Trace().push_back(name + ":DW"); }
    void DriveHeight() override { Trace().push_back(name + ":DH"); }
};

class SelfFitter : public UICore::UIComponentBase, public UICore::ILayoutSelfDriver
{
    MANAGED_OBJECT(SelfFitter)
public:
    std::string name = "fitter";
    void DriveWidth() override { Trace().push_back(name + ":DW"); }
    void DriveHeight() override { Trace().push_back(name + ":DH"); }
};

// A filter that refuses every hit.
class RefusingFilter : public UICore::UIComponentBase, public UICore::IRaycastFilter
{
    MANAGED_OBJECT(RefusingFilter)
public:
    bool IsRaycastAccepted(const QuarnEngine::Vector2&, QuarnEngine::Camera*) override
    {
        Trace().push_back("filter");
        return false;
    }
};

// Adds a second quad to every mesh it modifies.
class QuadAdder : public UICore::UIComponentBase, public UICore::IMeshModifier
{
    MANAGED_OBJECT(QuadAdder)
public:
    void ModifyMesh(QuarnEngine::Mesh*) override { Trace().push_back("modify:mesh"); }
    void ModifyMesh(UICore::VertexHelper* helper) override;
};

managed::Class* PlainGraphicClass();

// Builders over the object model; objects are destroyed by the fixture's world.
class UIWorld
{
public:
    UIWorld();
    ~UIWorld();
    // An active game object with a rect transform (and a canvas renderer when asked).
    GameObject* MakeUIObject(const char* name, GameObject* parent = nullptr, bool withRenderer = false);
    UI::Canvas* AddCanvas(GameObject* go);
    UI::CanvasGroup* AddCanvasGroup(GameObject* go);
    // Adds a behaviour of the class and answers its managed instance.
    managed::Object* AddBehaviour(GameObject* go, managed::Class* klass);
    template <typename T>
    T* Add(GameObject* go)
    {
        return static_cast<T*>(AddBehaviour(go, T::StaticClass()));
    }
    static managed::Object* Wrap(void* nativeObject);
    static QuarnEngine::RectTransform* RectOf(GameObject* go);
    static UI::CanvasRenderer* RendererOf(GameObject* go);
    void Frame(double seconds = 0.05) { world.Frame(seconds); }

    // The UI classes are registered before the world starts the object model.
    bool started = (EnsureUICoreStarted(), true);
    behaviourtest::World world;
    std::vector<GameObject*> objects;
};
} // namespace uicoretest
