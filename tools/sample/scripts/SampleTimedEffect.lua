-- The bundled burst effect ("SampleBurst" of the "sampleeffects" bundle): an effect control over
-- a particle system and an Animator whose controller raises "Burst" at half of its Idle state's
-- loop (a timeline state behaviour). The script spawns a copy from the pool manager, plays it,
-- logs the first "Burst" the Animator raises and the effect's finish, plays it again a little
-- later and then gives the copy back to the pool. The sample actor's effect trigger spawns the
-- same prefab on "Hit": the script logs the bursts the trigger has running after the first hit.
local SampleTimedEffect = {}

local kBundle, kAsset = "sampleeffects", "SampleBurst"

local function PlayBurst(Runtime, instance)
    local effect = instance:GetComponent(vlua.typeof(Runtime.EffectControl))
    local animator = instance:GetComponent(vlua.typeof(QuarnEngine.Animator))
    if effect == nil or animator == nil then
        logWarning("SampleTimedEffect: the effect has no control or no animator")
        return
    end
    local plays = 0
    local Play
    Play = function()
        plays = plays + 1
        local play = plays
        Runtime.AnimatorEventDispatcher.ListenEventOnce(animator, "Burst", function(parameter, state)
            log("SampleTimedEffect: animator event Burst", play, parameter)
        end)
        effect:AddFinishHandler(function()
            log("SampleTimedEffect: effect finished", play)
            if play < 2 then
                -- Bound to the copy: dropped if it is destroyed meanwhile (its scene unloaded).
                Runtime.Scheduler.DelayFor(instance, Play, 1.0)
            else
                Runtime.PoolManager.Instance:Release(instance)
            end
        end)
        effect:Reset()
        effect:Play()
        log("SampleTimedEffect: effect playing", play)
    end
    Play()
end

-- After the actor's first "Hit" its effect trigger loads the burst from the pool (the first load
-- opens the bundle, so it may take some frames): the count is logged once it shows, or after two
-- seconds without one.
local function WatchActorBurst(Runtime)
    local GameObject = QuarnEngine.GameObject
    local actor = GameObject.Find("Sample Actor")
    local Game = Velmora ~= nil and Velmora.Game or nil
    local triggers = actor ~= nil and Game ~= nil and Game.ActorTriggerSet ~= nil and
        actor:GetComponent(vlua.typeof(Game.ActorTriggerSet)) or nil
    local animator = actor ~= nil and QuarnEngine.Animator ~= nil and actor:GetComponent(vlua.typeof(QuarnEngine.Animator)) or nil
    if triggers == nil or animator == nil then
        logWarning("SampleTimedEffect: no actor trigger set to watch")
        return
    end
    Runtime.AnimatorEventDispatcher.ListenEventOnce(animator, "Hit", function(parameter, state)
        local tries = 0
        local function Check()
            tries = tries + 1
            local running = triggers.RunningEffects
            if running > 0 or tries >= 20 then
                log("SampleTimedEffect: actor hit burst running", running)
            else
                Runtime.Scheduler.DelayFor(actor, Check, 0.1)
            end
        end
        Check()
    end)
end

function SampleTimedEffect.Start()
    local GameObject = QuarnEngine and QuarnEngine.GameObject or nil
    local Runtime = VelmoraRuntime
    if GameObject == nil or Runtime == nil or Runtime.EffectControl == nil or Runtime.AnimatorEventDispatcher == nil or
        Runtime.PoolManager == nil then
        logWarning("SampleTimedEffect: no timed effect")
        return false
    end
    Runtime.PoolManager.Instance:SpawnAsync(kBundle, kAsset, function(instance)
        if instance == nil then
            logWarning("SampleTimedEffect: no timed effect: " .. kBundle .. ":" .. kAsset .. " did not load")
            return
        end
        -- The copy is the bundle's prefab (the first scene has no effect object of its own).
        log("SampleTimedEffect: spawned", instance.name, "from", kBundle .. ":" .. kAsset, "scene copy",
            GameObject.Find("Sample Timed Effect") ~= nil)
        PlayBurst(Runtime, instance)
    end)
    WatchActorBurst(Runtime)
    return true
end

return SampleTimedEffect
