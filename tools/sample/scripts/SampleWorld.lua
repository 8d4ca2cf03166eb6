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
    -- The walker goes to and fro for as long as the sample runs: its first few legs are logged.
    if arrivals <= 4 then
        log("SampleWorld: rig placement", name, rig:GetFollowIndex(), "of", rig.FollowCount, tween ~= nil)
    end
end

-- The walker's blob shadow and the footprints it leaves (the framework's scene helpers): the
-- generator's materials, held by "Sample Scene Helper Materials" (shadow first), a footprint
-- every 24 frames that its shader fades out after its time.
local walkerObject = nil
local footprint = nil
local steps = 0
local stepFrames = 0
local ambiance = nil
local ambianceLogged = false
-- The actor's spine while an attack swings it: the furthest turn seen frame by frame over the
-- whole attack, so the check does not hang on where one frame's time step happens to land.
local swing = nil

local function MakeSceneHelpers()
    local Scene = VelmoraRuntime
    if Scene == nil or Scene.SimpleShadow == nil or Scene.Footprint == nil then
        logWarning("SampleWorld: no scene helpers")
        return
    end
    local holder = QuarnEngine.GameObject.Find("Sample Scene Helper Materials")
    local renderer = holder ~= nil and holder:GetComponent(vlua.typeof(QuarnEngine.MeshRenderer)) or nil
    local materials = renderer ~= nil and renderer.sharedMaterials or nil
    if materials == nil or materials.Length < 2 or materials[0] == nil or materials[1] == nil then
        logWarning("SampleWorld: no shadow and footprint materials")
        return
    end
    log("SampleWorld: scene helper materials", materials[0].name, materials[1].name)
    local shadow = Scene.SimpleShadow.AddTo(walkerObject, materials[0], Vector2.New(0.5, 0.5))
    log("SampleWorld: blob shadow", tostring(shadow ~= nil))
    footprint = Scene.Footprint.Create(materials[1], Vector2.New(0.12, 0.25), 5, 1)
    -- The ground's ambiance: the audio items bundle's looping low bell.
    local ground = QuarnEngine.GameObject.Find("Sample Ground")
    if Scene.AmbianceAudio ~= nil and ground ~= nil then
        ambiance = Scene.AmbianceAudio.AddTo(ground, "sampleaudioitems", "SampleAmbiance")
    end
end

-- Every frame (from the main script): a footprint behind the walker now and then.
function SampleWorld.Step()
    if swing ~= nil and swing.spine ~= nil then
        swing.furthest = math.min(swing.furthest, swing.spine.localRotation.z)
    end
    if footprint == nil or walkerObject == nil then
        return
    end
    stepFrames = stepFrames + 1
    if ambiance ~= nil and not ambianceLogged and ambiance.IsPlaying then
        ambianceLogged = true
        log("SampleWorld: ambiance playing true")
    end
    if stepFrames % 24 ~= 0 then
        return
    end
    local t = walkerObject.transform
    local p = t.position
    VelmoraRuntime.FootprintManager.Add(footprint, Vector3.New(p.x, p.y - 0.2, p.z), t.forward, t.right)
    steps = steps + 1
    if steps == 1 or steps % 50 == 0 then
        log("SampleWorld: footprints laid", steps)
    end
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
    walkerObject = walker
    if walker ~= nil and not pcall(MakeSceneHelpers) then
        logWarning("SampleWorld: the scene helpers failed")
    end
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
            if arrivals <= 4 then
                log("SampleWorld: walker arrived", arrivals)
            end
            goal = 3 - goal
            if rig ~= nil then
                StepRig()
            end
            Walk()
        end
    end)
    Walk()
    SampleWorld.StartActor(Game, GameObject)
end

