#pragma once
// The network's script tests: the object model, the managed runtime with the engine assembly
// (the network classes included) and a test assembly of scripts, the real script behaviour, and
// a network manager in its slot.
#include <initializer_list>
#include <string>
#include <vector>
#include "engine/network/NetworkManager.h"
#include "engine/network/NetworkScripting.h"
#include "engine/network/StatePacker.h"
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "platform/managed/Enumerator.h"
#include "platform/managed/Runtime.h"

namespace netscripttest
{
// Every script call appends a line here.
std::vector<std::string>& Calls();
struct LoggedEntry
{
    std::string message;
    int32_t instanceID;
};
std::vector<LoggedEntry>& Logged();
int CountLogs(const std::string& prefix);

// The RPC of a base class.
class Shooter : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(Shooter)
public:
    void Hit(int32_t damage) { Calls().push_back("Hit:" + std::to_string(damage)); }
};

// A script with RPCs of every argument kind, instantiation and state.
class Receiver : public Shooter
{
    MANAGED_OBJECT(Receiver)
public:
    void Take(int32_t i, float f, managed::String* text, QuarnEngine::Vector3 v, QuarnEngine::Quaternion q, bool b,
              QuarnEngine::NetworkPlayer player, NetworkViewID id, NetworkMessageInfo info);
    void TakeArrays(managed::Array* ints, managed::Array* points, managed::Array* ids, NetworkMessageInfo info);
    void Flags(managed::Array* bits, managed::Array* bytes);
    void NotMarked() { Calls().push_back("NotMarked"); }
    managed::Ref<managed::IEnumerator> Spin();
    void Fail(int32_t) { managed::RaiseException("System", "InvalidOperationException", "first script fails"); }
    void OnNetworkInstantiate(NetworkMessageInfo info);
    void OnSerializeNetworkView(QuarnEngine::BitStream* stream, NetworkMessageInfo info);

    // The state OnSerializeNetworkView carries.
    float speed = 0;
    QuarnEngine::Vector3 position{0, 0, 0};
    QuarnEngine::Quaternion rotation{0, 0, 0, 1};
    bool armed = false;
    static inline bool throwInSerialize = false;
    static inline managed::Ref<QuarnEngine::BitStream> kept;
    // The bytes of the last Flags call's bool array, as stored.
    static inline std::vector<uint8_t> flagBytes;
};

// A second script with the RPC that the first one fails.
class Backup : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(Backup)
public:
    void Fail(int32_t value) { Calls().push_back("Backup.Fail:" + std::to_string(value)); }
};

// State of whole values, without delta: ints, players and view ids.
class Counter : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(Counter)
public:
    void OnSerializeNetworkView(QuarnEngine::BitStream* stream);
    int32_t count = 0;
    QuarnEngine::NetworkPlayer owner;
    NetworkViewID target;
};

// Call arguments as a peer writes them.
void WriteInt(netkit::BitStream& s, int32_t v);
void WriteFloats(netkit::BitStream& s, RPCArgumentKind kind, std::initializer_list<float> values);
void WriteText(netkit::BitStream& s, const char* text);
// The arguments of Receiver.Take, in order (the message info reads nothing).
void WriteTakeArguments(netkit::BitStream& s);

void EnsureStarted();
NetworkManager& ResetManager();
// A game object with a transform (and the listed components), active.
GameObject* MakeObject(const char* name, bool withView);
ManagedBehaviour* AddScript(GameObject& go, managed::Class* klass);
// Destroyed by DestroyAll.
void Track(GameObject& go);
void DestroyAll();
} // namespace netscripttest
