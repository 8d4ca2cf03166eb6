#pragma once
// The object model as the clip tests need it (classes numbered with the clip classes, a
// receiver of the motion and controller messages), a log capture, and whole-clip streams.
#include <string>
#include <vector>
#include "engine/animation/AnimationClip.h"
#include "engine/object/serialize/TypeTree.h"

namespace cliptest
{
// Stands in for an animator: records the messages that reach it.
class MotionUserObject : public Object
{
public:
    explicit MotionUserObject(MemLabelId label = kMemBaseObject);
    const Type* GetTypeRecord() const override;
    ObjectUserList users;
    std::vector<int> received; // message ids
};

struct LoggedEntry
{
    std::string text;
    int32_t mode;
    int32_t instanceID;
};
// Collects the log entries made between construction and destruction.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    const std::vector<LoggedEntry>& Entries() const;
    int Count(const std::string& text) const;
    bool ContainsPart(const std::string& part) const;
};

// A clip with an instance id; DestroyClip runs its clean-up and deletes it.
AnimationClip* NewClip(const char* name = "Clip");
void DestroyClip(AnimationClip* clip);

dynamic_array<uint8_t> WriteClip(AnimationClip& clip, uint32_t options = 0);
// False when the reader ran out of data.
bool ReadClip(AnimationClip& clip, dynamic_array<uint8_t>& buffer, uint32_t options = 0);
bool ReadClipSwapped(AnimationClip& clip, dynamic_array<uint8_t>& buffer);
void BuildClipTree(AnimationClip& clip, TypeTree& tree, uint32_t options = 0);
bool ReadClipWithTree(AnimationClip& clip, const TypeTree& tree, dynamic_array<uint8_t>& buffer, uint32_t options = 0);
// Index of the first node with this field name, or -1.
int FindNode(const TypeTree& tree, const char* name);

// The animator asset classes and the test component class (tests/engine/animation/module).
void RegisterModuleTestClasses();
// Class registrations of other test files of the program, run before the classes are numbered
// (a file adds its own from a static initialiser).
typedef void (*ClipTestClassRegistration)();
bool AddClipTestClassRegistration(ClipTestClassRegistration registration);
// Their class start-up (message handlers, field renames), once the classes are numbered.
void InitializeModuleTestClasses();

bool SameBytes(const dynamic_array<uint8_t>& a, const dynamic_array<uint8_t>& b);
uint32_t U32At(const dynamic_array<uint8_t>& b, size_t at);
float F32At(const dynamic_array<uint8_t>& b, size_t at);
} // namespace cliptest
