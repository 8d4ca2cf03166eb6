#include "bridge/VelmoraIOS.h"