-- The "Sample Actor" attacks every two seconds: its view flashes it and plays a hit sequence,
-- its trigger set gets "Hit" (a small camera shake) and then "Step" (the footstep: the bell
-- sound and a dust cube at the foot from the pool). The sound limit lets one rationed sound play.
-- With its Animator the attack is the controller's Spin state, whose timeline raises both events
-- at the actor's own times; without one the script raises them.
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
    local animator = QuarnEngine.Animator ~= nil and actor:GetComponent(vlua.typeof(QuarnEngine.Animator)) or nil
    local Dispatcher = VelmoraRuntime.AnimatorEventDispatcher
    -- The skinned body: the hit flash tints it through the framework renderer beside its skinned
    -- mesh renderer, and the attack swings its spine bone.
    local framework = VelmoraRuntime.VelmoraRenderer ~= nil and actor:GetComponent(vlua.typeof(VelmoraRuntime.VelmoraRenderer)) or nil
    local skinned = QuarnEngine.SkinnedMeshRenderer ~= nil and actor:GetComponent(vlua.typeof(QuarnEngine.SkinnedMeshRenderer)) or nil
    local spine = actor.transform:Find("Hips/Spine")
    local attacks = 0
    local Attack, AwaitAttack
    local Time = QuarnEngine.Time
    local kAttackEvery = 2.0
    local nextAttack = 0
    -- The actor attacks every two seconds of game time for as long as the client runs: its first attacks are
    -- logged, the rest go quietly (the log stays readable).
    local kLoggedAttacks = 3
    local function Say(attack, ...)
        if attack <= kLoggedAttacks then
            log(...)
        end
    end
    local function LogStep(attack)
        local dust = GameObject.Find("Sample Step Dust(Clone)") or GameObject.Find("Sample Step Dust")
        Say(attack, "SampleWorld: actor step", attack, "dust", dust ~= nil and dust.activeInHierarchy)
    end
    Attack = function()
        -- The last attack's whole swing has played by now: did the spine turn?
        if swing ~= nil then
            Say(swing.attack, "SampleWorld: actor spine turned in attack", swing.attack, swing.spine ~= nil and swing.furthest < -0.2)
            swing = nil
        end
        attacks = attacks + 1
        local attack = attacks
        view:PlayHitFlash()
        if attack == 1 then
            -- The flash's variant bit (2) is on for the renderer that draws the skinned body.
            local flashed = framework ~= nil and skinned ~= nil and framework.Renderer == skinned and
                math.floor(framework.Keywords / 4) % 2 == 1
            log("SampleWorld: actor hit flash on its skinned body", flashed)
        end
        view:PlayHitSequence("Hit", function(share)
            Say(attack, "SampleWorld: actor attack", attack, "hit share", share)
        end)
        if animator ~= nil and Dispatcher ~= nil then
            -- The footstep trigger heard "Step" first (it registered at awake).
            swing = {spine = spine, furthest = 0, attack = attack}
            Dispatcher.ListenEventOnce(animator, "Step", function(parameter, state)
                LogStep(attack)
            end)
            animator:SetTrigger("Toggle")
            Say(attack, "SampleWorld: actor attack", attack, "by its animator")
        else
            triggers:RaiseEvent("Hit")
            Scheduler.DelayFor(actor, function()
                triggers:RaiseEvent("Step")
                LogStep(attack)
            end, 0.5)
        end
        -- Bound to the actor: once its scene is gone (the debug walk loaded in its place) the
        -- next attack is dropped instead of reaching for destroyed components.
        if Time ~= nil then
            nextAttack = Time.time + kAttackEvery
            AwaitAttack()
        else
            Scheduler.DelayFor(actor, Attack, kAttackEvery)
        end
    end
    -- The attacks keep the game's clock, not the machine's: at a loaded machine's few frames a
    -- second the game's time runs slower than the machine's (each frame's step is capped), and
    -- attacks on the machine's clock then shake the camera for most of the game's time (and with a
    -- fixed step per frame the game's clock can run faster than the machine's too). The clock is
    -- looked at again at least ten times a machine's second.
    AwaitAttack = function()
        local left = nextAttack - Time.time
        if left <= 0 then
            Attack()
        else
            Scheduler.DelayFor(actor, AwaitAttack, math.min(left, 0.1))
        end
    end
    Attack()
end

return SampleWorld
