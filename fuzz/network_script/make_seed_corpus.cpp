// Writes the seed corpus of the network script fuzz target: calls of every script method (whole,
// short, oversized array counts), whole received calls in each mode, and states packed by the
// scripts' own OnSerializeNetworkView (run by hand when the scripts grow).
#include <cstdio>
#include <string>
#include <vector>
#include "engine/network/StatePacker.h"
#include "engine/object/ClassTypes.h"
#include "fuzz/network_script/NetworkScriptFuzzWorld.h"
#include "platform/netkit/BitStream.h"

namespace
{
using netkit::BitStream;
using namespace networkscriptfuzz;
using netscripttest::WriteFloats;
using netscripttest::WriteInt;

std::string gFolder;

void Save(const char* name, uint8_t selector, const BitStream& body)
{
    std::string path = gFolder + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
    {
        std::perror(path.c_str());
        return;
    }
    std::fputc(selector, f);
    std::fwrite(body.GetData(), 1, body.GetNumberOfBytesUsed(), f);
    std::fclose(f);
}
uint8_t Call(int path, int method)
{
    return uint8_t(path | (method << 2));
}

void WriteArrays(BitStream& s, int32_t firstCount)
{
    s.Write(firstCount);
    for (int32_t k = 0; k < 2; ++k)
        s.Write(int32_t(k + 5));
    s.Write(int32_t(1));
    const float point[3] = {7, 8, 9};
    s.Write(reinterpret_cast<const char*>(point), sizeof(point));
    s.Write(int32_t(1));
    const uint32_t id[3] = {0, 42, 0};
    s.Write(reinterpret_cast<const char*>(id), sizeof(id));
}
void WriteFlags(BitStream& s)
{
    s.Write(int32_t(3));
    const uint8_t bits[3] = {1, 0, 1};
    s.Write(reinterpret_cast<const char*>(bits), 3);
    s.Write(int32_t(2));
    const uint8_t bytes[2] = {200, 7};
    s.Write(reinterpret_cast<const char*>(bytes), 2);
}
// The header of a received call: view id and mode, and for mode 3 the target flag.
void WriteHeader(BitStream& s, uint32_t view, uint8_t mode)
{
    WriteViewID(SceneViewID(view), s);
    s.WriteBits(&mode, 3);
}
// A packed state without its message header (marker, time, id, view id).
void SaveState(const char* name, uint8_t selector, NetworkView& view, const uint8_t* reference, int32_t size,
               uint8_t messageId, dynamic_array<uint8_t>* output)
{
    BitStream packed;
    view.Pack(packed, output, reference, size, messageId);
    BitStream in(packed.GetData(), packed.GetNumberOfBytesUsed(), false);
    uint8_t marker = 0, id = 0;
    uint64_t time = 0;
    NetworkViewID viewID;
    if (!(in.Read(marker) && in.Read(time) && in.Read(id) && ReadViewID(viewID, in)))
        return;
    BitStream body;
    std::vector<uint8_t> rest((in.GetNumberOfUnreadBits() + 7u) / 8u);
    uint32_t bits = in.GetNumberOfUnreadBits();
    if (bits > 0 && in.ReadBits(rest.data(), bits))
        body.WriteBits(rest.data(), bits);
    Save(name, selector, body);
}
template <class T>
T& Script(GameObject& go)
{
    ManagedBehaviour* b = static_cast<ManagedBehaviour*>(go.QueryComponentByType(&TypeStorage::ManagedBehaviour));
    return *static_cast<T*>(static_cast<managed::Object*>(b->GetInstance()));
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    gFolder = argv[1];
    World& w = StartWorld();
    {
        BitStream s;
        netscripttest::WriteTakeArguments(s);
        Save("invoke-take", Call(0, 0), s);
        BitStream shortened;
        WriteInt(shortened, 1);
        WriteFloats(shortened, kRPCArgFloat, {2});
        Save("invoke-take-short", Call(0, 0), shortened);
    }
    {
        BitStream s;
        WriteArrays(s, 2);
        Save("invoke-arrays", Call(0, 1), s);
        BitStream huge;
        WriteArrays(huge, 0x7FFFFFFF);
        Save("invoke-arrays-count-too-large", Call(0, 1), huge);
        BitStream negative;
        WriteArrays(negative, -2);
        Save("invoke-arrays-count-negative", Call(0, 1), negative);
    }
    {
        BitStream s;
        WriteFlags(s);
        Save("invoke-flags", Call(0, 2), s);
    }
    for (int method : {3, 5})
    {
        BitStream s;
        WriteInt(s, 25);
        Save(method == 3 ? "invoke-hit" : "invoke-fail-then-backup", Call(0, method), s);
    }
    BitStream none;
    Save("invoke-spin", Call(0, 4), none);
    Save("invoke-not-marked", Call(0, 6), none);
    Save("invoke-nowhere", Call(0, 7), none);
    {
        BitStream s;
        WriteHeader(s, kCallView, 0);
        netscripttest::WriteTakeArguments(s);
        Save("receive-take-server", Call(1, 0), s);
        BitStream buffered;
        WriteHeader(buffered, kCallView, 4);
        WriteArrays(buffered, 2);
        Save("receive-arrays-buffered", Call(1, 1), buffered);
        BitStream untargeted;
        WriteHeader(untargeted, kCallView, 3);
        untargeted.Write0();
        WriteFlags(untargeted);
        Save("receive-flags-mode3", Call(1, 2), untargeted);
        BitStream targeted;
        WriteHeader(targeted, kCallView, 3);
        targeted.Write1();
        targeted.Write(int32_t(1));
        WriteInt(targeted, 5);
        Save("receive-hit-targeted", Call(1, 3), targeted);
        BitStream unknown;
        WriteHeader(unknown, 99, 0);
        WriteInt(unknown, 5);
        Save("receive-unknown-view", Call(1, 3), unknown);
    }
    {
        netscripttest::Receiver& source = Script<netscripttest::Receiver>(*w.deltaState);
        source.speed = 4.25f;
        source.position = {1, -2, 3};
        source.rotation = {0, 0.5f, 0, 0.75f};
        source.armed = true;
        dynamic_array<uint8_t> reference(kMemTempAlloc);
        SaveState("state-delta-initial", 2 | 4, *w.deltaView, nullptr, 0, kStateInitial, &reference);
        // An update against the fixed initial state the target receives first (the script's
        // values at the world's start).
        source.speed = 0;
        source.position = {0, 0, 0};
        source.rotation = {0, 0, 0, 1};
        source.armed = false;
        dynamic_array<uint8_t> initial(kMemTempAlloc);
        BitStream discard;
        w.deltaView->Pack(discard, &initial, nullptr, 0, kStateInitial);
        source.position = {1, 5, 3};
        dynamic_array<uint8_t> next(kMemTempAlloc);
        SaveState("state-delta-update", 2, *w.deltaView, initial.data(), int32_t(initial.size()), kStateUpdate, &next);
    }
    {
        netscripttest::Counter& counter = Script<netscripttest::Counter>(*w.wholeState);
        counter.count = 123456;
        counter.owner.index = 3;
        counter.target.m_ID = 9000;
        SaveState("state-whole", 3, *w.wholeView, nullptr, 0, kStateUpdate, nullptr);
        SaveState("state-whole-initial", 3 | 4, *w.wholeView, nullptr, 0, kStateInitial, nullptr);
    }
    return 0;
}
