#include "engine/player/services/PlayerServiceHooks.h"

PlayerServiceHooks& GetPlayerServiceHooks()
{
    static PlayerServiceHooks s_Hooks;
    return s_Hooks;
}
