#pragma once
// Byte stream into the blocks a CacheWriterBase lends. After any write the cursor points
// inside a locked block.
#include <cstddef>
#include <cstdint>
#include <cstring>

class CacheWriterBase;

class CachedWriter
{
public:
    CachedWriter() : m_Cursor(nullptr), m_BlockStart(nullptr), m_BlockEnd(nullptr), m_Block(-1), m_Cacher(nullptr) {}

    void InitWrite(CacheWriterBase& cacher);
    size_t GetPosition() const;
    void SetPosition(size_t position);
    void Write(const void* source, size_t length);
    void WriteLarge(const void* source, size_t length);
    void Align4();
    bool CompleteWriting();

    template <typename T>
    void Write(const T& value)
    {
        if (m_Cursor + sizeof(T) < m_BlockEnd)
        {
            memcpy(m_Cursor, &value, sizeof(T));
            m_Cursor += sizeof(T);
        }
        else
            Write(&value, sizeof(T));
    }

    CacheWriterBase* GetCacher() const { return m_Cacher; }

private:
    uint8_t* m_Cursor;
    uint8_t* m_BlockStart;
    uint8_t* m_BlockEnd;
    int32_t m_Block;
    CacheWriterBase* m_Cacher;
};
