-- The frame statistics overlay on a screen of its own: a text in the page's top-left corner that
-- the game's FrameStatsOverlay (on the text's own object) fills once a second with the frames
-- per second, the engine's memory and the scripts' memory, switched on with its command word.
local SampleStats = {}

local kCommandWord = "showstats"

-- What the overlay reads for the scripts' figure: the Lua heap in kilobytes (thousands of bytes).
function GetScriptMemoryCount()
    return collectgarbage("count")
end

function SampleStats.Add(SampleScreens, MakeLabel)
    if Velmora == nil or Velmora.Game == nil or Velmora.Game.FrameStatsOverlay == nil then
        return
    end
    local Overlay = Velmora.Game.FrameStatsOverlay
    Overlay.SetOverlayCommand(kCommandWord)
    local holder, label = MakeLabel("Frame statistics: the first report comes after a second", 14)
    holder.name = "Frame Stats Text"
    local overlay = Overlay.GetOrAdd(holder)
    overlay.StatsText = label
    local reported = false
    local caption, captionLabel = MakeLabel("Stats: the game's frame statistics overlay, turned on by its command word: the frame rate and the engine's and scripts' memory, once a second.", 11)
    -- Both wrap at a least scale on a narrow window.
    local SamplePageFit = require("SamplePageFit")
    SamplePageFit.Caption(holder, label)
    SamplePageFit.Caption(caption, captionLabel)
    -- Its first report comes a second of game time after it starts: the fit is read on both texts.
    SamplePageFit.filling["Stats"] = function()
        return overlay.LastText == ""
    end
    SampleScreens.Add({
        name = "Stats",
        items = {{"Frame Stats Text", 8, 30, 440, 24, object = holder}, {"Stats Caption", 8, 196, 440, 30, object = caption}},
        Step = function()
            if not reported and overlay.LastText ~= "" then
                reported = true
                log("SampleStats: " .. overlay.LastText)
            end
        end,
    })
end

return SampleStats
