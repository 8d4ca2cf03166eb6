#pragma once
// The engine's opaque names for the managed runtime's entities. The runtime owns them all.
#include <cstdint>
#include "engine/object/ScriptingGCHandle.h"

namespace managed
{
class Class;
class Method;
class Field;
class Image;
class String;
class Array;
class Exception;
struct Domain;
struct ThreadRecord;
struct LivenessState;
} // namespace managed

typedef managed::Class* ScriptingClassPtr;
typedef managed::Method* ScriptingMethodPtr;
typedef managed::Field* ScriptingFieldPtr;
// A type is its class record in this runtime.
typedef managed::Class* ScriptingTypePtr;
typedef managed::Image* ScriptingImagePtr;
typedef managed::Domain* ScriptingDomainPtr;
typedef managed::String* ScriptingStringPtr;
typedef managed::Array* ScriptingArrayPtr;
typedef managed::Exception* ScriptingExceptionPtr;
typedef managed::ThreadRecord* ScriptingThreadPtr;
typedef managed::LivenessState* ScriptingLivenessStatePtr;
