#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "engine/object/GameObject.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/scripting/behaviour/ScriptingObjectServices.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace coroutinewalktests
{
using behaviourtest::Calls;
using behaviourtest::Walker;

enum class Act
{
    None,
    StopAllSelf,      // StopAllCoroutines on itself (the running coroutine stops itself)
    StopByNameSelf,   // StopCoroutine("Run") on itself
    StartAgain,       // StartCoroutine("Run") on itself from inside the running one
    DestroySelfNow,   // DestroyImmediate(this)
    DestroyLastNow,   // DestroyImmediate of the last script, whose step or call is due later in the same update
    StopAllLast,      // StopAllCoroutines on the last script
    DeactivateOwner,  // SetActive(false) on its game object
    DisableSelf,      // enabled = false
    CancelSelf,       // CancelInvoke() on itself
    CancelLast,       // CancelInvoke() on the last script
    DestroyOwnerLater // Destroy(gameObject)
};

struct Scene
{
    std::vector<int32_t> scripts;
    GameObject* root = nullptr;
    std::string actor;
    std::string hook;
    Act act = Act::None;
    bool done = false;
};
Scene g_Scene;

ManagedBehaviour* Script(size_t index)
{
    return static_cast<ManagedBehaviour*>(FindObjectInInstanceIDMap(g_Scene.scripts[index]));
}

void OnCall(Walker& self, ManagedBehaviour& native, const char* name)
{
    if (g_Scene.done || self.tag != g_Scene.actor || g_Scene.hook != name)
        return;
    g_Scene.done = true;
    ManagedBehaviour* last = Script(g_Scene.scripts.size() - 1);
    switch (g_Scene.act)
    {
    case Act::None:
        break;
    case Act::StopAllSelf:
        native.StopAllCoroutines();
        break;
    case Act::StopByNameSelf:
        native.StopCoroutineByName("Run");
        break;
    case Act::StartAgain:
        self.tag = self.tag + "2";
        native.StartCoroutineByName("Run", nullptr);
        break;
    case Act::DestroySelfNow:
        DestroyObjectImmediate(&native);
        break;
    case Act::DestroyLastNow:
        if (last != nullptr)
            DestroyObjectImmediate(last);
        break;
    case Act::StopAllLast:
        if (last != nullptr)
            last->StopAllCoroutines();
        break;
    case Act::DeactivateOwner:
        native.GetGameObjectPtr()->Deactivate();
        break;
    case Act::DisableSelf:
        native.SetEnabled(false);
        break;
    case Act::CancelSelf:
        CancelInvokeAll(native);
        break;
    case Act::CancelLast:
        if (last != nullptr)
            CancelInvokeAll(*last);
        break;
    case Act::DestroyOwnerLater:
        DestroyObjectFromScripting(native.GetGameObjectPtr()->GetInstanceID(), 0.0f);
        break;
    }
}

TEST(CoroutineWalk, StepsAndInvokesFromInsideTheirOwnCalls)
{
    struct Row
    {
        const char* what;
        bool invoke; // each script InvokeRepeating("Ping", 0.05, 0.1) instead of StartCoroutine("Run")
        const char* actor;
        const char* hook;
        Act act;
        const char* frames;
    };
    const Row rows[] = {
        {"coroutines", false, "", "", Act::None,
         "a:co1 b:co1 c:co1 | a:co2 b:co2 c:co2 | a:co3 b:co3 c:co3 | a:coEnd b:coEnd c:coEnd | -"},
        {"invokes", true, "", "", Act::None,
         "- | a:Ping b:Ping c:Ping | a:Ping b:Ping c:Ping | a:Ping b:Ping c:Ping | a:Ping b:Ping c:Ping"},
        {"step stops all of itself", false, "a", "co2", Act::StopAllSelf,
         "a:co1 b:co1 c:co1 | a:co2 b:co2 c:co2 | b:co3 c:co3 | b:coEnd c:coEnd | -"},
        {"step stops itself by name", false, "b", "co2", Act::StopByNameSelf,
         "a:co1 b:co1 c:co1 | a:co2 b:co2 c:co2 | a:co3 c:co3 | a:coEnd c:coEnd | -"},
        {"step starts another", false, "a", "co2", Act::StartAgain,
         "a:co1 b:co1 c:co1 | a:co2 a2:co1 b:co2 c:co2 | a2:co2 a2:co3 b:co3 c:co3 | a2:co3 a2:coEnd b:coEnd c:coEnd | a2:coEnd"},
        {"first step starts another", false, "a", "co1", Act::StartAgain,
         "a:co1 a2:co1 b:co1 c:co1 | a2:co2 a2:co2 b:co2 c:co2 | a2:co3 a2:co3 b:co3 c:co3 | a2:coEnd a2:coEnd b:coEnd c:coEnd | -"},
        {"step destroys itself", false, "a", "co2", Act::DestroySelfNow,
         "a:co1 b:co1 c:co1 | a:co2 a:OnDisable a:OnDestroy b:co2 c:co2 | b:co3 c:co3 | b:coEnd c:coEnd | -"},
        {"step destroys the last", false, "a", "co2", Act::DestroyLastNow,
         "a:co1 b:co1 c:co1 | a:co2 c:OnDisable c:OnDestroy b:co2 | a:co3 b:co3 | a:coEnd b:coEnd | -"},
        {"step stops the last", false, "a", "co2", Act::StopAllLast,
         "a:co1 b:co1 c:co1 | a:co2 b:co2 | a:co3 b:co3 | a:coEnd b:coEnd | -"},
        {"step deactivates its object", false, "a", "co2", Act::DeactivateOwner,
         "a:co1 b:co1 c:co1 | a:co2 a:OnDisable b:OnDisable c:OnDisable | - | - | -"},
        {"step disables itself", false, "a", "co2", Act::DisableSelf,
         "a:co1 b:co1 c:co1 | a:co2 a:OnDisable b:co2 c:co2 | a:co3 b:co3 c:co3 | a:coEnd b:coEnd c:coEnd | -"},
        {"step destroys its object later", false, "a", "co2", Act::DestroyOwnerLater,
         "a:co1 b:co1 c:co1 | a:co2 a:OnDisable b:OnDisable c:OnDisable b:co2 c:co2 a:OnDestroy b:OnDestroy c:OnDestroy | - | - | -"},
        {"first step destroys itself", false, "b", "co1", Act::DestroySelfNow,
         "a:co1 b:co1 b:OnDisable b:OnDestroy c:co1 | a:co2 c:co2 | a:co3 c:co3 | a:coEnd c:coEnd | -"},
        {"invoke cancels itself", true, "a", "Ping", Act::CancelSelf,
         "- | a:Ping b:Ping c:Ping | b:Ping c:Ping | b:Ping c:Ping | b:Ping c:Ping"},
        {"invoke cancels the last", true, "a", "Ping", Act::CancelLast,
         "- | a:Ping b:Ping | a:Ping b:Ping | a:Ping b:Ping | a:Ping b:Ping"},
        {"invoke destroys itself", true, "b", "Ping", Act::DestroySelfNow,
         "- | a:Ping b:Ping b:OnDisable b:OnDestroy c:Ping | a:Ping c:Ping | a:Ping c:Ping | a:Ping c:Ping"},
        {"invoke destroys the last", true, "a", "Ping", Act::DestroyLastNow,
         "- | a:Ping c:OnDisable c:OnDestroy b:Ping | a:Ping b:Ping | a:Ping b:Ping | a:Ping b:Ping"},
        {"invoke deactivates its object", true, "a", "Ping", Act::DeactivateOwner,
         "- | a:Ping a:OnDisable b:OnDisable c:OnDisable b:Ping c:Ping | a:Ping b:Ping c:Ping | a:Ping b:Ping c:Ping | a:Ping b:Ping c:Ping"},
        {"invoke disables itself", true, "a", "Ping", Act::DisableSelf,
         "- | a:Ping a:OnDisable b:Ping c:Ping | a:Ping b:Ping c:Ping | a:Ping b:Ping c:Ping | a:Ping b:Ping c:Ping"},
        {"invoke destroys its object later", true, "a", "Ping", Act::DestroyOwnerLater,
         "- | a:Ping a:OnDisable b:OnDisable c:OnDisable b:Ping c:Ping a:OnDestroy b:OnDestroy c:OnDestroy | - | - | -"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        behaviourtest::World world;
        g_Scene = Scene();
        g_Scene.root = world.MakeGameObject("root", true);
        for (const char* tag : {"a", "b", "c"})
        {
            ManagedBehaviour* b = world.AddScript(*g_Scene.root, behaviourtest::WalkerClass());
            static_cast<Walker*>(static_cast<managed::Object*>(b->GetInstance()))->tag = tag;
            g_Scene.scripts.push_back(b->GetInstanceID());
        }
        g_Scene.root->Activate();
        world.Frame(0.1);
        g_Scene.actor = row.actor;
        g_Scene.hook = row.hook;
        g_Scene.act = row.act;
        Calls().clear();
        Walker::onCall = &OnCall;
        for (size_t i = 0; i < g_Scene.scripts.size(); ++i)
        {
            if (row.invoke)
                InvokeDelayed(*Script(i), "Ping", 0.05f, 0.1f);
            else if (ManagedBehaviour* s = Script(i))
                s->StartCoroutineByName("Run", nullptr);
        }
        // The calls made by the starts, then each frame's (Update left out), "-" for none.
        std::string frames = Calls().empty() ? "-" : behaviourtest::Joined();
        for (int f = 0; f < 4; ++f)
        {
            Calls().clear();
            world.Frame(0.1);
            std::string frame;
            for (const std::string& c : Calls())
                if (c.find(":Update") == std::string::npos)
                    frame += (frame.empty() ? "" : " ") + c;
            frames += " | " + (frame.empty() ? std::string("-") : frame);
        }
        Walker::onCall = nullptr;
        EXPECT_EQ(frames, row.frames);
    }
}
} // namespace coroutinewalktests
