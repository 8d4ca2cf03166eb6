// Reads the bytes as JSON into a nested, array-heavy script object (arrays and lists of
// values, strings, curves, references and nested classes and structs, fixed buffers) through
// the JSON read commands, with and without the transfer options, onto both a fresh object
// and one whose arrays already hold elements; then writes the result back.
#include <cstddef>
#include <cstdint>
#include <string>
#include "engine/json/JSONTransferTypes.h"
#include "engine/scripting/serialization/ManagedTransferCommands.h"
#include "tests/engine/json/managed/JSONManagedTestSupport.h"

namespace fuzzjsonfields
{
managed::Ref<jsonmftest::Deep> Populated()
{
    using namespace jsonmftest;
    managed::Ref<Deep> deep = managed::New<Deep>();
    deep->ints = IntArray({1, 2, 3});
    deep->points = managed::Array::New(managed::ClassOf<Point>(), 2);
    deep->leaves = managed::Array::New(Leaf::StaticClass(), 2);
    deep->leaves->SetRef(0, managed::New<Leaf>().Get());
    deep->leafList = managed::New<managed::List<managed::Ref<Leaf>>>();
    deep->leafList->Add(managed::New<Leaf>());
    deep->nodes = managed::Array::New(DeepNode::StaticClass(), 1);
    return deep;
}
} // namespace fuzzjsonfields

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace jsonmftest;
    EnsureJSONManagedStarted();
    static ScriptCacheEntry* entry = new ScriptCacheEntry(Deep::StaticClass());
    const std::string text(reinterpret_cast<const char*>(data), size);
    const uint32_t optionSets[] = {0, kJSONOptionFileIdentifiers | kManagedTransferSkipCallbacks,
                                   kManagedTransferLoadingThread};
    for (uint32_t options : optionSets)
    {
        managed::Ref<Deep> fresh = managed::New<Deep>();
        ReadJSON(text, fresh.Get(), &entry->entry, options);
        managed::Ref<Deep> populated = fuzzjsonfields::Populated();
        ReadJSON(text, populated.Get(), &entry->entry, options);
        // What was read must write back (and read again) without harm.
        std::string written = WriteJSON(populated.Get(), &entry->entry, options);
        ReadJSON(written, fresh.Get(), &entry->entry, options);
    }
    return 0;
}
