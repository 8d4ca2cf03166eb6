#include "framework/CatalogFileReader.h"
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include "platform/managed/Encoding.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
const char* const CatalogFileReader::kShortMessage = "The MO file is too short to hold a catalogue header.";
const char* const CatalogFileReader::kRevisionMessage = "Unsupported MO file major revision: %u.";
const char* const CatalogFileReader::kDuplicateMessage = "The MO file holds the same message key twice.";
const char* const CatalogFileReader::kBoundsMessage = "The MO file has a table or string outside its data.";
const char* const CatalogFileReader::kOverlapMessage =
    "The MO file's keys or translations together are longer than the file (strings overlap).";

namespace catalogfilereader_detail
{
const size_t kHeaderBytes = 20;

uint32_t ReadWord(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A table of `count` (length, offset) pairs at `offset` must lie inside the data.
bool TableFits(uint64_t offset, uint64_t count, size_t size)
{
    return offset <= size && count <= (size - offset) / 8;
}

// UTF-8 to UTF-16 into `out` (room for `length` units); ASCII, most catalogue text, is widened
// directly, the rest goes through the runtime's decoder, which turns ill-formed bytes into
// U+FFFD. Answers the units written.
size_t DecodeUTF8To(const uint8_t* bytes, size_t length, char16_t* out)
{
    size_t i = 0;
    for (; i < length && bytes[i] < 0x80; ++i)
        out[i] = char16_t(bytes[i]);
    if (i < length)
        return i + managed::ConvertUTF8toUTF16(reinterpret_cast<const char*>(bytes + i), length - i, out + i);
    return i;
}

void DecodeUTF8(const uint8_t* bytes, size_t length, std::u16string& out)
{
    out.resize(length);
    out.resize(DecodeUTF8To(bytes, length, out.data()));
}

managed::Ref<managed::String> NewPart(const uint8_t* bytes, size_t length, std::u16string& buffer)
{
    DecodeUTF8(bytes, length, buffer);
    return managed::String::NewUTF16(buffer.data(), int32_t(buffer.size()));
}

[[noreturn]] void RaiseOutOfMemory()
{
    managed::RaiseException("System", "OutOfMemoryException", "Not enough memory for the catalogue.");
}

// The parts of one string, split at NUL, as a string array.
managed::Ref<managed::Array> SplitUTF8(const uint8_t* bytes, size_t length, std::u16string& buffer)
{
    size_t parts = 1;
    for (size_t i = 0; i < length; ++i)
        parts += bytes[i] == 0 ? 1 : 0;
    managed::Ref<managed::Array> a = managed::Array::New(managed::Corlib().string, parts);
    if (!a)
        RaiseOutOfMemory();
    size_t start = 0, k = 0;
    for (size_t i = 0; i <= length; ++i)
    {
        if (i == length || bytes[i] == 0)
        {
            managed::Ref<managed::String> part = NewPart(bytes + start, i - start, buffer);
            if (!part)
                RaiseOutOfMemory();
            a->SetRef(int64_t(k++), part.Get());
            start = i + 1;
        }
    }
    return a;
}

managed::Ref<managed::Array> SplitDecoded(const std::u16string& text)
{
    size_t parts = 1;
    for (char16_t ch : text)
        parts += ch == 0 ? 1 : 0;
    managed::Ref<managed::Array> a = managed::Array::New(managed::Corlib().string, parts);
    if (!a)
        RaiseOutOfMemory();
    size_t start = 0, k = 0;
    for (size_t i = 0; i <= text.size(); ++i)
    {
        if (i == text.size() || text[i] == 0)
        {
            a->SetRef(int64_t(k++), managed::String::NewUTF16(text.data() + start, int32_t(i - start)).Get());
            start = i + 1;
        }
    }
    return a;
}
} // namespace catalogfilereader_detail

CatalogTable::CatalogTable() = default;
CatalogTable::~CatalogTable() = default;

managed::Array* CatalogTable::Find(std::u16string_view key) const
{
    namespace d = catalogfilereader_detail;
    auto it = m_Map.find(key);
    if (it == m_Map.end())
        return nullptr;
    const Entry& e = it->second;
    if (!e.parts)
    {
        // The reader checked offset and length against these bytes.
        const uint8_t* bytes = m_Bytes.data() + e.offset;
        if (m_Encoding == nullptr)
        {
            std::u16string buffer;
            e.parts = d::SplitUTF8(bytes, e.length, buffer);
        }
        else
        {
            std::u16string decoded;
            m_Encoding->Decode(bytes, e.length, decoded);
            e.parts = d::SplitDecoded(decoded);
        }
    }
    return e.parts.Get();
}

std::vector<std::u16string_view> CatalogTable::Keys() const
{
    std::vector<std::u16string_view> keys;
    keys.reserve(m_Map.size());
    for (const auto& entry : m_Map)
        keys.push_back(entry.first);
    return keys;
}

void CatalogTable::Swap(CatalogTable& other)
{
    // The map's views point into the arena and the deque's elements, which swapping moves as
    // whole blocks, so they stay valid.
    m_Bytes.swap(other.m_Bytes);
    m_KeyArena.swap(other.m_KeyArena);
    m_OtherKeys.swap(other.m_OtherKeys);
    m_Map.swap(other.m_Map);
    std::swap(m_Encoding, other.m_Encoding);
}

void CatalogTable::Clear()
{
    CatalogTable empty;
    Swap(empty);
}

void CatalogFileReader::Read(const uint8_t* data, size_t size, CatalogTable& out, const managed::Encoding* encoding)
{
    namespace d = catalogfilereader_detail;
    if (data == nullptr || size < d::kHeaderBytes)
        managed::RaiseException("System", "FormatException", kShortMessage);
    // Word 0 is the magic number, read and ignored: byte order is always little-endian here.
    const uint32_t revision = d::ReadWord(data + 4);
    if ((revision >> 16) >= 2)
    {
        char message[96];
        std::snprintf(message, sizeof(message), kRevisionMessage, unsigned(revision >> 16));
        managed::RaiseException("System", "FormatException", message);
    }
    const uint32_t count = d::ReadWord(data + 8);
    const uint32_t sourceTable = d::ReadWord(data + 12);
    const uint32_t translationTable = d::ReadWord(data + 16);
    // Both tables must fit before N sizes anything, so N is bounded by the data's size.
    if (!d::TableFits(sourceTable, count, size) || !d::TableFits(translationTable, count, size))
        managed::RaiseException("System", "FormatException", kBoundsMessage);
    // Every string too, before the first allocation; the keys' bytes bound their UTF-16 units.
    // Entries may point at the same bytes, so each table's total is held to the file's size:
    // the key arena and the translations decoded on look-up then grow with the file, not with
    // the count times the longest string.
    uint64_t keyBytes = 0, translationBytes = 0;
    for (uint32_t k = 0; k < count; ++k)
    {
        for (uint32_t table : {sourceTable, translationTable})
        {
            const uint8_t* entry = data + table + size_t(k) * 8;
            const uint64_t length = d::ReadWord(entry), offset = d::ReadWord(entry + 4);
            if (offset > size || length > size - offset || length > 0x7FFFFFFFu)
                managed::RaiseException("System", "FormatException", kBoundsMessage);
            (table == sourceTable ? keyBytes : translationBytes) += length;
        }
        if (keyBytes > size || translationBytes > size)
            managed::RaiseException("System", "FormatException", kOverlapMessage);
    }

    const bool utf8 = encoding == nullptr || encoding->GetForm() == managed::Encoding::kFormUTF8;
    CatalogTable table;
    table.m_Encoding = utf8 ? nullptr : encoding;
    table.m_Bytes.assign(data, data + size);
    table.m_Map.reserve(count);
    if (utf8)
    {
        table.m_KeyArena.reset(new (std::nothrow) char16_t[size_t(keyBytes) + 1]);
        if (!table.m_KeyArena)
            d::RaiseOutOfMemory();
    }
    char16_t* arena = table.m_KeyArena.get();
    std::u16string decoded;
    for (uint32_t k = 0; k < count; ++k)
    {
        const uint8_t* source = data + sourceTable + size_t(k) * 8;
        const uint8_t* translation = data + translationTable + size_t(k) * 8;
        const uint8_t* sourceBytes = data + d::ReadWord(source + 4);
        const size_t sourceLength = d::ReadWord(source);

        std::u16string_view key;
        if (utf8)
        {
            const void* nul = std::memchr(sourceBytes, 0, sourceLength);
            const size_t keyLength =
                nul != nullptr ? size_t(static_cast<const uint8_t*>(nul) - sourceBytes) : sourceLength;
            const size_t units = d::DecodeUTF8To(sourceBytes, keyLength, arena);
            key = std::u16string_view(arena, units);
            arena += units;
        }
        else
        {
            decoded.clear();
            encoding->Decode(sourceBytes, sourceLength, decoded);
            table.m_OtherKeys.push_back(decoded.substr(0, decoded.find(u'\0')));
            key = table.m_OtherKeys.back();
        }
        CatalogTable::Entry entry{d::ReadWord(translation + 4), d::ReadWord(translation), nullptr};
        if (!table.m_Map.emplace(key, std::move(entry)).second)
            managed::RaiseException("System", "ArgumentException", kDuplicateMessage);
    }
    out.Swap(table);
}

void CatalogFileReader::Read(const managed::Array* bytes, CatalogTable& out, const managed::Encoding* encoding)
{
    if (bytes == nullptr)
        managed::Raise(managed::NewArgumentNullException("stream"));
    if (bytes->GetElementClass() != managed::Corlib().byte && bytes->GetElementClass() != managed::Corlib().sbyte)
        managed::RaiseException("System", "ArgumentException", "The catalogue data must be a byte array.");
    Read(static_cast<const uint8_t*>(bytes->GetData()), size_t(bytes->GetLength()), out, encoding);
}
} // namespace VelmoraRuntime
