-- Like post.lua, but each connection waits DELAY ms between posts (wrk's delay()),
-- so a few connections make a steady stream of writes beside a read benchmark.
local bodies = {}
local next_index = 1
local threads = 0
local pause = 2

function setup(thread)
  thread:set("id", threads)
  threads = threads + 1
end

function init(args)
  for line in io.lines(args[1]) do bodies[#bodies + 1] = line end
  pause = tonumber(args[2] or "2")
  next_index = (id * math.floor(#bodies / 8) + math.floor(#bodies / 2)) % #bodies + 1
end

function delay()
  return pause
end

function request()
  local body = bodies[next_index]
  next_index = next_index % #bodies + 1
  return wrk.format("POST", "/zumbar/AddScore.php",
    { ["Content-Type"] = "application/x-www-form-urlencoded" }, body)
end

function done(summary, latency, requests)
  io.write(string.format("answered_ok %d\n", summary.requests - summary.errors.status))
end
