#pragma once
// Property lists (XML or binary) read through libplist. A PlistNode is a read-only view
// into a PropertyList that owns the tree; it is valid while the owner lives.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pal
{
enum class PlistKind
{
    kNone, // no node (missing key, index out of range, empty document)
    kBoolean,
    kInteger,
    kReal,
    kString,
    kArray,
    kDictionary,
    kDate,
    kData,
    kOther,
};

class PlistNode
{
public:
    PlistNode() = default;
    explicit PlistNode(void* node) : m_Node(node) {}

    PlistKind Kind() const;
    bool IsNone() const { return m_Node == nullptr; }

    // A dictionary's value for the key; none for other kinds or a missing key.
    PlistNode Get(const char* key) const;
    // An array's element; none out of range or for other kinds.
    PlistNode At(size_t index) const;
    // Elements of an array or entries of a dictionary; 0 for other kinds.
    size_t Count() const;
    std::vector<std::string> Keys() const;

    // Each is false, leaving *out alone, unless the node is of that kind.
    bool GetString(std::string* out) const;
    bool GetBoolean(bool* out) const;
    bool GetInteger(int64_t* out) const;
    bool GetReal(double* out) const;

    void* Handle() const { return m_Node; }

private:
    void* m_Node = nullptr;
};

// No property list nests deeper than this many arrays and dictionaries; deeper input is
// refused before libplist sees it (its binary reader and its release recurse per level, and
// lists are read on worker threads with small stacks). Far above what any list here holds.
constexpr unsigned kPlistMaxNesting = 32;

class PropertyList
{
public:
    PropertyList() = default;
    ~PropertyList();
    PropertyList(PropertyList&& other) noexcept;
    PropertyList& operator=(PropertyList&& other) noexcept;
    PropertyList(const PropertyList&) = delete;
    PropertyList& operator=(const PropertyList&) = delete;

    // Parses XML or binary property-list bytes. False (and an empty list) when they do not
    // form one, nest deeper than kPlistMaxNesting, or (binary) share objects so much that the
    // tree would be many times larger than the bytes.
    bool Parse(const void* data, size_t size);
    // Reads and parses a file. False when it is missing, unreadable or malformed; *missing
    // (when given) tells the first case apart.
    bool Load(const std::string& path, bool* missing = nullptr);

    PlistNode Root() const { return PlistNode(m_Root); }
    // Takes ownership of a libplist node.
    void Adopt(void* node);

private:
    void* m_Root = nullptr;
};

// Builds an XML property list of one dictionary level; used by the preferences file.
class PlistDictionaryWriter
{
public:
    PlistDictionaryWriter();
    ~PlistDictionaryWriter();
    PlistDictionaryWriter(const PlistDictionaryWriter&) = delete;
    PlistDictionaryWriter& operator=(const PlistDictionaryWriter&) = delete;

    void SetInteger(const std::string& key, int64_t value);
    void SetBoolean(const std::string& key, bool value);
    void SetReal(const std::string& key, double value);
    void SetString(const std::string& key, const std::string& value);
    // The XML text; false when libplist cannot write it.
    bool ToXml(std::string* out) const;

private:
    void* m_Root;
};
} // namespace pal
