-- The video panel (SampleVideo.cpp): a second player draws the bars clip into the panel's
-- 256 x 256 render texture. Every 10 frames this script reads the texture's centre pixel back
-- through a 1 x 1 texture; 120 frames in it logs how many different colours it saw (the clip
-- shows a new colour every half second) and whether the band above the picture stayed black.
local SampleVideo = {}
local GameObject = QuarnEngine.GameObject

local kCheckFrame = 120
local target = nil
local probe = nil
local frames = 0
local colours = {}
local colourCount = 0
local bandBlack = true

function SampleVideo.Start()
    local panel = GameObject.Find("Video Panel")
    local renderer = panel ~= nil and panel:GetComponent(vlua.typeof(QuarnEngine.MeshRenderer)) or nil
    local material = renderer ~= nil and renderer.sharedMaterial or nil
    target = material ~= nil and material:GetTexture("_MainTex") or nil
    probe = QuarnEngine.Texture2D.New(1, 1)
    log("SampleVideo: panel found", panel ~= nil, "texture", target ~= nil and target.width or 0, "x",
        target ~= nil and target.height or 0)
end

local function Read(x, y)
    local previous = QuarnEngine.RenderTexture.active
    QuarnEngine.RenderTexture.active = target
    probe:ReadPixels({x = x, y = y, width = 1, height = 1}, 0, 0)
    QuarnEngine.RenderTexture.active = previous
    local c = probe:GetPixel(0, 0)
    return math.floor(c.r * 4 + 0.5), math.floor(c.g * 4 + 0.5), math.floor(c.b * 4 + 0.5)
end

function SampleVideo.Update()
    if target == nil or probe == nil or frames > kCheckFrame then
        return
    end
    frames = frames + 1
    if frames % 10 == 0 then
        local r, g, b = Read(128, 128)
        local key = r .. "," .. g .. "," .. b
        if colours[key] == nil and (r + g + b) > 0 then
            colours[key] = true
            colourCount = colourCount + 1
        end
        local br, bg, bb = Read(128, 250)
        bandBlack = bandBlack and br + bg + bb == 0
    end
    if frames == kCheckFrame then
        log("SampleVideo: panel colours seen", colourCount, "changing", colourCount >= 2, "band black", bandBlack)
    end
end

return SampleVideo
