-- Writes the level's binary files through the engine's Stream API: the map, the crate prefab,
-- the textures and the sounds. Everything the level shows or plays is made here (or is a text
-- file beside this script), so the whole level can be changed as text and rebuilt:
--   corvantis +generate 1     (from the game folder; the level also runs this when its map is missing)
Generate = {}

-- Little stream helpers ------------------------------------------------------------------
local function Open(path)
	FileSystem:CreateDir(FileSystem:ExtractDir(path), true)
	local s = FileSystem:WriteFile(path)
	assert(s, "cannot write " .. path)
	return s
end

local function Chars(s, text)
	for i = 1, #text do s:WriteUChar(text:byte(i)) end
end

local function Floats(s, ...)
	for _, v in ipairs({...}) do s:WriteFloat(v) end
end

local function Ints(s, ...)
	for _, v in ipairs({...}) do s:WriteInt(v) end
end

-- Writes a placeholder int, runs body, then stores there the number of bytes body wrote.
local function Sized(s, body)
	local at = s:GetPos()
	s:WriteInt(0)
	body()
	local finish = s:GetPos()
	s:Seek(at)
	s:WriteInt(finish - at - 4)
	s:Seek(finish)
end

-- Textures (".tex", RGBA8 with the whole mip chain) ---------------------------------------
-- pixel(x, y) gives r, g, b in 0..255 for a size x size image.
local function WriteTexture(path, size, pixel)
	local levels, level = {}, {}
	for y = 0, size - 1 do
		for x = 0, size - 1 do
			local r, g, b = pixel(x, y)
			level[#level + 1] = {r, g, b}
		end
	end
	levels[1] = level
	local edge = size
	while edge > 1 do
		local half, small = edge / 2, {}
		for y = 0, half - 1 do
			for x = 0, half - 1 do
				local sum = {0, 0, 0}
				for dy = 0, 1 do
					for dx = 0, 1 do
						local p = level[(2 * y + dy) * edge + 2 * x + dx + 1]
						for c = 1, 3 do sum[c] = sum[c] + p[c] end
					end
				end
				small[#small + 1] = {math.floor(sum[1] / 4), math.floor(sum[2] / 4), math.floor(sum[3] / 4)}
			end
		end
		level, edge = small, half
		levels[#levels + 1] = level
	end
	local s = Open(path)
	Chars(s, "TEX\0")
	-- version, format (RGBA8), 2D, width, height, depth, filter, no clamping, reserved, levels
	Ints(s, 1, 1, 2, size, size, 1, 1, 0, 0, 0, 1, #levels)
	edge = size
	for _, pixels in ipairs(levels) do
		Ints(s, edge, edge, edge * edge * 4)
		for _, p in ipairs(pixels) do
			-- one little-endian int per pixel: r, g, b, a = 255
			s:WriteInt(p[1] + p[2] * 256 + p[3] * 65536 - 16777216)
		end
		edge = math.max(1, edge / 2)
	end
	s:Release()
end

local function Clamp(v) return math.max(0, math.min(255, math.floor(v + 0.5))) end

-- A noise value in 0..1 that repeats every "period" cells, from a fixed hash (no state).
local function Hash(x, y)
	local n = math.sin(x * 127.1 + y * 311.7) * 43758.5453
	return n - math.floor(n)
end

function Generate.Textures()
	-- Floor: large grey tiles with dark grout and a little grain.
	WriteTexture("Textures/Level/floor.tex", 64, function(x, y)
		local grout = (x % 32 < 2 or y % 32 < 2) and 0.55 or 1
		local v = (150 + Hash(x, y) * 24) * grout
		local tint = ((math.floor(x / 32) + math.floor(y / 32)) % 2 == 0) and 8 or -8
		return Clamp(v + tint), Clamp(v + tint), Clamp(v + tint + 6)
	end)
	-- Walls: reddish bricks in offset rows.
	WriteTexture("Textures/Level/wall.tex", 64, function(x, y)
		local row = math.floor(y / 16)
		local bx = (x + (row % 2) * 16) % 32
		local mortar = (y % 16 < 2 or bx < 2)
		if mortar then return 170, 165, 155 end
		local n = Hash(math.floor((x + (row % 2) * 16) / 32), row) * 40
		return Clamp(150 + n), Clamp(70 + n * 0.5), Clamp(55 + n * 0.4)
	end)
	-- Crates: planks of light wood with dark edges.
	WriteTexture("Textures/Level/crate.tex", 64, function(x, y)
		if x < 4 or y < 4 or x > 59 or y > 59 or math.abs(x - y) < 3 then return 95, 60, 25 end
		local grain = math.sin(y * 0.9 + Hash(math.floor(y / 8), 1) * 6) * 12
		return Clamp(200 + grain), Clamp(150 + grain), Clamp(80 + grain * 0.5)
	end)
	-- Ramp and steps: yellow and dark hazard stripes.
	WriteTexture("Textures/Level/hazard.tex", 64, function(x, y)
		if ((x + y) % 32) < 16 then return 230, 190, 40 end
		return 50, 50, 55
	end)
	-- Door: blue-grey panels.
	WriteTexture("Textures/Level/door.tex", 64, function(x, y)
		local edge = (x % 32 < 3 or y % 32 < 3)
		if edge then return 40, 60, 90 end
		return Clamp(90 + Hash(x, y) * 15), Clamp(120 + Hash(x, y) * 15), 170
	end)
end

-- Sounds (16-bit mono PCM WAV at 11025 Hz) --------------------------------------------------
local Rate = 11025

local function WriteWave(path, seconds, sample)
	local count = math.floor(seconds * Rate / 2) * 2
	local s = Open(path)
	Chars(s, "RIFF")
	s:WriteInt(36 + count * 2)
	Chars(s, "WAVEfmt ")
	s:WriteInt(16)
	s:WriteUShort(1)  -- PCM
	s:WriteUShort(1)  -- mono
	s:WriteInt(Rate)
	s:WriteInt(Rate * 2)
	s:WriteUShort(2)
	s:WriteUShort(16)
	Chars(s, "data")
	s:WriteInt(count * 2)
	local function Sample(i)
		local v = math.max(-1, math.min(1, sample(i / Rate)))
		local n = math.floor(v * 32000 + 0.5)
		return n < 0 and n + 65536 or n
	end
	-- Two samples to an int (little-endian: the first in the low half).
	for i = 0, count - 1, 2 do
		local pair = Sample(i) + Sample(i + 1) * 65536
		if pair >= 2147483648 then pair = pair - 4294967296 end
		s:WriteInt(pair)
	end
	s:Release()
end

function Generate.Sounds()
	local tau = 2 * math.pi
	-- Ambient: a low chord whose partials all repeat within the 2 s loop, so it loops cleanly.
	WriteWave("Sound/Level/ambient.wav", 2, function(t)
		return 0.18 * math.sin(tau * 55 * t) + 0.1 * math.sin(tau * 82.5 * t) +
			0.05 * math.sin(tau * 110 * t) * (0.5 + 0.5 * math.sin(tau * 0.5 * t))
	end)
	-- Thud: a falling low tone with a short noisy attack, for crates hitting things.
	WriteWave("Sound/Level/thud.wav", 0.35, function(t)
		local env = math.exp(-t * 14)
		local noise = (Hash(t * 1000, 3) - 0.5) * math.exp(-t * 60)
		return env * 0.8 * math.sin(tau * (90 - 60 * t) * t) + noise
	end)
	-- Door: a rising hum while it slides.
	WriteWave("Sound/Level/door.wav", 1.2, function(t)
		local env = math.min(1, t * 8) * math.min(1, (1.2 - t) * 6)
		return env * 0.4 * (math.sin(tau * (120 + 80 * t) * t) + 0.3 * math.sin(tau * (240 + 160 * t) * t))
	end)
	-- Chime: two bell tones, when the guard reaches the goal.
	WriteWave("Sound/Level/chime.wav", 1, function(t)
		local env = math.exp(-t * 4)
		local second = t > 0.15 and math.exp(-(t - 0.15) * 4) * math.sin(tau * 1318.5 * t) or 0
		return env * 0.4 * math.sin(tau * 880 * t) + 0.35 * second
	end)
end

-- Scene files ------------------------------------------------------------------------------
-- A scene is a list of records (tables); Scene.Write lays them out as version 16 files.
local Version = 16

-- The faces of a box whose corners are numbered by bits (x = bit 0, y = bit 1, z = bit 2),
-- each listed clockwise as seen from outside.
local BoxFaces = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}}

-- A box brush between two corners (in the brush's own space).
function Generate.BoxGeometry(x0, y0, z0, x1, y1, z1)
	local vertices = {}
	for v = 0, 7 do
		vertices[#vertices + 1] = {v % 2 == 1 and x1 or x0, math.floor(v / 2) % 2 == 1 and y1 or y0,
			math.floor(v / 4) % 2 == 1 and z1 or z0}
	end
	return {vertices = vertices, faces = BoxFaces}
end

-- A wedge rising from height 0 at z0 to height h at z1.
function Generate.WedgeGeometry(x0, z0, x1, z1, h)
	return {
		vertices = {{x0, 0, z0}, {x1, 0, z0}, {x0, 0, z1}, {x1, 0, z1}, {x0, h, z1}, {x1, h, z1}},
		faces = {{0, 1, 3, 2}, {2, 3, 5, 4}, {0, 4, 5, 1}, {0, 2, 4}, {1, 5, 3}},
	}
end

local Scene = {}
Scene.__index = Scene

function Scene.New()
	return setmetatable({strings = {}, lookup = {}}, Scene)
end

-- The index of a string in the string table (-1 for none).
function Scene:String(text)
	if text == nil or text == "" then return -1 end
	if not self.lookup[text] then
		self.strings[#self.strings + 1] = text
		self.lookup[text] = #self.strings - 1
	end
	return self.lookup[text]
end

function Scene:WriteScripts(s, r)
	s:WriteInt(r.script and 1 or 0)
	if r.script then
		s:WriteInt(self:String(r.script))
		local props = r.properties or {}
		s:WriteInt(#props)
		for _, p in ipairs(props) do
			s:WriteInt(self:String(p[1]))
			if type(p[2]) == "table" then
				Ints(s, 1, p[2].id)  -- an entity, by its id
			else
				Ints(s, 0, self:String(tostring(p[2])))
			end
		end
	end
	Ints(s, 0, 0, 0)
	local connections = r.connections or {}
	s:WriteInt(#connections)
	for _, c in ipairs(connections) do
		-- output name, target, function name, no arguments
		Ints(s, -1, self:String(c.output), c.target.id, -1, self:String(c.input), 0)
	end
end

function Scene:WriteBrush(s, r)
	local g = r.geometry
	s:WriteInt(#g.vertices)
	for _, v in ipairs(g.vertices) do Floats(s, v[1], v[2], v[3]) end
	s:WriteInt(#g.faces)
	local tile = r.tile or 2
	for _, f in ipairs(g.faces) do
		s:WriteInt(#f)
		for _, index in ipairs(f) do
			s:WriteInt(index)
			Floats(s, 0, 0)
		end
		-- shown; texture offset, rotation, scale; no smoothing group, no lightmap; material
		s:WriteInt(0)
		Floats(s, 0, 0, 0, 0, tile, tile)
		Ints(s, 0, -1, self:String(r.material))
	end
end

function Scene:WriteEmitter(s, e)
	Ints(s, e.count, 0, 1, e.duration)
	s:WriteFloat(0)
	local function Reversed(v) Floats(s, v[3], v[2], v[1]) end
	Reversed(e.velocity)
	Reversed(e.spread)
	Reversed(e.acceleration)
	s:WriteInt(e.shape)
	Reversed(e.volume)
	Ints(s, 0, 0)
	Floats(s, e.color0[4], e.color0[3], e.color0[2], e.color0[1])
	Floats(s, e.color1[4], e.color1[3], e.color1[2], e.color1[1])
	s:WriteInt(2)
	Floats(s, 1, 0, 0, 1)  -- alpha 1 at the start, 0 at the end
	s:WriteFloat(e.maxscale)
	s:WriteInt(0)
	s:WriteInt(1)
	Floats(s, 1, 1)
	s:WriteInt(1)
end

local Classes = {Pivot = 1, DirectionalLight = 4, PointLight = 6, Brush = 13, Emitter = 14}

function Scene:WriteRecord(s, r)
	Sized(s, function()
		local p, rot, sc = r.position or {0, 0, 0}, r.rotation or {0, 0, 0}, r.scale or {1, 1, 1}
		Ints(s, r.prefab and 1 or Classes[r.class], r.id or 0, 0, r.shadows or 0)
		Floats(s, p[1], p[2], p[3], rot[1], rot[2], rot[3], sc[1], sc[2], sc[3])
		if r.prefab then
			Ints(s, 1, self:String(r.prefab))
		else
			s:WriteInt(0)
			s:WriteInt(self:String(r.name))
			local c = r.color or {1, 1, 1, 1}
			Floats(s, c[1], c[2], c[3], c[4], r.intensity or 1)
			Floats(s, 1, 1, 1, 1, 1)
			Floats(s, 1, 1, 1, 1)
			-- material, hidden, navigation, physics mode, mass
			Ints(s, self:String(r.material and r.class ~= "Brush" and r.material or ""), 0, r.navigation and 1 or 0,
				r.physicsmode or 1)
			s:WriteFloat(r.mass or 0)
			local shape = r.shape or {type = 0, size = {1, 1, 1}, at = {0, 0, 0}}
			s:WriteInt(shape.type)
			Floats(s, shape.at[1], shape.at[2], shape.at[3], 0, 0, 0, shape.size[1], shape.size[2], shape.size[3])
			-- no shape file, no swept collision, collision type, controller angle, unused
			Ints(s, -1, 0, r.collision or 0)
			s:WriteFloat(0)
			s:WriteInt(0)
			Sized(s, function() self:WriteScripts(s, r) end)
			if r.class == "Brush" then
				self:WriteBrush(s, r)
			elseif r.class == "Emitter" then
				self:WriteEmitter(s, r.emitter)
			elseif r.class == "DirectionalLight" or r.class == "PointLight" then
				s:WriteFloat(r.range or 10)
			end
		end
		local children = r.children or {}
		s:WriteInt(#children)
		for _, child in ipairs(children) do self:WriteRecord(s, child) end
	end)
end

-- Header, entity block, string table, an empty lightmap block and the ambient light.
function Scene:Write(path, records, ambient)
	local s = Open(path)
	Chars(s, "SCEN")
	Ints(s, Version, 0, 20, 0)
	s:WriteInt(#records)
	for _, r in ipairs(records) do self:WriteRecord(s, r) end
	local strings = s:GetPos()
	s:WriteInt(#self.strings)
	for _, text in ipairs(self.strings) do Chars(s, text .. "\0") end
	local textures = s:GetPos()
	Ints(s, 0, 0)
	Floats(s, ambient[1], ambient[2], ambient[3], 1)
	s:Seek(8)
	s:WriteInt(strings)
	s:Seek(16)
	s:WriteInt(textures)
	s:Release()
end

Generate.Scene = Scene

-- The level --------------------------------------------------------------------------------
function Generate.Level()
	dofile("Scripts/Layout.lua")
	local scene = Scene.New()
	local crate = Scene.New()
	crate:Write("Prefabs/Level/crate.pfb", {Layout.CrateRecord(Generate)}, {0, 0, 0})
	scene:Write("Maps/level.map", Layout.Records(Generate), Layout.ambient)
end

function Generate.All()
	Generate.Textures()
	Generate.Sounds()
	Generate.Level()
	print("Level files written.")
end


