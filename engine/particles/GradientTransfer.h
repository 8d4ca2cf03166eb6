#pragma once
// The gradient's stored form moved beside the curve's, for every component that stores one.
#include "engine/object/serialize/GradientTransfer.h"
