#pragma once
// The values of synchronised state and of remote procedure call arguments on the kit's bit
// stream: one packer serves both directions, with optional delta compression against the
// previous state; and the compact form of a view id.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"

namespace netkit
{
class BitStream;
}
struct NetworkViewID;

// Writes the compact view id (16 or 32 bits); false, with nothing written, when no form holds it.
bool WriteViewID(const NetworkViewID& viewID, netkit::BitStream& stream);
// Reads a compact view id; false when too few bits remain (the id is then all zero).
bool ReadViewID(NetworkViewID& viewID, netkit::BitStream& stream);

class StatePacker
{
public:
    // referenceData/referenceSize: the previous state (may be absent); output: receives this
    // pass's state (null: no delta compression).
    StatePacker(netkit::BitStream& stream, dynamic_array<uint8_t>* output, const uint8_t* referenceData,
                int32_t referenceSize, bool reading);

    void SerializeFloat(float* value, float precision);
    void SerializeVector3(float* xyz, float precision);
    void SerializeQuaternion(float* xyzw, float precision);
    void SerializeBool(uint8_t* value);
    void SerializeInt(int32_t* value);
    void SerializeByte(uint8_t* value);
    void SerializeViewID(NetworkViewID* value);
    void SerializeBytes(uint8_t* data, uint32_t length);

    bool IsReading() const { return m_Reading; }
    bool HasChanged() const { return m_Changed; }
    bool IsOk() const { return m_Ok; }
    void SetChanged() { m_Changed = true; }
    netkit::BitStream& GetStream() { return m_Stream; }

private:
    bool HasReference() const { return m_Output != nullptr; }
    float NextReferenceFloat();
    uint8_t NextReferenceByte();
    void Append(const void* data, int32_t size);

    netkit::BitStream& m_Stream;
    int32_t m_ReferenceReadPosition = 0;
    const uint8_t* m_ReferenceData;
    int32_t m_ReferenceSize;
    dynamic_array<uint8_t>* m_Output;
    int32_t m_OutputPosition = 0;
    bool m_Changed = false;
    bool m_Reading;
    bool m_Ok = true;
};

// The header of a state message: the proxy marker 133 when asked, 27 with the kit time, the
// message id (127 or 128) and the view id.
void WriteStateHeader(netkit::BitStream& stream, bool throughProxy, uint64_t kitTime, uint8_t messageId,
                      const NetworkViewID& viewID);

// Remote procedure call argument kinds and their wire forms (no reference, no change bits).
enum RPCArgumentKind
{
    kRPCArgBool,
    kRPCArgInt,
    kRPCArgFloat,
    kRPCArgString,
    kRPCArgNetworkPlayer,
    kRPCArgNetworkViewID,
    kRPCArgVector3,
    kRPCArgQuaternion,
    kRPCArgMessageInfo,
    kRPCArgArray // element size given
};
// The decoding buffer of a string argument.
const uint32_t kRPCStringBufferSize = 4096;

struct RPCArgument
{
    RPCArgumentKind kind = kRPCArgInt;
    uint32_t elementSize = 0; // arrays: bytes per element
    int32_t intValue = 0;     // bool, int, NetworkPlayer
    float floats[4] = {0, 0, 0, 0};
    NetworkViewID* viewID = nullptr; // filled for view ids when given
    bool stringIsNull = false;
    char* text = nullptr;                 // strings: a buffer of kRPCStringBufferSize bytes
    dynamic_array<uint8_t>* bytes = nullptr; // arrays: the elements' bytes
    uint32_t count = 0;                   // arrays: element count
};
// Reads one argument; false when the stream does not hold it (a string that fails to decode
// is a null string and not a failure). Array counts are bounded by the bits that remain.
bool ReadRPCArgument(RPCArgument& argument, netkit::BitStream& stream);
void WriteRPCArgument(const RPCArgument& argument, netkit::BitStream& stream);
