#include "platform/pal/PropertyList.h"

#include "platform/pal/FileUtil.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <plist/plist.h>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace pal
{
namespace propertylist_detail
{
bool IsTagEnd(char c)
{
    return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Counts open <array> and <dict> elements (comments and character data skipped): false as soon
// as more than `cap` are open. Text that is no XML is left for libplist to refuse.
bool XmlNestingFits(std::string_view text, unsigned cap)
{
    unsigned depth = 0;
    for (size_t i = text.find('<'); i != std::string_view::npos; i = text.find('<', i + 1))
    {
        std::string_view rest = text.substr(i);
        if (rest.substr(0, 4) == "<!--" || rest.substr(0, 9) == "<![CDATA[")
        {
            size_t end = rest.find(rest[2] == '-' ? "-->" : "]]>");
            if (end == std::string_view::npos)
                return true;
            i += end;
            continue;
        }
        bool closing = rest.size() > 1 && rest[1] == '/';
        std::string_view name = rest.substr(closing ? 2 : 1);
        size_t length = name.substr(0, 5) == "array" ? 5 : name.substr(0, 4) == "dict" ? 4 : 0;
        if (length == 0 || (name.size() > length && !IsTagEnd(name[length])))
            continue;
        if (closing)
        {
            depth -= depth > 0 ? 1 : 0;
            continue;
        }
        size_t close = name.find('>', length);
        if (close != std::string_view::npos && name[close - 1] == '/')
            continue; // <array/>
        if (++depth > cap)
            return false;
    }
    return true;
}

uint64_t ReadBigEndian(const uint8_t* bytes, size_t count)
{
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

struct BinaryContainer
{
    uint64_t refs;  // offset of the first object reference
    uint64_t count; // references (a dictionary's keys and values both)
    uint64_t next;
    uint64_t nodes; // nodes of the expanded tree so far, this container included
};

// Walks the object graph of a binary list from its top object with a heap stack: false when
// it is malformed, cyclic, nests more than `cap` containers or expands (shared objects are
// copied per use) to more than `nodeLimit` nodes.
bool BinaryNestingFits(const uint8_t* data, size_t size, unsigned cap, uint64_t nodeLimit)
{
    if (size < 8 + 32)
        return false;
    const uint8_t* trailer = data + size - 32;
    const size_t offsetSize = trailer[6];
    const size_t refSize = trailer[7];
    const uint64_t objects = ReadBigEndian(trailer + 8, 8);
    const uint64_t top = ReadBigEndian(trailer + 16, 8);
    const uint64_t table = ReadBigEndian(trailer + 24, 8);
    if (offsetSize == 0 || offsetSize > 8 || refSize == 0 || refSize > 8 || objects == 0 || top >= objects ||
        table < 8 || table > size - 32 || objects > (size - 32 - table) / offsetSize)
        return false;
    // A container's references, or false for a malformed object; count 0 for a scalar.
    auto describe = [&](uint64_t object, BinaryContainer* out) {
        uint64_t at = ReadBigEndian(data + table + object * offsetSize, offsetSize);
        if (at < 8 || at >= table)
            return false;
        const uint8_t marker = data[at];
        const uint8_t type = marker >> 4;
        *out = BinaryContainer{0, 0, 0, 1};
        if (type != 0xA && type != 0xC && type != 0xD)
            return true;
        uint64_t count = marker & 0x0F;
        uint64_t refs = at + 1;
        if (count == 0x0F)
        {
            if (at + 2 > table || (data[at + 1] >> 4) != 0x1 || (data[at + 1] & 0x0F) > 3)
                return false;
            const size_t width = size_t(1) << (data[at + 1] & 0x0F);
            if (at + 2 + width > table)
                return false;
            count = ReadBigEndian(data + at + 2, width);
            refs = at + 2 + width;
        }
        if (type == 0xD)
        {
            if (count > UINT64_MAX / 2)
                return false;
            count *= 2;
        }
        if (count > (table - refs) / refSize)
            return false;
        out->refs = refs;
        out->count = count;
        return true;
    };
    // 0 unseen, 1 open (on the path), 2 done with its expanded size in `nodes`.
    std::vector<uint8_t> state(objects, 0);
    std::vector<uint64_t> nodes(objects, 0);
    std::vector<BinaryContainer> path;
    std::vector<uint64_t> pathObjects;
    BinaryContainer first;
    if (!describe(top, &first))
        return false;
    if (first.count == 0)
        return true;
    path.push_back(first);
    pathObjects.push_back(top);
    state[top] = 1;
    while (!path.empty())
    {
        BinaryContainer& current = path.back();
        if (current.next == current.count)
        {
            const uint64_t object = pathObjects.back();
            const uint64_t total = current.nodes;
            state[object] = 2;
            nodes[object] = total;
            path.pop_back();
            pathObjects.pop_back();
            if (!path.empty())
                path.back().nodes = path.back().nodes + total;
            if (total > nodeLimit || (!path.empty() && path.back().nodes > nodeLimit))
                return false;
            continue;
        }
        const uint64_t child = ReadBigEndian(data + current.refs + current.next * refSize, refSize);
        ++current.next;
        if (child >= objects || state[child] == 1)
            return false;
        if (state[child] == 2)
        {
            current.nodes += nodes[child];
            if (current.nodes > nodeLimit)
                return false;
            continue;
        }
        BinaryContainer inner;
        if (!describe(child, &inner))
            return false;
        if (inner.count == 0)
        {
            state[child] = 2;
            nodes[child] = 1;
            current.nodes += 1;
            continue;
        }
        if (path.size() >= cap)
            return false;
        state[child] = 1;
        path.push_back(inner); // `current` is not used past this point
        pathObjects.push_back(child);
    }
    return true;
}

bool NestingFits(const void* data, size_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (size >= 8 && std::memcmp(bytes, "bplist00", 8) == 0)
    {
        // A binary list's objects may be shared; the expanded tree may be this much larger.
        const uint64_t limit = 64 * uint64_t(size) + 1024;
        return BinaryNestingFits(bytes, size, kPlistMaxNesting, limit);
    }
    return XmlNestingFits(std::string_view(static_cast<const char*>(data), size), kPlistMaxNesting);
}
} // namespace propertylist_detail

PlistKind PlistNode::Kind() const
{
    if (!m_Node)
        return PlistKind::kNone;
    switch (plist_get_node_type(m_Node))
    {
        case PLIST_BOOLEAN: return PlistKind::kBoolean;
        case PLIST_UINT: return PlistKind::kInteger;
        case PLIST_REAL: return PlistKind::kReal;
        case PLIST_STRING: return PlistKind::kString;
        case PLIST_ARRAY: return PlistKind::kArray;
        case PLIST_DICT: return PlistKind::kDictionary;
        case PLIST_DATE: return PlistKind::kDate;
        case PLIST_DATA: return PlistKind::kData;
        default: return PlistKind::kOther;
    }
}

PlistNode PlistNode::Get(const char* key) const
{
    if (Kind() != PlistKind::kDictionary || !key)
        return PlistNode();
    return PlistNode(plist_dict_get_item(m_Node, key));
}

PlistNode PlistNode::At(size_t index) const
{
    if (Kind() != PlistKind::kArray || index >= Count())
        return PlistNode();
    return PlistNode(plist_array_get_item(m_Node, static_cast<uint32_t>(index)));
}

size_t PlistNode::Count() const
{
    switch (Kind())
    {
        case PlistKind::kArray: return plist_array_get_size(m_Node);
        case PlistKind::kDictionary: return plist_dict_get_size(m_Node);
        default: return 0;
    }
}

std::vector<std::string> PlistNode::Keys() const
{
    std::vector<std::string> keys;
    if (Kind() != PlistKind::kDictionary)
        return keys;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(m_Node, &it);
    for (;;)
    {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(m_Node, it, &key, &value);
        if (!key)
            break;
        keys.push_back(key);
        std::free(key);
    }
    std::free(it);
    return keys;
}

bool PlistNode::GetString(std::string* out) const
{
    if (Kind() != PlistKind::kString)
        return false;
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(m_Node, &length);
    if (!text)
        return false;
    out->assign(text, static_cast<size_t>(length));
    return true;
}

bool PlistNode::GetBoolean(bool* out) const
{
    if (Kind() != PlistKind::kBoolean)
        return false;
    uint8_t value = 0;
    plist_get_bool_val(m_Node, &value);
    *out = value != 0;
    return true;
}

bool PlistNode::GetInteger(int64_t* out) const
{
    if (Kind() != PlistKind::kInteger)
        return false;
    uint64_t value = 0;
    plist_get_uint_val(m_Node, &value);
    // libplist keeps signed integers as their two's-complement bits.
    *out = static_cast<int64_t>(value);
    return true;
}

bool PlistNode::GetReal(double* out) const
{
    if (Kind() != PlistKind::kReal)
        return false;
    plist_get_real_val(m_Node, out);
    return true;
}

PropertyList::~PropertyList()
{
    if (m_Root)
        plist_free(m_Root);
}

PropertyList::PropertyList(PropertyList&& other) noexcept : m_Root(other.m_Root)
{
    other.m_Root = nullptr;
}

PropertyList& PropertyList::operator=(PropertyList&& other) noexcept
{
    if (this != &other)
    {
        Adopt(other.m_Root);
        other.m_Root = nullptr;
    }
    return *this;
}

void PropertyList::Adopt(void* node)
{
    if (m_Root)
        plist_free(m_Root);
    m_Root = node;
}

bool PropertyList::Parse(const void* data, size_t size)
{
    Adopt(nullptr);
    if (!data || size == 0 || size > UINT32_MAX)
        return false;
    if (!propertylist_detail::NestingFits(data, size))
        return false;
    plist_t root = nullptr;
    plist_from_memory(static_cast<const char*>(data), static_cast<uint32_t>(size), &root);
    m_Root = root;
    return m_Root != nullptr;
}

bool PropertyList::Load(const std::string& path, bool* missing)
{
    Adopt(nullptr);
    struct stat st;
    bool exists = ::stat(path.c_str(), &st) == 0;
    if (missing)
        *missing = !exists;
    std::string bytes;
    if (!exists || !ReadWholeFile(path, &bytes))
        return false;
    return Parse(bytes.data(), bytes.size());
}

PlistDictionaryWriter::PlistDictionaryWriter() : m_Root(plist_new_dict())
{
}

PlistDictionaryWriter::~PlistDictionaryWriter()
{
    plist_free(m_Root);
}

void PlistDictionaryWriter::SetInteger(const std::string& key, int64_t value)
{
    plist_dict_set_item(m_Root, key.c_str(), plist_new_uint(static_cast<uint64_t>(value)));
}

void PlistDictionaryWriter::SetBoolean(const std::string& key, bool value)
{
    plist_dict_set_item(m_Root, key.c_str(), plist_new_bool(value ? 1 : 0));
}

void PlistDictionaryWriter::SetReal(const std::string& key, double value)
{
    plist_dict_set_item(m_Root, key.c_str(), plist_new_real(value));
}

void PlistDictionaryWriter::SetString(const std::string& key, const std::string& value)
{
    plist_dict_set_item(m_Root, key.c_str(), plist_new_string(value.c_str()));
}

bool PlistDictionaryWriter::ToXml(std::string* out) const
{
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(m_Root, &xml, &length);
    if (!xml)
        return false;
    out->assign(xml, length);
    plist_to_xml_free(xml);
    return true;
}
} // namespace pal
