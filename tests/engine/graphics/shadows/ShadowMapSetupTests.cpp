#include <gtest/gtest.h>
#include "engine/graphics/shadows/ShadowMapSetup.h"
