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
    SampleWorld.StartActor(Game, GameObject)
end

-- The "Sample Actor" attacks every two seconds: its view flashes it and plays a hit sequence,
-- its trigger set gets "Hit" (a small camera shake) and then "Step" (the footstep: the bell
-- sound and a dust cube at the foot from the pool). The sound limit lets one rationed sound play.
function SampleWorld.StartActor(Game, GameObject)
    local actor = GameObject.Find("Sample Actor")
    if Game.ActorView == nil or actor == nil then
        logWarning("SampleWorld: no actor or no actor view")
        return
    end
    local view = actor:GetComponent(vlua.typeof(Game.ActorView))
    local triggers = actor:GetComponent(vlua.typeof(Game.ActorTriggerSet))
    local Scheduler = VelmoraRuntime ~= nil and VelmoraRuntime.Scheduler or nil
    if view == nil or triggers == nil or Scheduler == nil then
        logWarning("SampleWorld: the actor has no view or trigger set")
        return
    end
    Game.SoundTrigger.SetMaxPlaying(1)
    local attacks = 0
    local Attack
    Attack = function()
        attacks = attacks + 1
        view:PlayHitFlash()
        view:PlayHitSequence("Hit", function(share)
            log("SampleWorld: actor attack", attacks, "hit share", share)
        end)
        triggers:RaiseEvent("Hit")
        Scheduler.Delay(function()
            triggers:RaiseEvent("Step")
            local dust = GameObject.Find("Sample Step Dust(Clone)") or GameObject.Find("Sample Step Dust")
            log("SampleWorld: actor step", attacks, "dust", dust ~= nil and dust.activeInHierarchy)
        end, 0.5)
        Scheduler.Delay(Attack, 2.0)
    end
    Attack()
end

return SampleWorld
