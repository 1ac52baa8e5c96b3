-- Scripts/App.lua: a game without a window. Without a display it still has its world, its
-- entities' scripts, models, render buffers, textures and fonts; only Window:Create answers nil.
function App:Start()
	print("a window: " .. tostring(Window:Create("none", 0, 0, 320, 240, Window.Hidden) ~= nil))
	self.world = World:Create()
	self.world:SetAmbientLight(1, 1, 1)
	local camera = Camera:Create()
	camera:SetClearColor(0, 0, 0.5, 1)
	self.crate = Model:Box()
	self.crate:SetPosition(0, 0, 3)
	self.crate:SetColor(1, 0.5, 0)
	self.crate:SetScript("Scripts/Spin.lua")
	self.font = Font:Load("Fonts/Arial.ttf", 16)
	self.frames = 0
	return self.font ~= nil
end

function App:Loop()
	self.world:Update()
	self.frames = self.frames + 1
	if self.frames < 10 then return true end
	-- The last frame goes into a buffer of the game's own, with a caption, and is read back.
	local buffer = Buffer:Create(64, 64)
	buffer:Enable()
	self.world:Render()
	local context = Context:GetCurrent()
	context:SetBlendMode(Blend.Alpha)
	context:SetColor(1, 1, 1)
	context:SetFont(self.font)
	context:DrawText("10", 0, 0)
	local pixels = buffer:GetColorTexture():GetPixels()
	buffer:Disable()
	local middle = (32 * 64 + 32) * 4
	print(string.format("the middle pixel: %d %d %d", pixels:byte(middle + 1, middle + 3)))
	local caption = 0
	for i = 1, 16 * 64 * 4, 4 do
		if pixels:byte(i + 1) > 200 then caption = caption + 1 end   -- white over the blue
	end
	print("the caption is there: " .. tostring(caption > 0))
	print("the crate turned " .. self.crate.script.turned .. " degrees")
	return false
end
