-- The sample's world components: the "Sample Walker" cube walks between two corners of the
-- ground with the game's ground mover, turning toward where it goes; each arrival sends it back.
-- The "Sample Rig" camera in the top-right corner follows it with the game camera, switching
-- between its "Near" and "Far" placements at each arrival and swinging round by 30 degrees.
local SampleWorld = {}

local corners = {{-1.5, -6.0}, {1.5, -1.0}}
local mover = nil
local goal = 2
local arrivals = 0
local rig = nil

local function StepRig()
    local name = arrivals % 2 == 1 and "Far" or "Near"
    rig:SelectName(name)
    local tween = rig:TweenAdditionRotation(arrivals % 2 == 1 and 30 or 0, 1.0)
    log("SampleWorld: rig placement", name, rig:GetFollowIndex(), "of", rig.FollowCount, tween ~= nil)
end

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
    local rigObject = GameObject.Find("Sample Rig")
    rig = rigObject ~= nil and Game.GameCamera ~= nil and rigObject:GetComponent(vlua.typeof(Game.GameCamera)) or nil
    if rig ~= nil then
        rig:SelectIndex(0)
        rig:SnapToTarget()
        log("SampleWorld: rig follows", rig.Target ~= nil, "placements", rig.FollowCount)
        -- The rig camera's post effect, its switches set by the quality level.
        local post = Game.PostEffect ~= nil and rigObject:GetComponent(vlua.typeof(Game.PostEffect)) or nil
        if post ~= nil then
            log("SampleWorld: rig post effect saturation", post.EnableSaturation, "vignette", post.EnableVignette,
                "bloom", post.EnableBloom)
        end
    end
    -- Half the cube's height above whatever ground the mover finds.
    mover:SetOffset(0, 0.2, 0)
    mover:MoveDone(function(arrived)
        if arrived then
            arrivals = arrivals + 1
            log("SampleWorld: walker arrived", arrivals)
            goal = 3 - goal
            if rig ~= nil then
                StepRig()
            end
            Walk()
        end
    end)
    Walk()
end

return SampleWorld
