-- ostrilo's LV2 plug-ins in Ardour 7, headless (ardour7-lua), on the dummy
-- audio back end's sine wave: two mono tracks hear it, one through the mono
-- plug-in, and a stereo track hears it through the stereo plug-in; their peak
-- meters give the levels. Then the session is saved, closed and loaded again,
-- and the plug-ins' controls must hold their values.
--   ardour7-lua ardour_session.lua   (OSTRILO_SESSION_DIR, OSTRILO_PHASE,
--   OSTRILO_GAIN, OSTRILO_BIAS from the environment)
-- Phase "create": prints "level plain DB", "level ostrilo DB", "level stereo
-- CHANNEL DB" for channels 0 and 1, and "instances stereo N IN OUT" (how many
-- copies Ardour runs of the stereo plug-in, with its audio inputs and
-- outputs); phase "reload": prints "restored GAIN BIAS", "restored stereo
-- GAIN BIAS" and the rest again. "error: ..." on failure.
local dir = os.getenv("OSTRILO_SESSION_DIR")
local phase = os.getenv("OSTRILO_PHASE")
local gain = tonumber(os.getenv("OSTRILO_GAIN") or "1")
local bias = tonumber(os.getenv("OSTRILO_BIAS") or "0")
local uri = "urn:vexmoor:ostrilo"
local stereoUri = "urn:vexmoor:ostrilo#stereo"

local function say(...)
  print(...)
  io.stdout:flush()
end
local function fail(what)
  say("error: " .. what)
  os.exit(1)
end

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
if not backend then fail("no dummy audio back end") end
backend:set_device_name("Sine Wave")

if phase == "create" then
  if not create_session(dir, "ostrilo", 48000) then fail("cannot create a session in " .. dir) end
  local tracks = Session:new_audio_track(1, 1, nil, 2, "t", ARDOUR.PresentationInfo.max_order,
                                         ARDOUR.TrackMode.Normal, true, false)
  if tracks:size() ~= 2 then fail("cannot add two tracks") end
  local names = { "plain", "ostrilo" }
  local i = 1
  for t in tracks:iter() do
    t:set_name(names[i])
    t:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
    i = i + 1
  end
  local stereo = Session:new_audio_track(2, 2, nil, 1, "stereo", ARDOUR.PresentationInfo.max_order,
                                         ARDOUR.TrackMode.Normal, true, false)
  if stereo:size() ~= 1 then fail("cannot add a stereo track") end
  for t in stereo:iter() do
    t:set_name("stereo")
    t:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
  end
  for _, v in ipairs({ { "ostrilo", uri }, { "stereo", stereoUri } }) do
    local proc = ARDOUR.LuaAPI.new_plugin(Session, v[2], ARDOUR.PluginType.LV2, "")
    if proc:isnil() then fail("Ardour does not find " .. v[2]) end
    local route = Session:route_by_name(v[1])
    if route:add_processor_by_index(proc, 0, nil, true) ~= 0 then fail("cannot add " .. v[2] .. " to " .. v[1]) end
    -- Controls in the description's order: Gain, then Bias.
    if not ARDOUR.LuaAPI.set_processor_param(proc, 0, gain) then fail("cannot set Gain of " .. v[2]) end
    if not ARDOUR.LuaAPI.set_processor_param(proc, 1, bias) then fail("cannot set Bias of " .. v[2]) end
  end
else
  if not load_session(dir, "ostrilo") then fail("cannot load the session in " .. dir) end
end

-- The track's plug-in, checked to be the one with the URI.
local function pluginOn(track, want)
  local route = Session:route_by_name(track)
  if route:isnil() then fail("no track '" .. track .. "' in the session") end
  local proc = route:nth_plugin(0)
  if proc:isnil() then fail("the track '" .. track .. "' has no plug-in") end
  local plugin = proc:to_insert():plugin(0)
  if plugin:unique_id() ~= want then fail("the track's plug-in is " .. plugin:unique_id()) end
  return proc
end
local proc = pluginOn("ostrilo", uri)
local stereoProc = pluginOn("stereo", stereoUri)
if phase ~= "create" then
  say(string.format("restored %.6g %.6g", ARDOUR.LuaAPI.get_processor_param(proc, 0, true),
                    ARDOUR.LuaAPI.get_processor_param(proc, 1, true)))
  say(string.format("restored stereo %.6g %.6g", ARDOUR.LuaAPI.get_processor_param(stereoProc, 0, true),
                    ARDOUR.LuaAPI.get_processor_param(stereoProc, 1, true)))
end
local insert = stereoProc:to_insert()
say(string.format("instances stereo %d %d %d", insert:get_count(), insert:input_streams():n_audio(),
                  insert:output_streams():n_audio()))

-- Two seconds of the sine through both tracks, as the engine runs them.
os.execute("sleep 2")
for _, name in ipairs({ "plain", "ostrilo" }) do
  local level = Session:route_by_name(name):peak_meter():meter_level(0, ARDOUR.MeterType.MeterPeak)
  say(string.format("level %s %.2f", name, level))
end
for channel = 0, 1 do
  local level = Session:route_by_name("stereo"):peak_meter():meter_level(channel, ARDOUR.MeterType.MeterPeak)
  say(string.format("level stereo %d %.2f", channel, level))
end

if phase == "create" and Session:save_state("", false, false, false, false, false) ~= 0 then
  fail("cannot save the session")
end
close_session()
say("done")
