#include "engine/network/StatePacker.h"

#include <cmath>
#include <cstring>
#include "engine/network/NetworkTypes.h"
#include "platform/netkit/BitStream.h"
#include "platform/netkit/StringCompressor.h"

namespace statepacker_detail
{
void WriteField(netkit::BitStream& stream, uint32_t value, uint32_t bits)
{
    stream.WriteBits(reinterpret_cast<const uint8_t*>(&value), bits);
}
uint32_t ReadField(netkit::BitStream& stream, uint32_t bits)
{
    uint32_t value = 0;
    stream.ReadBits(reinterpret_cast<uint8_t*>(&value), bits);
    return value;
}
} // namespace statepacker_detail

bool WriteViewID(const NetworkViewID& viewID, netkit::BitStream& stream)
{
    namespace d = statepacker_detail;
    if (viewID.m_Type == NetworkViewID::kAllocatedID)
    {
        if (viewID.m_ID <= 16383)
        {
            stream.Write0();
            stream.Write1();
            d::WriteField(stream, viewID.m_ID, 14);
            return true;
        }
        if (viewID.m_ID <= 536870911)
        {
            stream.Write1();
            stream.Write0();
            stream.Write1();
            d::WriteField(stream, viewID.m_ID, 29);
            return true;
        }
        return false;
    }
    if (viewID.m_ID < 1024 && viewID.m_LevelPrefix <= 15)
    {
        stream.Write0();
        stream.Write0();
        d::WriteField(stream, viewID.m_LevelPrefix, 4);
        d::WriteField(stream, viewID.m_ID, 10);
        return true;
    }
    if (viewID.m_ID <= 16383 && viewID.m_LevelPrefix <= 32767)
    {
        stream.Write1();
        stream.Write0();
        stream.Write0();
        d::WriteField(stream, viewID.m_LevelPrefix, 15);
        d::WriteField(stream, viewID.m_ID, 14);
        return true;
    }
    return false;
}

bool ReadViewID(NetworkViewID& viewID, netkit::BitStream& stream)
{
    namespace d = statepacker_detail;
    viewID = NetworkViewID();
    if (stream.GetNumberOfUnreadBits() < 16)
        return false;
    bool large = false, wide = false, allocated = false;
    stream.ReadBit(large);
    if (large)
    {
        stream.ReadBit(wide);
        if (stream.GetNumberOfUnreadBits() < (wide ? 62u : 30u))
            return false;
    }
    stream.ReadBit(allocated);
    viewID.m_Type = allocated ? NetworkViewID::kAllocatedID : NetworkViewID::kSceneID;
    if (!large)
    {
        if (allocated)
            viewID.m_ID = d::ReadField(stream, 14);
        else
        {
            viewID.m_LevelPrefix = d::ReadField(stream, 4);
            viewID.m_ID = d::ReadField(stream, 10);
        }
    }
    else if (!wide)
    {
        if (allocated)
            viewID.m_ID = d::ReadField(stream, 29);
        else
        {
            viewID.m_LevelPrefix = d::ReadField(stream, 15);
            viewID.m_ID = d::ReadField(stream, 14);
        }
    }
    // The 64-bit form is never written: three bits consumed, id and prefix zero.
    return true;
}

StatePacker::StatePacker(netkit::BitStream& stream, dynamic_array<uint8_t>* output, const uint8_t* referenceData,
                         int32_t referenceSize, bool reading)
    : m_Stream(stream), m_ReferenceData(referenceData), m_ReferenceSize(referenceData != nullptr ? referenceSize : 0),
      m_Output(output), m_Reading(reading)
{
    if (m_Output != nullptr)
        m_Output->clear();
}

float StatePacker::NextReferenceFloat()
{
    float value = 0.0f;
    if (m_ReferenceReadPosition >= 0 && m_ReferenceSize - m_ReferenceReadPosition >= 4)
        std::memcpy(&value, m_ReferenceData + m_ReferenceReadPosition, 4);
    m_ReferenceReadPosition += 4;
    return value;
}

uint8_t StatePacker::NextReferenceByte()
{
    uint8_t value = 0;
    if (m_ReferenceReadPosition >= 0 && m_ReferenceReadPosition < m_ReferenceSize)
        value = m_ReferenceData[m_ReferenceReadPosition];
    m_ReferenceReadPosition += 1;
    return value;
}

void StatePacker::Append(const void* data, int32_t size)
{
    size_t at = m_Output->size();
    m_Output->resize_uninitialized(at + size_t(size));
    std::memcpy(m_Output->data() + at, data, size_t(size));
    m_OutputPosition += size;
}

void StatePacker::SerializeFloat(float* value, float precision)
{
    if (!m_Reading)
    {
        if (!HasReference())
        {
            m_Stream.Write(*value);
            m_Changed = true;
            return;
        }
        float old = NextReferenceFloat();
        float difference = std::fabs(*value - old);
        // A difference that is not a number counts as a change.
        if (difference <= precision)
        {
            m_Stream.Write0();
            Append(&old, 4);
        }
        else
        {
            m_Stream.Write1();
            m_Stream.Write(*value);
            Append(value, 4);
            m_Changed = true;
        }
        return;
    }
    if (!HasReference())
    {
        if (!m_Stream.Read(*value))
            m_Ok = false;
        return;
    }
    float old = NextReferenceFloat();
    float result = old;
    bool changed = false;
    if (!m_Stream.ReadBit(changed))
        m_Ok = false;
    else if (changed && !m_Stream.Read(result))
    {
        m_Ok = false;
        result = old;
    }
    *value = result;
    Append(&result, 4);
}

void StatePacker::SerializeVector3(float* xyz, float precision)
{
    for (int i = 0; i < 3; ++i)
        SerializeFloat(xyz + i, precision);
}

