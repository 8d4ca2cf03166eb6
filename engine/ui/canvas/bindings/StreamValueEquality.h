#pragma once
// The scripting values' equality now lives beside the values (several modules' lists use it).
#include "engine/scripting/api/ScriptingValueEquality.h"
