-- A crate: each hard knock plays a thud through a source at the point of contact.
function Script:Start()
	self.knocks = 0
	self.quiet = 0
end

function Script:Collision(other, position, normal, speed)
	if speed < 1.2 or Time:GetCurrent() < self.quiet then return end
	self.quiet = Time:GetCurrent() + 250
	self.knocks = self.knocks + 1
	local sound = Sound:Load("Sound/Level/thud.wav")
	if not sound then return end
	local source = Source:Create()
	source:SetSound(sound)
	source:SetPosition(position)
	source:SetRange(30)
	source:SetVolume(math.min(1, speed / 6))
	source:Play()
	-- The channel keeps what it plays; the script lets go of its own references.
	source:Release()
	sound:Release()
end
