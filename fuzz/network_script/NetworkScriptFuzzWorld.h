#pragma once
// The scene the network script fuzz target and its seed maker share, made once per program: the
// managed runtime with the network tests' scripts, a server manager with one player, and three
// scripted objects with views:
//   scene id 12: Receiver then Backup (RPCs of every argument kind, a failing one with a fallback)
//   scene id 20: Receiver observed by a reliable (delta) view (float, Vector3, Quaternion, bool)
//   scene id 21: Counter observed by an unreliable view (int, player, view id, whole values)
#include <cstdint>
#include <vector>
#include "engine/network/NetworkManager.h"
#include "engine/network/NetworkView.h"
#include "engine/object/GameObject.h"
#include "tests/engine/network/scripting/NetworkScriptTestSupport.h"

namespace networkscriptfuzz
{
// The methods a call may name (by index): RPCs, one without the attribute, one missing.
inline const char* const kMethods[8] = {"Take", "TakeArrays", "Flags", "Hit", "Spin", "Fail", "NotMarked", "Nowhere"};
constexpr uint32_t kCallView = 12;
constexpr uint32_t kDeltaStateView = 20;
constexpr uint32_t kWholeStateView = 21;

struct World
{
    NetworkManager* manager = nullptr;
    GameObject* call = nullptr;
    GameObject* deltaState = nullptr;
    GameObject* wholeState = nullptr;
    NetworkView* callView = nullptr;
    NetworkView* deltaView = nullptr;
    NetworkView* wholeView = nullptr;
    ManagedBehaviour* callScript = nullptr;
};

inline NetworkViewID SceneViewID(uint32_t id)
{
    NetworkViewID v;
    v.m_ID = id;
    v.m_Type = NetworkViewID::kSceneID;
    return v;
}

inline World& StartWorld()
{
    static World world = [] {
        using namespace netscripttest;
        World w;
        EnsureStarted();
        w.manager = &ResetManager();
        auto scripted = [](const char* name, uint32_t id, std::initializer_list<managed::Class*> scripts,
                           ManagedBehaviour** first) {
            GameObject* go = MakeObject(name, true);
            for (managed::Class* k : scripts)
            {
                ManagedBehaviour* b = AddScript(*go, k);
                if (*first == nullptr)
                    *first = b;
            }
            go->QueryComponent<NetworkView>()->SetViewID(SceneViewID(id));
            return go;
        };
        w.call = scripted("call", kCallView, {Receiver::StaticClass(), Backup::StaticClass()}, &w.callScript);
        ManagedBehaviour* delta = nullptr;
        ManagedBehaviour* whole = nullptr;
        w.deltaState = scripted("delta", kDeltaStateView, {Receiver::StaticClass()}, &delta);
        w.wholeState = scripted("whole", kWholeStateView, {Counter::StaticClass()}, &whole);
        w.callView = w.call->QueryComponent<NetworkView>();
        w.deltaView = w.deltaState->QueryComponent<NetworkView>();
        w.wholeView = w.wholeState->QueryComponent<NetworkView>();
        w.deltaView->m_Observed = delta->GetInstanceID();
        w.wholeView->m_Observed = whole->GetInstanceID();
        w.wholeView->m_StateSynchronization = 2;
        w.manager->SetPeerType(kServer);
        // The sender is a player, so that calls get past the group filter into delivery.
        PlayerRecord player;
        player.playerID = 1;
        player.address.binaryAddress = 0x0100007F;
        player.address.port = 1000;
        const_cast<dynamic_array<PlayerRecord>&>(w.manager->GetPlayers()).push_back(player);
        return w;
    }();
    return world;
}
} // namespace networkscriptfuzz
