-- An entity script that calls the API with an argument of the wrong type.
function Script:Start()
	self.entity:SetPosition("up")
end
