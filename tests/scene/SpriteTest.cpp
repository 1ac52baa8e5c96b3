// Sprites: the quad, its settings, copies and the camera-facing draw.
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "scene/Sprite.h"
#include "tests/scene/SceneGraphics.h"
#include "tests/scene/SceneTestSupport.h"

using namespace Corvantis;
using namespace SceneTest;

namespace {

// Checks a sprite's one-quad geometry, the matrix its draw hands to the batch, and what copies
// share with it. The tests drive a sprite through its setters and read the results from its public
// members. For drawing they call Draw with a camera, then fetch the recorded matrix through
// DrawnMatrix, so a Draw must come first.
class SpriteTest : public SceneFixture {
protected:
    SceneGraphics graphics;
};

// The matrix of the instance the sprite's quad last drew.
Mat4 DrawnMatrix(Sprite* sprite) {
    auto* batch = static_cast<CorvantisTest::TestBatch*>(sprite->quadsurface->batch);
    EXPECT_FALSE(batch->draws.empty());
    float values[16];
    // The last draw's first value indexes the matrices, so after two draws this gives the newer
    // one.
    batch->matrices[batch->draws.back().first].GetFloats(values);
    return Mat4(values);
}

}  // namespace

TEST_F(SpriteTest, UnitQuadAndSettings) {
    Sprite* sprite = Sprite::Create();
    EXPECT_EQ(sprite->GetClass(), 0);
    EXPECT_EQ(sprite->GetClassName(), "Sprite");
    EXPECT_EQ(sprite->GetSize().x, 1);
    EXPECT_EQ(sprite->GetSize().y, 1);
    EXPECT_EQ(sprite->angle, 0);
    EXPECT_EQ(sprite->renderablecount, 1);
    // ASSERT ends the test on null, because the lines below dereference the surface.
    ASSERT_NE(sprite->quadsurface, nullptr);
    EXPECT_EQ(sprite->quadsurface->CountVertices(), 4);
    EXPECT_EQ(sprite->quadsurface->CountTriangles(), 2);
    ExpectVec(sprite->quadsurface->GetVertexPosition(2), 0.5f, 0.5f, 0);
    EXPECT_EQ(sprite->quadsurface->GetVertexTexCoords(0).y, 1);
    sprite->SetSize(2, 1);
    EXPECT_EQ(sprite->GetSize().x, 2);
    EXPECT_EQ(sprite->GetSize().y, 1);
    sprite->Release();
}

TEST_F(SpriteTest, DrawFacesThePerspectiveCameraOrTheOrthographicView) {
    Sprite* sprite = Sprite::Create();
    sprite->SetSize(2, 1);
    sprite->SetPosition(0, 0, 10);
    sprite->SetColor(1, 0, 0, 1);
    Camera* camera = Camera::Create();
    camera->SetPosition(3, 0, 0);
    sprite->Draw(camera, true, false);
    Mat4 m = DrawnMatrix(sprite);
    Vec3 facing = Vec3(m.k.x, m.k.y, m.k.z).Normalize();
    // The quad's Z row points from sprite to camera: (3,0,0) - (0,0,10) = (3,0,-10), about (0.287,
    // 0, -0.958) once normalized.
    ExpectVec(facing, Vec3(3, 0, -10).Normalize().x, 0, Vec3(3, 0, -10).Normalize().z);
    // The 2 by 1 size shows up as the lengths of the X and Y rows.
    EXPECT_NEAR(Vec3(m.i.x, m.i.y, m.i.z).Length(), 2, 1e-4);
    EXPECT_NEAR(Vec3(m.j.x, m.j.y, m.j.z).Length(), 1, 1e-4);
    ExpectVec(Vec3(m.t.x, m.t.y, m.t.z), 0, 0, 10);
    // The instance colour (carried in the rows' w) is the sprite's first colour.
    EXPECT_EQ(m.i.w, 1);
    EXPECT_EQ(m.j.w, 0);
    EXPECT_EQ(m.k.w, 0);

    // Orthographic: against the camera's view direction, wherever the camera is.
    camera->SetProjectionMode(2);
    sprite->Draw(camera, true, false);
    m = DrawnMatrix(sprite);
    // The camera is unturned and looks along +Z, so its offset of 3 in x no longer tilts the quad.
    ExpectVec(Vec3(m.k.x, m.k.y, m.k.z).Normalize(), 0, 0, -1);
    camera->Release();
    sprite->Release();
}

TEST_F(SpriteTest, CopiesTakeSettingsAndMaterialButNotChildren) {
    Sprite* sprite = Sprite::Create();
    Material* material = new PlainMaterial;
    sprite->SetMaterial(material);
    EXPECT_EQ(sprite->quadsurface->GetMaterial(), material);
    // This child exists only to give the zero child count of the copies below a meaning.
    Sprite::Create(sprite);
    sprite->SetSize(3, 4);
    sprite->SetAngle(30);
    for (bool copy : {true, false}) {
        Sprite* s = static_cast<Sprite*>(copy ? sprite->Copy(true) : sprite->Instance(true));
        EXPECT_EQ(s->GetSize().y, 4);
        EXPECT_EQ(s->angle, 30);
        EXPECT_EQ(s->CountChildren(), 0);
        // Each copy has its own quad surface but shares the material pointer.
        EXPECT_NE(s->quadsurface, sprite->quadsurface);
        EXPECT_EQ(s->quadsurface->GetMaterial(), material);
        s->Release();
    }
    sprite->Release();
    material->Release();
}
