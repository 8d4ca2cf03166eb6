-- The sample's world components: the "Sample Walker" cube walks between two corners of the
-- ground with the game's ground mover, turning toward where it goes; each arrival sends it back.
local SampleWorld = {}

local corners = {{-1.5, -6.0}, {1.5, -1.0}}
local mover = nil
local goal = 2
local arrivals = 0

local function Walk()
    local c = corners[goal]
    mover:TurnTo(c[1], 0, c[2], 4.0)
    mover:MoveTo(c[1], 0, c[2], 1.2)
end

function SampleWorld.Start()
    local Game = Velmora and Velmora.Game or nil
    local GameObject = QuarnEngine and QuarnEngine.GameObject or nil
    local walker = GameObject ~= nil and GameObject.Find("Sample Walker") or nil
    if Game == nil or Game.GroundMover == nil or walker == nil then
        logWarning("SampleWorld: no walker or no ground mover")
        return
    end
    mover = walker:GetComponent(vlua.typeof(Game.GroundMover))
    if mover == nil then
        logWarning("SampleWorld: the walker has no ground mover")
        return
    end
    log("SampleWorld: ground layer", Game.GameLayers.GroundLayer)
    -- Half the cube's height above whatever ground the mover finds.
    mover:SetOffset(0, 0.2, 0)
    mover:MoveDone(function(arrived)
        if arrived then
            arrivals = arrivals + 1
            log("SampleWorld: walker arrived", arrivals)
            goal = 3 - goal
            Walk()
        end
    end)
    Walk()
end

return SampleWorld
