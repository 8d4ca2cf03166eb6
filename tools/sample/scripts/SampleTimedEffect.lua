-- The "Sample Timed Effect": an effect control over a particle system and an Animator whose
-- controller raises "Burst" at half of its Idle state's loop (a timeline state behaviour). The
-- script plays it, logs the first "Burst" the Animator raises and the effect's finish, and plays
-- it again a little later.
local SampleTimedEffect = {}

function SampleTimedEffect.Start()
    local GameObject = QuarnEngine and QuarnEngine.GameObject or nil
    local Runtime = VelmoraRuntime
    local object = GameObject ~= nil and GameObject.Find("Sample Timed Effect") or nil
    if object == nil or Runtime == nil or Runtime.EffectControl == nil or Runtime.AnimatorEventDispatcher == nil then
        logWarning("SampleTimedEffect: no timed effect")
        return false
    end
    local effect = object:GetComponent(vlua.typeof(Runtime.EffectControl))
    local animator = object:GetComponent(vlua.typeof(QuarnEngine.Animator))
    if effect == nil or animator == nil then
        logWarning("SampleTimedEffect: the effect has no control or no animator")
        return false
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
                Runtime.Scheduler.Delay(Play, 1.0)
            end
        end)
        effect:Reset()
        effect:Play()
        log("SampleTimedEffect: effect playing", play)
    end
    Play()
    return true
end

return SampleTimedEffect
