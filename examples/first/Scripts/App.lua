-- A first game: a window with a line of text, until the window is closed or Escape is pressed.
function App:Start()
	self.window = Window:Create("First game", 0, 0, 640, 480, Window.Titlebar + Window.Center)
	self.context = Context:Create(self.window)
	self.font = Font:Load("Fonts/Arial.ttf", 32)
	return self.context ~= nil and self.font ~= nil
end

function App:Loop()
	if self.window:Closed() or self.window:KeyHit(Key.Escape) then return false end
	local c = self.context
	c:SetBlendMode(Blend.Solid)
	c:SetColor(0.1, 0.2, 0.4)
	c:Clear()
	c:SetBlendMode(Blend.Alpha)
	c:SetColor(1, 1, 0.6)
	c:SetFont(self.font)
	c:DrawText("Hello from my first game", 40, 200)
	c:Sync()
	return true
end
