// Parses the bytes as a property list and walks every node it gave, as the readers of settings
// and configurations do (keys, elements, each scalar read as its kind).
#include <cstddef>
#include <cstdint>
#include <string>
#include "platform/pal/PropertyList.h"

namespace fuzzpropertylist
{
// The tree's depth is bounded by the reader (kPlistMaxNesting), so the walk recurses safely.
void Walk(const pal::PlistNode& node, unsigned depth)
{
    if (node.IsNone() || depth > pal::kPlistMaxNesting + 1)
        return;
    std::string text;
    bool flag = false;
    int64_t whole = 0;
    double real = 0.0;
    node.GetString(&text);
    node.GetBoolean(&flag);
    node.GetInteger(&whole);
    node.GetReal(&real);
    for (const std::string& key : node.Keys())
        Walk(node.Get(key.c_str()), depth + 1);
    if (node.Kind() == pal::PlistKind::kArray)
        for (size_t i = 0; i < node.Count(); ++i)
            Walk(node.At(i), depth + 1);
}
} // namespace fuzzpropertylist

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > pal::kPlistMaxBytes + 1)
        return 0;
    pal::PropertyList list;
    if (list.Parse(data, size))
        fuzzpropertylist::Walk(list.Root(), 0);
    else
        (void)list.ErrorText();
    return 0;
}
