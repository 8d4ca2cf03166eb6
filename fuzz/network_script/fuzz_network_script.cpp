// Input: one selector byte, then the bits of a message from a peer.
//   bits 0..1 of the selector: what the bits are
//     0  the arguments of a script method, invoked on the scripted object (InvokeRPCOnGameObject)
//     1  a whole call received by the server from a player (ReceiveRPC: view id, mode, target,
//        arguments); the scene's views are 12, 20 and 21
//     2  a state for the Receiver's delta view, read by OnSerializeNetworkView
//     3  a state for the Counter's whole-value view, read by OnSerializeNetworkView
//   bits 2..4: the method of a call (networkscriptfuzz::kMethods); for a state bit 2 set is an
//   initial state, clear an update (which first receives a fixed initial state, so every input
//   starts from the same reference)
//   bits 5..7: unused bits at the end of the last byte.
// The manager's peer is not started, so relays are refused and nothing leaves the process.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#include "engine/network/NetworkRPCDelivery.h"
#include "engine/network/NetworkTraffic.h"
#include "engine/network/StatePacker.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "fuzz/network_script/NetworkScriptFuzzWorld.h"
#include "platform/netkit/BitStream.h"
#include "platform/netkit/Peer.h"

namespace networkscriptfuzz
{
// Exactly the given bits (a partial last byte by its high bits, as the kit's calls carry them).
void AppendBits(netkit::BitStream& out, const uint8_t* data, uint32_t bits)
{
    out.WriteBits(data, bits & ~7u);
    if ((bits & 7u) != 0)
    {
        uint8_t last = uint8_t(data[bits >> 3] >> (8u - (bits & 7u)));
        out.WriteBits(&last, bits & 7u);
    }
}

// A packed initial state of the delta view, received before each fuzzed update.
const std::vector<uint8_t>& InitialDeltaState(World& w)
{
    static std::vector<uint8_t> packed = [&w] {
        netkit::BitStream out;
        dynamic_array<uint8_t> reference(kMemTempAlloc);
        w.deltaView->Pack(out, &reference, nullptr, 0, kStateInitial);
        return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetNumberOfBytesUsed());
    }();
    return packed;
}

NetworkMessageInfo StateInfo(NetworkView& view)
{
    NetworkMessageInfo info;
    info.timestamp = 3.0;
    info.sender = 0;
    info.viewID = view.GetViewID();
    return info;
}

void ReceiveInitialDeltaState(World& w)
{
    const std::vector<uint8_t>& packed = InitialDeltaState(w);
    netkit::BitStream in(packed.data(), uint32_t(packed.size()), false);
    uint8_t marker = 0, id = 0;
    uint64_t time = 0;
    NetworkViewID viewID;
    if (in.Read(marker) && in.Read(time) && in.Read(id) && ReadViewID(viewID, in))
        w.deltaView->Unpack(in, StateInfo(*w.deltaView), kStateInitial);
}

int RunOne(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    World& w = StartWorld();
    const uint8_t selector = data[0];
    const uint32_t length = uint32_t(size - 1);
    const uint32_t unused = (selector >> 5) & 7u;
    const uint32_t bits = length * 8u > unused ? length * 8u - unused : 0u;
    const char* method = kMethods[(selector >> 2) & 7u];
    // Copied so the message owns exactly its bytes, as the kit's do.
    std::vector<uint8_t> copy(data + 1, data + size);
    netkit::BitStream in;
    AppendBits(in, copy.data(), bits);
    switch (selector & 3u)
    {
    case 0:
        InvokeRPCOnGameObject(*w.call, method, in, w.manager->GetPlayers()[0].address, w.callView->GetViewID(), 1000,
                              *w.callView);
        break;
    case 1:
    {
        netkit::RPCParameters call;
        call.input = copy.data();
        call.numberOfBitsOfData = bits;
        call.functionName = method;
        call.sender = w.manager->GetPlayers()[0].address;
        call.remoteTimestamp = 1000;
        call.recipient = w.manager->GetPeer();
        call.userData = w.manager;
        ReceiveRPC(*w.manager, call);
        // Keep the buffer from growing across inputs.
        w.manager->GetRPCBuffer().clear();
        break;
    }
    case 2:
    {
        const bool initial = (selector & 4u) != 0;
        if (!initial)
            ReceiveInitialDeltaState(w);
        w.deltaView->Unpack(in, StateInfo(*w.deltaView), initial ? kStateInitial : kStateUpdate);
        break;
    }
    default:
        w.wholeView->Unpack(in, StateInfo(*w.wholeView), (selector & 4u) != 0 ? kStateInitial : kStateUpdate);
        break;
    }
    // What a run leaves behind: the enumerator RPC's coroutine, the scripts' lines, the logs, and
    // now and then the managed values the calls made.
    w.callScript->StopAllCoroutines();
    netscripttest::Calls().clear();
    netscripttest::Logged().clear();
    static unsigned runs = 0;
    if (++runs % 128u == 0)
        ScriptingGarbageCollect();
    return 0;
}
} // namespace networkscriptfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return networkscriptfuzz::RunOne(data, size);
}
