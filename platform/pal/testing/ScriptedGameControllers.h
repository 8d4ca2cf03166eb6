#pragma once
// A game-controller backend whose pads are whatever the test puts in `pads`.
#include "platform/pal/GameControllers.h"

namespace pal
{
class ScriptedGameControllers final : public GameControllerService
{
public:
    bool available = true;
    std::vector<GameControllerState> pads;
    int polls = 0;

    bool IsAvailable() override { return available; }
    void ListControllers(std::vector<GameControllerInfo>& out) override
    {
        out.clear();
        if (available)
            for (const GameControllerState& p : pads)
                out.push_back(p.info);
    }
    void Poll(std::vector<GameControllerState>& out) override
    {
        ++polls;
        out.clear();
        if (available)
            out = pads;
        // A pause press is reported once.
        for (GameControllerState& p : pads)
            p.pausePresses = 0;
    }
};
} // namespace pal