void StatePacker::SerializeQuaternion(float* xyzw, float precision)
{
    for (int i = 0; i < 4; ++i)
        SerializeFloat(xyzw + i, precision);
}

void StatePacker::SerializeBool(uint8_t* value)
{
    if (!m_Reading)
    {
        uint8_t v = *value != 0 ? 1 : 0;
        m_Stream.WriteBit(v != 0);
        if (HasReference())
        {
            if (NextReferenceByte() != v)
                m_Changed = true;
            Append(&v, 1);
        }
        else
            m_Changed = true;
        return;
    }
    if (HasReference())
        NextReferenceByte();
    bool bit = false;
    if (m_Stream.ReadBit(bit))
        *value = bit ? 1 : 0;
    else
        m_Ok = false;
    if (HasReference())
        Append(value, 1);
}

void StatePacker::SerializeInt(int32_t* value)
{
    if (!m_Reading)
    {
        m_Stream.Write(*value);
        m_Changed = true;
    }
    else if (!m_Stream.Read(*value))
        m_Ok = false;
}

void StatePacker::SerializeByte(uint8_t* value)
{
    if (!m_Reading)
    {
        m_Stream.Write(*value);
        m_Changed = true;
    }
    else if (!m_Stream.Read(*value))
        m_Ok = false;
}

void StatePacker::SerializeViewID(NetworkViewID* value)
{
    if (!m_Reading)
    {
        WriteViewID(*value, m_Stream);
        m_Changed = true;
    }
    else if (!ReadViewID(*value, m_Stream))
        m_Ok = false;
}

void StatePacker::SerializeBytes(uint8_t* data, uint32_t length)
{
    if (!m_Reading)
    {
        m_Stream.Write(reinterpret_cast<const char*>(data), length);
        m_Changed = true;
    }
    else if (!m_Stream.Read(reinterpret_cast<char*>(data), length))
        m_Ok = false;
}

void WriteStateHeader(netkit::BitStream& stream, bool throughProxy, uint64_t kitTime, uint8_t messageId,
                      const NetworkViewID& viewID)
{
    if (throughProxy)
        stream.Write(uint8_t(kProxyRelayToServer));
    stream.Write(uint8_t(netkit::kIdTimestamp));
    stream.Write(kitTime);
    stream.Write(messageId);
    WriteViewID(viewID, stream);
}

bool ReadRPCArgument(RPCArgument& argument, netkit::BitStream& stream)
{
    switch (argument.kind)
    {
    case kRPCArgBool:
    {
        bool bit = false;
        if (!stream.ReadBit(bit))
            return false;
        argument.intValue = bit ? 1 : 0;
        return true;
    }
    case kRPCArgInt:
    case kRPCArgNetworkPlayer:
        return stream.Read(argument.intValue);
    case kRPCArgFloat:
        return stream.Read(argument.floats[0]);
    case kRPCArgVector3:
    case kRPCArgQuaternion:
    {
        int n = argument.kind == kRPCArgVector3 ? 3 : 4;
        if (stream.GetNumberOfUnreadBits() < uint32_t(n) * 32u)
            return false;
        for (int i = 0; i < n; ++i)
            stream.Read(argument.floats[i]);
        return true;
    }
    case kRPCArgNetworkViewID:
    {
        NetworkViewID id;
        bool ok = ReadViewID(id, stream);
        if (argument.viewID != nullptr)
            *argument.viewID = id;
        return ok;
    }
    case kRPCArgString:
    {
        if (argument.text == nullptr)
            return false;
        argument.stringIsNull =
            !netkit::StringCompressor::Instance().DecodeString(argument.text, kRPCStringBufferSize, &stream, 0);
        return true;
    }
    case kRPCArgMessageInfo:
        return true;
    case kRPCArgArray:
    {
        uint32_t count = 0;
        if (argument.elementSize == 0 || !stream.Read(count))
            return false;
        // The elements must fit in what remains before anything is made for them.
        uint64_t bytes = uint64_t(count) * argument.elementSize;
        if (bytes * 8u > stream.GetNumberOfUnreadBits())
            return false;
        argument.count = count;
        if (argument.bytes == nullptr)
            return stream.IgnoreBytes(uint32_t(bytes));
        argument.bytes->resize_uninitialized(size_t(bytes));
        return stream.Read(reinterpret_cast<char*>(argument.bytes->data()), uint32_t(bytes));
    }
    }
    return false;
}

void WriteRPCArgument(const RPCArgument& argument, netkit::BitStream& stream)
{
    switch (argument.kind)
    {
    case kRPCArgBool:
        stream.WriteBit(argument.intValue != 0);
        break;
    case kRPCArgInt:
    case kRPCArgNetworkPlayer:
        stream.Write(argument.intValue);
        break;
    case kRPCArgFloat:
        stream.Write(argument.floats[0]);
        break;
    case kRPCArgVector3:
    case kRPCArgQuaternion:
        for (int i = 0; i < (argument.kind == kRPCArgVector3 ? 3 : 4); ++i)
            stream.Write(argument.floats[i]);
        break;
    case kRPCArgNetworkViewID:
        if (argument.viewID != nullptr)
            WriteViewID(*argument.viewID, stream);
        break;
    case kRPCArgString:
        netkit::StringCompressor::Instance().EncodeString(argument.text, kRPCStringBufferSize, &stream, 0);
        break;
    case kRPCArgMessageInfo:
        break;
    case kRPCArgArray:
        stream.Write(argument.count);
        if (argument.bytes != nullptr)
            stream.Write(reinterpret_cast<const char*>(argument.bytes->data()), uint32_t(argument.bytes->size()));
        break;
    }
}
