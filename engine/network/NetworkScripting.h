#pragma once
// The scripts' side of the legacy networking: the managed network values, the `RPC` attribute
// and the managed bit stream of the engine assembly, and the answers to the hooks through which
// a view serializes its observed script, an arriving call reaches a script method and a network
// instantiated object hears `OnNetworkInstantiate`.
#include <cstdint>
#include "engine/network/NetworkRPCDelivery.h"
#include "engine/network/NetworkTypes.h"
#include "platform/managed/Class.h"

class StatePacker;
namespace netkit
{
class BitStream;
}

namespace QuarnEngine
{
struct Vector3;
struct Quaternion;

// A player id: 0 the server, -1 none.
struct NetworkPlayer
{
    int32_t index = -1;
};

// The script's handle on the state packer of one OnSerializeNetworkView call: the same calls
// write the values when the view sends and read them back into the variables when it receives.
// After the call it refers to nothing, and every use raises.
class BitStream : public managed::Object
{
    MANAGED_OBJECT(BitStream)
public:
    StatePacker* m_Ptr = nullptr;

    bool get_isReading();
    bool get_isWriting();
    void Serialize(bool& value);
    void Serialize(int32_t& value);
    // Differences from the last state within maxDelta send nothing (one bit).
    void Serialize(float& value, float maxDelta = 0.00001f);
    void Serialize(Vector3& value, float maxDelta = 0.00001f);
    void Serialize(Quaternion& value, float maxDelta = 0.00001f);
    void Serialize(NetworkPlayer& value);
    void Serialize(::NetworkViewID& value);

private:
    StatePacker& Packer();
};

// The attribute that marks a script method callable from other peers.
class RPC : public managed::Object
{
    MANAGED_OBJECT(RPC)
};
} // namespace QuarnEngine

// The engine assembly's network classes: `NetworkPlayer`, `NetworkViewID`,
// `NetworkMessageInfo`, `RPC` and `BitStream` (each only when the image does not hold it yet).
void RegisterNetworkScriptingClasses(managed::Image& image);
// Adds that registration to the engine assembly once and fills the view, delivery and
// instantiation hooks with the script answers below.
void InstallNetworkScripting();
void RemoveNetworkScripting();

class Transform;
// The script answers (also called by tests and fuzz targets).
int FindRPCMethod(Component& behaviour, const char* name, NetworkView& view, void** method);
bool InvokeRPCMethod(Component& behaviour, void* method, netkit::BitStream& stream, int32_t sender,
                     const NetworkViewID& viewID, uint64_t timestamp, NetworkView& view);
void CallOnNetworkInstantiate(Transform& root, const NetworkMessageInfo& info);
