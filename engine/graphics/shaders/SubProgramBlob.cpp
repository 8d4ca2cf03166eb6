#include "engine/graphics/shaders/SubProgramBlob.h"

#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/ShaderKeywords.h"

namespace subprogramblob_detail
{
// A cursor that never passes the entry's end; any failed read stops every later one.
class BlobCursor
{
public:
    BlobCursor(const uint8_t* start, const uint8_t* end) : m_Pos(start), m_End(end), m_Failed(start > end) {}

    bool ReadU32(uint32_t& value)
    {
        if (m_Failed || Remaining() < 4)
            return Fail();
        value = uint32_t(m_Pos[0]) | uint32_t(m_Pos[1]) << 8 | uint32_t(m_Pos[2]) << 16 | uint32_t(m_Pos[3]) << 24;
        m_Pos += 4;
        return true;
    }
    // A length-prefixed text padded to 4 bytes; the padded length is checked in 64 bits.
    bool ReadString(const char*& text, uint32_t& length)
    {
        if (!ReadU32(length))
            return false;
        const uint64_t padded = (uint64_t(length) + 3) & ~uint64_t(3);
        if (padded > Remaining())
            return Fail();
        text = reinterpret_cast<const char*>(m_Pos);
        m_Pos += padded;
        return true;
    }
    // `length` bytes, then the cursor moves on by the length padded to 4 (clamped to the end).
    bool ReadBytes(const uint8_t*& bytes, uint32_t length)
    {
        if (m_Failed || length > Remaining())
            return Fail();
        bytes = m_Pos;
        const uint64_t padded = (uint64_t(length) + 3) & ~uint64_t(3);
        m_Pos += padded > Remaining() ? Remaining() : size_t(padded);
        return true;
    }
    uint64_t Remaining() const { return uint64_t(m_End - m_Pos); }
    bool Failed() const { return m_Failed; }

private:
    bool Fail()
    {
        m_Failed = true;
        return false;
    }
    const uint8_t* m_Pos;
    const uint8_t* m_End;
    bool m_Failed;
};

// Parameter record: name and six words (type, rows, dimension, is-matrix, array size, index).
bool ReadParameter(BlobCursor& cursor, dynamic_array<VectorParameter>& vectors, dynamic_array<MatrixParameter>& matrices)
{
    const char* name;
    uint32_t nameLength;
    uint32_t words[6];
    if (!cursor.ReadString(name, nameLength))
        return false;
    for (uint32_t& word : words)
        if (!cursor.ReadU32(word))
            return false;
    if (words[3] != 0)
    {
        MatrixParameter p;
        p.m_Name.assign(name, nameLength);
        p.m_Index = int32_t(words[5]);
        p.m_ArraySize = int32_t(words[4]);
        p.m_Type = int8_t(words[0] & 0xFF);
        p.m_RowCount = int8_t(words[1] & 0xFF);
        matrices.push_back(p);
    }
    else
    {
        VectorParameter p;
        p.m_Name.assign(name, nameLength);
        p.m_Index = int32_t(words[5]);
        p.m_ArraySize = int32_t(words[4]);
        p.m_Type = int8_t(words[0] & 0xFF);
        p.m_Dim = int8_t(words[2] & 0xFF);
        vectors.push_back(p);
    }
    return true;
}

bool ParseInto(BlobCursor& cursor, SerializedSubProgram& sub)
{
    uint32_t magic, type, unused;
    if (!cursor.ReadU32(magic) || magic != kSubProgramBlobMagic || !cursor.ReadU32(type))
        return false;
    sub.m_GpuProgramType = int32_t(type);
    for (int i = 0; i < 4; ++i)
        if (!cursor.ReadU32(unused))
            return false;

    uint32_t keywordCount;
    if (!cursor.ReadU32(keywordCount))
        return false;
    sub.m_KeywordSet.Reset();
    for (uint32_t i = 0; i < keywordCount; ++i)
    {
        const char* name;
        uint32_t length;
        if (!cursor.ReadString(name, length))
            return false;
        sub.m_KeywordSet.Enable(ShaderKeywords::GetKeywordIndex(name, length));
    }

    uint32_t codeLength;
    const uint8_t* code;
    if (!cursor.ReadU32(codeLength) || !cursor.ReadBytes(code, codeLength))
        return false;
    sub.m_Code.assign(code, code + codeLength);

    uint32_t sourceMask, channelCount;
    if (!cursor.ReadU32(sourceMask) || !cursor.ReadU32(channelCount))
        return false;
    for (uint32_t i = 0; i < channelCount; ++i)
    {
        uint32_t source, target;
        if (!cursor.ReadU32(source) || !cursor.ReadU32(target))
            return false;
        sub.m_Channels.Bind(int32_t(source), int32_t(target));
    }
    sub.m_Channels.m_SourceMap |= int32_t(sourceMask);

    uint32_t bufferCount;
    if (!cursor.ReadU32(bufferCount))
        return false;
    for (uint32_t b = 0; b < bufferCount; ++b)
    {
        const char* name;
        uint32_t nameLength, size, parameterCount;
        if (!cursor.ReadString(name, nameLength) || !cursor.ReadU32(size) || !cursor.ReadU32(parameterCount))
            return false;
        if (b == 0)
        {
            // The program's own parameters.
            for (uint32_t p = 0; p < parameterCount; ++p)
                if (!ReadParameter(cursor, sub.m_VectorParams, sub.m_MatrixParams))
                    return false;
            continue;
        }
        ConstantBuffer buffer;
        buffer.m_Name.assign(name, nameLength);
        buffer.m_Size = int32_t(size);
        for (uint32_t p = 0; p < parameterCount; ++p)
            if (!ReadParameter(cursor, buffer.m_VectorParams, buffer.m_MatrixParams))
                return false;
        sub.m_ConstantBuffers.push_back(buffer);
    }

    uint32_t bindingCount;
    if (!cursor.ReadU32(bindingCount))
        return false;
    for (uint32_t r = 0; r < bindingCount; ++r)
    {
        const char* name;
        uint32_t nameLength, kind, index, extra;
        if (!cursor.ReadString(name, nameLength) || !cursor.ReadU32(kind) || !cursor.ReadU32(index) ||
            !cursor.ReadU32(extra))
            return false;
        switch (kind)
        {
        case 0:
        {
            TextureParameter p;
            p.m_Name.assign(name, nameLength);
            p.m_Index = int32_t(index);
            const uint32_t sampler = extra >> 8;
            p.m_SamplerIndex = sampler == 0xFFFFFFu ? -1 : int32_t(sampler);
            p.m_Dim = int8_t(extra & 0xFF);
            sub.m_TextureParams.push_back(p);
            break;
        }
        case 1:
        case 2:
        {
            BufferBinding p;
            p.m_Name.assign(name, nameLength);
            p.m_Index = int32_t(index);
            (kind == 1 ? sub.m_ConstantBufferBindings : sub.m_BufferParams).push_back(p);
            break;
        }
        case 3:
        {
            UAVParameter p;
            p.m_Name.assign(name, nameLength);
            p.m_Index = int32_t(index);
            p.m_OriginalIndex = int32_t(extra);
            sub.m_UAVParams.push_back(p);
            break;
        }
        case 4:
        {
            SamplerParameter p;
            p.sampler = extra;
            p.bindPoint = int32_t(index);
            sub.m_Samplers.push_back(p);
            break;
        }
        default:
            break;
        }
    }
    return true;
}
} // namespace subprogramblob_detail

int32_t GetSubProgramBlobType(const uint8_t* start, const uint8_t* end)
{
    if (start == nullptr || end < start || end - start < 8)
        return 0;
    subprogramblob_detail::BlobCursor cursor(start, end);
    uint32_t magic = 0, type = 0;
    cursor.ReadU32(magic);
    cursor.ReadU32(type);
    return magic == kSubProgramBlobMagic ? int32_t(type) : 0;
}

SerializedSubProgram* ParseSubProgramBlob(const uint8_t* start, const uint8_t* end)
{
    if (start == nullptr || end < start)
        return nullptr;
    SerializedSubProgram* sub = QUARN_NEW(SerializedSubProgram, kMemShader)();
    subprogramblob_detail::BlobCursor cursor(start, end);
    if (!subprogramblob_detail::ParseInto(cursor, *sub))
    {
        QUARN_DELETE(sub, kMemShader);
        return nullptr;
    }
    return sub;
}
