-- The sample's movie (Data/samplemovie.mp4) through the platform media player: the first scene's
-- "Movie Screen" right of the pictures plays it in a loop on its own texture (SampleMovie.cpp),
-- and once, at frame 30, this script plays it over the whole screen through the platform layer's
-- full-screen call: no controls, a tap ends it, aspect fit on a black background. The engine
-- pauses while the movie plays and resumes when it ends. Runs that quit after a number of frames
-- (the tests) leave the full-screen movie out unless "-sample-movie" is given.
local SampleMovie = {}

local kFullScreenFrame = 30
local kControlCancelOnInput = 2
local kScalingAspectFit = 1
local started = false

function SampleMovie.Step(frames, Argument)
    if started or frames ~= kFullScreenFrame then
        return
    end
    started = true
    if Argument("quit-after-frames") ~= nil and Argument("sample-movie") == nil then
        return
    end
    local iOS = QuarnEngine.iOS
    local playback = iOS ~= nil and iOS.MoviePlayback or nil
    if playback == nil then
        return -- a player without the platform layer's movies
    end
    local ok, result = pcall(playback.PlayFullScreen, "Data/samplemovie.mp4", Color.New(0, 0, 0, 1),
        kControlCancelOnInput, kScalingAspectFit)
    log("SampleMovie: full-screen movie started", ok and result, ok and "" or tostring(result))
    -- A latch for scripted input: the movie is up (the tests tap it away once this file exists).
    local marker = io.open(QuarnEngine.Application.persistentDataPath .. "/sample_movie_playing", "w")
    if marker ~= nil then
        marker:write("playing\n")
        marker:close()
    end
end

-- The engine's pause broadcast while the full-screen movie plays.
function SampleMovie.Paused(paused)
    if started then
        log("SampleMovie: engine paused", paused)
    end
end

-- The showcase screen: the world with the movie screen right of the pictures. `CaptionItems`
-- answers a caption's dark band and its text as two items (the Video screen's too).
function SampleMovie.Screen(CaptionItems)
    local back, caption = CaptionItems("Movie Caption", "Movie: the screen right of the pictures plays samplemovie.mp4 through the platform media player; at frame 30 it plays once over the whole screen.", false)
    return {
        name = "Movie",
        world = true,
        -- The flare and the halo glare over the pictures and the movie screen: off here.
        glare = false,
        items = {back, caption},
        Show = function()
            log("SampleMovie: movie screen found", QuarnEngine.GameObject.Find("Movie Screen") ~= nil)
        end,
    }
end

return SampleMovie
