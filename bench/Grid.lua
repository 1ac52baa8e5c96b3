-- Mesh floors for the benchmark games (copied into each game's Scripts folder).

-- A surface of n x n squares of the cell's size, two triangles each, level at y 0 and centred
-- on the origin, on a hidden model: the model and the surface.
function GridSurface(n, cell)
    local model = Model:Create()
    model:Hide()
    local surface = model:AddSurface()
    local half = n * cell / 2
    for i = 0, n do
        for j = 0, n do surface:AddVertex(-half + i * cell, 0, -half + j * cell) end
    end
    for i = 0, n - 1 do
        for j = 0, n - 1 do
            local a = i * (n + 1) + j
            surface:AddTriangle(a, a + 1, a + n + 1)
            surface:AddTriangle(a + 1, a + n + 2, a + n + 1)
        end
    end
    return model, surface
end

-- The same squares as a polygon-mesh shape; the model is let go.
function Grid(n, cell)
    local model, surface = GridSurface(n, cell)
    local shape = Shape:PolyMesh(surface)
    model:Release()
    return shape
end
