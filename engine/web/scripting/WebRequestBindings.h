#pragma once
// The engine calls behind the scripting web request and handler classes of namespace
// "QuarnEngine.Networking", registered under their full names. The signature types below are
// shared by the registration and by the managed classes that resolve the calls, so a
// mismatch raises System.MissingMethodException instead of calling through a wrong type.
// Receivers and object arguments cross as managed::Object* whose first field (byte 16) is the
// native pointer.
#include <cstdint>
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
struct Hash128;
}

namespace webrequestcalls
{
typedef void (*CreateCall)(managed::Object* self);
typedef void (*DestroyCall)(managed::Object* self);
typedef managed::Ref<managed::String> (*StringGetter)(managed::Object* self);
typedef managed::Ref<managed::Array> (*BytesGetter)(managed::Object* self);
typedef managed::Ref<managed::Object> (*ObjectGetter)(managed::Object* self);
typedef void (*StringSetter)(managed::Object* self, managed::String* value);
typedef void (*ObjectSetter)(managed::Object* self, managed::Object* value);
typedef void (*CreateAssetBundleCall)(managed::Object* self, managed::String* url, managed::String* name,
                                      QuarnEngine::Hash128* hash, uint32_t crc);
typedef void (*CreateAudioClipCall)(managed::Object* self, managed::String* url, int32_t audioType);
typedef void (*CreateTextureCall)(managed::Object* self, bool readable);
typedef void (*CreateRawCall)(managed::Object* self, managed::Array* data);
typedef void (*SetMethodCall)(managed::Object* self, int32_t method);
typedef int64_t (*Int64Getter)(managed::Object* self);
typedef uint64_t (*UInt64Getter)(managed::Object* self);
typedef float (*FloatGetter)(managed::Object* self);
typedef bool (*BoolGetter)(managed::Object* self);
typedef void (*SetHeaderCall)(managed::Object* self, managed::String* name, managed::String* value);
typedef managed::Ref<managed::String> (*HeaderGetter)(managed::Object* self, managed::String* name);
} // namespace webrequestcalls

// Registers every call (idempotent).
void RegisterWebRequestBindings();
