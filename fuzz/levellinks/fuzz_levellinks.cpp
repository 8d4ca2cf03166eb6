// A level is outside data: its game objects' component lists and its components' game-object
// links may disagree in any way. The input edits a chain level's links before it is written
// (byte 0: the node count, 2 to 12; byte 1: the file's layout, its remainder by 3, and by its
// third's parity how it is integrated; then three bytes an edit: what, node a, node b), then the
// level is read and integrated as a load from disk integrates it (the whole file at once, or read
// on the loading thread's way and integrated an object at a time as a load operation's queue
// does) and its game objects are destroyed. After the integration every game object must list only
// components naming it, once each (one Transform at most), every component naming a game object
// must be listed by it, and every Transform's children must name it their father and its father
// list it; the destruction must touch only live objects (the sanitizers
// watch). With LEVELLINKS_CHECK=0 in the environment the agreement is not checked: the objects go
// on to their destruction as the product's would, whatever the repairs left.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include "engine/core/log/Log.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "tests/engine/files/scenes/SceneTestSupport.h"

namespace fuzzlevellinks
{
const uint8_t* gEdits = nullptr;
size_t gEditBytes = 0;
// A level of up to 12 nodes: 32 edits reach every kind of disagreement between them.
constexpr size_t kMaxEdits = 32;
// A file name an input: a path the persistent manager has unloaded is not read again.
unsigned gInputs = 0;
bool gCheck = true;

bool Quiet(int, const char*, va_list)
{
    return false;
}

void Edit(scenetest::ChainLinks& l)
{
    const size_t n = l.gameObjects.size();
    for (size_t e = 0; e + 3 <= gEditBytes && e / 3 < kMaxEdits; e += 3)
    {
        const uint8_t what = gEdits[e] % 9;
        const size_t a = gEdits[e + 1] % n;
        const size_t b = gEdits[e + 2] % n;
        GameObject::Container& list = l.gameObjects[a]->GetComponentContainerInternal();
        switch (what)
        {
            case 0: scenetest::SwapTransformBodies(l, a, b); break;
            case 1: l.transforms[a]->SetGameObjectInternal(l.gameObjects[b]); break;
            case 2: l.probes[a]->SetGameObjectInternal(gEdits[e + 2] & 1 ? l.gameObjects[b] : nullptr); break;
            case 3: l.transforms[a]->SetGameObjectInternal(nullptr); break;
            case 4: list.push_back(MakeComponentPair(gEdits[e + 2] & 1 ? l.probes[b] : l.transforms[b])); break;
            case 5:
                if (!list.empty())
                    list.erase(list.begin() + gEdits[e + 2] % list.size());
                break;
            case 6: list.insert(list.begin() + gEdits[e + 2] % (list.size() + 1), ComponentPair{-1, nullptr}); break;
            // A game object listed as a component: written as a reference to it.
            case 7:
                list.push_back(ComponentPair{int32_t(l.gameObjects[b]->GetRuntimeTypeIndex()),
                                             reinterpret_cast<Component*>(l.gameObjects[b])});
                break;
            case 8:
                if (!list.empty())
                    list[gEdits[e + 2] % list.size()] = MakeComponentPair(l.probes[b]);
                break;
        }
    }
}

void CheckListsAndLinks(const dynamic_array<int32_t>& ids)
{
    for (int32_t id : ids)
    {
        Object* o = FindObjectInInstanceIDMap(id);
        if (o == nullptr)
            continue;
        if (o->Is<GameObject>())
        {
            GameObject* go = static_cast<GameObject*>(o);
            // One Transform a game object: a second one would put it twice in its own tree's walks.
            int transforms = 0;
            for (int i = 0; i < go->GetComponentCount(); ++i)
            {
                Component* c = go->GetComponentPtrAtIndex(i);
                if (c != nullptr && (!c->Is<Component>() || c->GetGameObjectPtr() != go || go->GetComponentIndex(c) != i))
                    abort();
                if (c != nullptr && c->IsDerivedFrom(TypeOf<Transform>()) && ++transforms > 1)
                    abort();
            }
        }
        else if (o->Is<Component>())
        {
            GameObject* go = static_cast<Component*>(o)->GetGameObjectPtr();
            if (go != nullptr && go->GetComponentIndex(static_cast<Component*>(o)) == -1)
                abort();
            // A tree's links agree both ways: a child listed by another than its father outlives
            // its entry there (its destruction leaves that list naming freed memory).
            if (o->Is<Transform>())
            {
                Transform* t = static_cast<Transform*>(o);
                for (Transform* child : t->GetChildren())
                    if (child->GetParent() != t)
                        abort();
                Transform* father = t->GetParent();
                if (father != nullptr && father->FindChild(t) == father->GetChildren().data() + father->GetChildren().size())
                    abort();
            }
        }
    }
}

void RemoveFolder()
{
    rmdir(scenetest::DataFolder().c_str());
}
} // namespace fuzzlevellinks

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzzlevellinks;
    static const bool started = [] {
        scenetest::StartSceneWorld();
        SetConsoleHook(Quiet);
        atexit(RemoveFolder);
        const char* check = getenv("LEVELLINKS_CHECK");
        gCheck = check == nullptr || std::string(check) != "0";
        return true;
    }();
    (void)started;
    if (size < 2)
        return 0;
    const int count = 2 + data[0] % 11;
    const scenetest::ChainLayout layout = scenetest::ChainLayout(data[1] % 3);
    const std::string file = "fuzzlinks" + std::to_string(gInputs++);
    const char* kFile = file.c_str();
    gEdits = data + 2;
    gEditBytes = size - 2;
    scenetest::WriteChainLevel(kFile, count, layout, Edit);
    PersistentManager& pm = GetPersistentManager();
    bool loaded = false;
    if ((data[1] / 3) % 2 == 1)
    {
        dynamic_array<int32_t> all(kMemTempAlloc);
        for (int local = 1; local <= 3 * count; ++local)
            all.push_back(pm.GetInstanceIDFromPathAndLocalID(kFile, local));
        pm.LoadObjects(all.data(), int(all.size()), false);
        dynamic_array<int32_t> waiting(kMemTempAlloc);
        pm.MoveLoadedObjectsToIntegrationQueue(waiting);
        for (int32_t id : waiting)
        {
            pm.LockIntegrationMutex();
            pm.IntegrateObjectAndUnlockIntegrationMutex(id);
        }
        loaded = true;
    }
    else
        loaded = pm.LoadFileAndIntegrate(kFile) == 0;
    if (loaded)
    {
        dynamic_array<int32_t> ids(kMemTempAlloc);
        pm.GetLoadedInstanceIDsAtPath(kFile, ids);
        if (gCheck)
            CheckListsAndLinks(ids);
        for (int32_t id : ids)
            if (Object* o = FindObjectInInstanceIDMap(id))
                if (o->Is<GameObject>())
                    DestroyObjectImmediate(o, true);
    }
    pm.UnloadStream(kFile);
    // The next input's objects are made under the file's ids again.
    pm.ForgetStreamInstanceIDs(kFile);
    unlink((scenetest::DataFolder() + "/" + kFile).c_str());
    scenetest::ClearLog();
    return 0;
}
