#include "platform/pal/PropertyList.h"

#include "platform/pal/FileUtil.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <plist/plist.h>
#include <sys/stat.h>

namespace pal
{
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
