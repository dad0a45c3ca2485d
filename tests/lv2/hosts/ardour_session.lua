-- ostrilo's LV2 plug-in in Ardour 7, headless (ardour7-lua), on the dummy
-- audio back end's sine wave: two mono tracks hear it, one through the
-- plug-in, and their peak meters give the levels. Then the session is saved,
-- closed and loaded again, and the plug-in's controls must hold their values.
--   ardour7-lua ardour_session.lua   (OSTRILO_SESSION_DIR, OSTRILO_PHASE,
--   OSTRILO_GAIN, OSTRILO_BIAS from the environment)
-- Phase "create": prints "level plain DB", "level ostrilo DB"; phase "reload":
-- prints "restored GAIN BIAS" and the levels again. "error: ..." on failure.
local dir = os.getenv("OSTRILO_SESSION_DIR")
local phase = os.getenv("OSTRILO_PHASE")
local gain = tonumber(os.getenv("OSTRILO_GAIN") or "1")
local bias = tonumber(os.getenv("OSTRILO_BIAS") or "0")
local uri = "urn:vexmoor:ostrilo"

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
  local proc = ARDOUR.LuaAPI.new_plugin(Session, uri, ARDOUR.PluginType.LV2, "")
  if proc:isnil() then fail("Ardour does not find " .. uri) end
  local route = Session:route_by_name("ostrilo")
  if route:add_processor_by_index(proc, 0, nil, true) ~= 0 then fail("cannot add the plug-in to the track") end
  -- Controls in the description's order: Gain, then Bias.
  if not ARDOUR.LuaAPI.set_processor_param(proc, 0, gain) then fail("cannot set Gain") end
  if not ARDOUR.LuaAPI.set_processor_param(proc, 1, bias) then fail("cannot set Bias") end
else
  if not load_session(dir, "ostrilo") then fail("cannot load the session in " .. dir) end
end

local route = Session:route_by_name("ostrilo")
if route:isnil() then fail("no track 'ostrilo' in the session") end
local proc = route:nth_plugin(0)
if proc:isnil() then fail("the track has no plug-in") end
local plugin = proc:to_insert():plugin(0)
if plugin:unique_id() ~= uri then fail("the track's plug-in is " .. plugin:unique_id()) end
if phase ~= "create" then
  say(string.format("restored %.6g %.6g", ARDOUR.LuaAPI.get_processor_param(proc, 0, true),
                    ARDOUR.LuaAPI.get_processor_param(proc, 1, true)))
end

-- Two seconds of the sine through both tracks, as the engine runs them.
os.execute("sleep 2")
for _, name in ipairs({ "plain", "ostrilo" }) do
  local level = Session:route_by_name(name):peak_meter():meter_level(0, ARDOUR.MeterType.MeterPeak)
  say(string.format("level %s %.2f", name, level))
end

if phase == "create" and Session:save_state("", false, false, false, false, false) ~= 0 then
  fail("cannot save the session")
end
close_session()
say("done")
