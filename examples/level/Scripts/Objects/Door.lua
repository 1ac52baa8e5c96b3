-- A swinging door: its "Open" input (wired in the map to a trigger's "Open" output) turns it
-- about its own origin, the hinge, by "swing" degrees at "speed" degrees a second, with a hum
-- from where it stands. A negative swing turns it the other way.
Script.swing = 90 --float "Swing"
Script.speed = 60 --float "Speed"

function Script:Start()
	self.closed = self.entity:GetRotation()
	self.turned = 0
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
	local size = math.abs(self.swing)
	self.turned = math.min(size, self.turned + self.speed / 60)
	local sign = self.swing < 0 and -1 or 1
	self.entity:SetRotation(self.closed.x, self.closed.y + sign * self.turned, self.closed.z)
	if self.turned >= size then
		self.opening = false
		self.opened = true
	end
end
