// A pixel-perfect canvas's renderers pass a move on to their scripts as a dimensions change; a
// script told may destroy its own object, a sibling not yet told or the parent being moved.
#include <gtest/gtest.h>
#include <string>
#include "engine/object/GameObject.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/ui/canvas/Canvas.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"

namespace renderermessagetests
{
using behaviourtest::Calls;
using behaviourtest::HierarchyWatcher;

struct Action
{
    std::string actor;
    int32_t victim = 0;
    bool done = false;
};
Action g_Action;

void DestroyOnDimensions(HierarchyWatcher& self, ManagedBehaviour&, const char* name)
{
    if (g_Action.done || self.tag != g_Action.actor || std::string(name) != "Dims")
        return;
    g_Action.done = true;
    if (Object* o = FindObjectInInstanceIDMap(g_Action.victim))
        DestroyObjectImmediate(o);
}

// Objects: a pixel-perfect overlay canvas > p > {a, b}, each of p, a and b with a renderer and
// a watcher; p is moved. The model: each renderer's object is told once, in tree order, unless it
// is gone; a parent that lost a child is told its children changed; the next frame runs.
TEST(RendererMessages, AMoveGoesOnOnlyWithTheRenderersItsReceiversLeft)
{
    struct Row
    {
        const char* what;
        const char* actor;
        const char* victim;
        const char* calls;
    };
    const Row rows[] = {
        {"nothing done", "", "", "p:Dims a:Dims b:Dims"},
        {"a destroys itself", "a", "a", "p:Dims a:Dims p:Children b:Dims"},
        {"a destroys its sibling not yet told", "a", "b", "p:Dims a:Dims p:Children"},
        {"a destroys the parent being moved", "a", "p", "p:Dims a:Dims"},
        {"p destroys a child not yet told", "p", "a", "p:Dims p:Children b:Dims"},
        {"p destroys itself", "p", "p", "p:Dims"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        uicoretest::UIWorld ui;
        GameObject* root = ui.MakeUIObject("canvas");
        UI::Canvas* canvas = ui.AddCanvas(root);
        canvas->SetRenderMode(UI::kScreenSpaceOverlay);
        canvas->SetPixelPerfect(true);
        GameObject* p = ui.MakeUIObject("p", root, true);
        GameObject* a = ui.MakeUIObject("a", p, true);
        GameObject* b = ui.MakeUIObject("b", p, true);
        GameObject* watched[] = {p, a, b};
        for (GameObject* go : watched)
            static_cast<HierarchyWatcher*>(ui.AddBehaviour(go, behaviourtest::HierarchyWatcherClass()))->tag = go->GetName();
        root->Activate();
        ui.Frame();
        g_Action = Action();
        g_Action.actor = row.actor;
        for (GameObject* go : watched)
            if (row.victim == std::string(go->GetName()))
                g_Action.victim = go->GetInstanceID();
        Calls().clear();
        HierarchyWatcher::onMessage = &DestroyOnDimensions;
        p->GetTransform().SetLocalPosition(Vector3f(7, 3, 0));
        HierarchyWatcher::onMessage = nullptr;
        EXPECT_EQ(behaviourtest::Joined(), row.calls);
        EXPECT_EQ(g_Action.done, *row.actor != 0);
        ui.Frame();
    }
}
} // namespace renderermessagetests
