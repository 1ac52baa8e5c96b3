#pragma once
// Shared by the physics tests: PHY file bytes built part by part, and a game's mesh floor.
#include <cstring>
#include <string>
#include <vector>

namespace PhysicsTest {

// A game's function Grid(cell, size, height): a polygon-mesh shape of a square floor `size`
// across, centred on its origin, of squares of `cell`, two triangles each; flat at y = 0, or at
// height(x, z) when a height function is given.
inline constexpr const char* GridLua = R"lua(
function Grid(cell, size, height)
    local model = Model:Create()
    model:Hide()
    local surface = model:AddSurface()
    local n = math.floor(size / cell + 0.5)
    for i = 0, n do
        for j = 0, n do
            local x, z = -size / 2 + i * cell, -size / 2 + j * cell
            surface:AddVertex(x, height and height(x, z) or 0, z)
        end
    end
    for i = 0, n - 1 do
        for j = 0, n - 1 do
            local a = i * (n + 1) + j
            surface:AddTriangle(a, a + n + 2, a + 1)
            surface:AddTriangle(a, a + n + 1, a + n + 2)
        end
    end
    return Shape:PolyMesh(surface)
end
)lua";

class PhyWriter {
public:
    explicit PhyWriter(int version = 2, const std::string& tag = "PHY") {
        bytes.append(tag);
        bytes.push_back('\0');
        Int(version);
    }
    PhyWriter& Int(int v) {
        char b[4];
        std::memcpy(b, &v, 4);
        bytes.append(b, 4);
        return *this;
    }
    PhyWriter& Float(float v) {
        char b[4];
        std::memcpy(b, &v, 4);
        bytes.append(b, 4);
        return *this;
    }
    PhyWriter& Points(const std::vector<float>& xyz) {
        for (float f : xyz) Float(f);
        return *this;
    }
    // A convex-hull part.
    PhyWriter& Hull(const std::vector<float>& xyz) {
        Int(5).Int(static_cast<int>(xyz.size() / 3));
        return Points(xyz);
    }
    // A polygon-mesh part.
    PhyWriter& Mesh(const std::vector<float>& xyz, const std::vector<int>& tris) {
        Int(6).Int(static_cast<int>(xyz.size() / 3)).Int(static_cast<int>(tris.size() / 3));
        Points(xyz);
        for (int i : tris) Int(i);
        return *this;
    }
    std::string bytes;
};

// The corners of an axis-aligned box, three floats each.
inline std::vector<float> BoxCorners(float x0, float y0, float z0, float x1, float y1, float z1) {
    std::vector<float> p;
    for (int i = 0; i < 8; ++i) {
        p.push_back(i & 1 ? x1 : x0);
        p.push_back(i & 2 ? y1 : y0);
        p.push_back(i & 4 ? z1 : z0);
    }
    return p;
}

// Two triangles making the square x, z in -h..h at height y, facing up.
inline void Quad(float h, float y, std::vector<float>& v, std::vector<int>& t) {
    v = {-h, y, -h, h, y, -h, h, y, h, -h, y, h};
    t = {0, 2, 1, 0, 3, 2};
}

}  // namespace PhysicsTest
