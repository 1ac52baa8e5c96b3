-- An entity script whose Start checks what it needs: the check fails.
function Script:Start()
	local needed = self.entity:GetKeyValue("target")
	Debug:Assert(needed ~= "", "Assert failed.")
end
