-- A sliding door: its "Open" input (wired in the map to a trigger's "Open" output) lifts it
-- by "lift" metres at "speed" metres a second, with a hum from where it stands.
Script.lift = 2 --float "Lift"
Script.speed = 1 --float "Speed"

function Script:Start()
	self.closed = self.entity:GetPosition()
	self.raised = 0
	self.opening = false
	self.opened = false
end

function Script:Open()
	if self.opening or self.opened then return end
	self.opening = true
	local sound = Sound:Load("Sound/Level/door.wav")
	if sound then
		self.entity:EmitSound(sound, 20, 1, 1, false)
		sound:Release()
	end
end

function Script:UpdatePhysics()
	if not self.opening then return end
	self.raised = math.min(self.lift, self.raised + self.speed / 60)
	self.entity:SetPosition(self.closed.x, self.closed.y + self.raised, self.closed.z)
	if self.raised >= self.lift then
		self.opening = false
		self.opened = true
	end
end
