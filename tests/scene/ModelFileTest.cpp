// Model files: the chunk tree read into a cached factory and instanced, the serialized
// form, and malformed files failing their load with an error line.
#include <string>
#include <vector>

#include "core/System.h"
#include "files/Bank.h"
#include "graphics/IndiceArray.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "graphics/VertexArray.h"
#include "scene/Bone.h"
#include "scene/Model.h"
#include "scene/ModelFactory.h"
#include "scene/Pivot.h"
#include "tests/scene/ModelFileWriter.h"
#include "tests/scene/SceneGraphics.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace Corvantis;
using namespace SceneTest;
using namespace ModelFile;

namespace {

// Material files load into plain materials.
class MaterialGraphics : public SceneGraphics {
public:
    // Lets a .mat file found by a model load produce a real object, so tests can check which path
    // it came from.
    Material* CreateMaterial() override { return new PlainMaterial; }
};

// The tests build a chunk tree from nested Blocks, write it into a scratch directory and load it
// through Model::Load by relative name. A good file gives an instance backed by a cached factory,
// which the test inspects and then releases; a bad one must give null and leave the cache empty.
// Trees go through LoadTree, while byte strings damaged after writing go straight to LoadBytes.
class ModelFileTest : public SceneFixture {
protected:
    MaterialGraphics graphics;
    CorvantisTest::ScratchDir dir{"modelfile"};
    // Declared after dir, whose path it needs while being built.
    CorvantisTest::ScopedChdir in{dir.Path()};

    Model* LoadBytes(const std::string& name, const std::string& bytes) {
        CorvantisTest::WriteFile(dir / name, bytes);
        return Model::Load(name);
    }
    Model* LoadTree(const std::string& name, const Block& root) { return LoadBytes(name, root.Write()); }
};

// For checks where no line of a kind may appear, whatever path it mentions. A line shorter than
// the prefix simply compares unequal.
bool HasPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const std::string& l : lines)
        if (l.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

TEST_F(ModelFileTest, ATreeOfNodesSurfacesKeysAndBonesLoads) {
    Block rootnode = Node(1, 2, 3,
                          {Keys({{"name", "crate"}, {"kind", "box"}}), TriangleBlock({Keys({{"material", ""}})}),
                           BoneNode(0, 0, 1, 0, {BoneNode(1, 0, 1, 0)})});
    // Replaces the plain matrix from Node with one whose w column holds 0.25, 0.5, 0.75, 0.5. The
    // color comes back with its first and third parts swapped, so x is 0.75 and z is 0.25.
    rootnode.body = NodeMatrix(1, 2, 3, 0.25f, 0.5f, 0.75f, 0.5f);
    World* w = World::Create();
    worlds.push_back(w);
    Model* m = LoadTree("Models/crate.mdl", Root({rootnode}));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->world, w);
    EXPECT_EQ(m->GetPosition(), Vec3(1, 2, 3));
    Vec4 c = m->GetColor(0);
    EXPECT_FLOAT_EQ(c.x, 0.75f);
    EXPECT_FLOAT_EQ(c.y, 0.5f);
    EXPECT_FLOAT_EQ(c.z, 0.25f);
    EXPECT_FLOAT_EQ(c.w, 0.5f);
    EXPECT_EQ(m->GetKeyValue("name"), "crate");
    EXPECT_EQ(m->GetKeyValue("kind"), "box");
    ASSERT_EQ(m->CountSurfaces(), 1);
    Surface* s = m->GetSurface(0);
    EXPECT_EQ(s->CountVertices(), 3);
    EXPECT_EQ(s->CountTriangles(), 1);
    EXPECT_EQ(s->GetVertexNormal(2), Vec3(0, 0, 1));
    EXPECT_EQ(s->GetVertexTexCoords(1).x, 1.0f);
    // The corners are (0,0,0), (1,0,0) and (0,1,0), so the box is flat in z.
    EXPECT_EQ(s->GetAABB().max, Vec3(1, 1, 0));
    ASSERT_EQ(m->CountChildren(), 1);
    Bone* bone = dynamic_cast<Bone*>(m->GetChild(0));
    ASSERT_NE(bone, nullptr);
    EXPECT_EQ(bone->boneindex, 0);
    EXPECT_TRUE(m->isskeletonroot);
    EXPECT_TRUE(bone->isskeletonmember);
    // Bone 1 is nested under bone 0 in the file, yet the model finds it by index at any depth.
    EXPECT_EQ(m->GetBone(1), bone->GetChild(0));
    // At rest the bone's matrix times its inverse bind matrix is the root's: no skinning.
    Mat4 rest;
    // The root is at (1,2,3) and the bone one unit above it in y, at (1,3,3). The inverse bind
    // matrix takes that unit back, which gives (1,2,3) again.
    Mat4::MultiplyAffine(bone->mat, bone->bonematrix, rest);
    EXPECT_NEAR(rest.t.x, 1, 1e-5);
    EXPECT_NEAR(rest.t.y, 2, 1e-5);
    EXPECT_NEAR(rest.t.z, 3, 1e-5);
    // The factory's tree is outside every world; instances share it.
    EXPECT_NE(m->factory, nullptr);
    EXPECT_EQ(m->factory->root->world, nullptr);
    // Another spelling of the same path must reach the same factory, not load a second one.
    Model* again = Model::Load("models/CRATE.mdl");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->factory, m->factory);
    PrintLines capture;
    m->Release();
    // The second instance still holds the factory, so it may go only after the next release.
    EXPECT_FALSE(HasPrefix(capture.lines, "Deleting model"));
    again->Release();
    EXPECT_TRUE(capture.Has("Deleting model \"" + dir.Path() + "/Models/crate.mdl\""));
}

TEST_F(ModelFileTest, TextureCoordinateSetsAndIndexWidths) {
    Block surface =
        SurfaceBlock({FloatArray(1, 3, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}),
                      FloatArray(3, 2, {0, 0, 1, 0, 0, 1, 1, 1}), FloatArray(3, 2, {5, 5, 5, 5, 5, 5, 5, 5}),
                      FloatArray(3, 2, {7, 7, 7, 7, 7, 7, 7, 7}), Indices(2, {0, 1, 2, 2, 1, 3})});
    Model* m = LoadTree("a.mdl", Root({Node(0, 0, 0, {surface})}));
    ASSERT_NE(m, nullptr);
    Surface* s = m->GetSurface(0);
    EXPECT_EQ(s->GetVertexTexCoords(3, 0).y, 1.0f);
    // Three coordinate arrays are given but the second set holds 7, not 5: the third array
    // replaces the second.
    EXPECT_EQ(s->GetVertexTexCoords(3, 1).x, 7.0f);
    // One-byte indices are kept two bytes wide.
    EXPECT_EQ(s->bytesperindice, 2);
    EXPECT_EQ(s->CountIndices(), 6);
    EXPECT_EQ(s->GetIndice(5), 3);
    m->Release();

    Model* wide = LoadTree("b.mdl", Root({Node(0, 0, 0, {TriangleBlock({Indices(7, {2, 1, 0})})})}));
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->GetSurface(0)->bytesperindice, 4);
    // TriangleBlock already wrote the 16-bit indices 0, 1, 2 before this 32-bit array. Reading 2
    // first shows that the later array replaces the earlier one and is not appended.
    EXPECT_EQ(wide->GetSurface(0)->GetIndice(0), 2);
    wide->Release();
}

TEST_F(ModelFileTest, AnimationLengthsReachTheAncestors) {
    // Frame f is placed at x = f, so a value read back tells which frame it came from.
    auto animation = [](int frames) {
        Block c{8, {}, {}};
        c.body.Int(frames);
        for (int f = 0; f < frames; ++f) c.body.data += NodeMatrix(static_cast<float>(f), 0, 0).data;
        return c;
    };
    // The root has a sequence of 20 or 5 frames and its bone one of 10. The longer wins: 20 stays
    // 20, while 5 is raised to 10.
    for (auto [ancestor, expected] : {std::pair{20, 20}, std::pair{5, 10}}) {
        Block tree = Root({Node(0, 0, 0, {animation(ancestor), BoneNode(0, 0, 0, 0, {animation(10)})})});
        Model* m = LoadTree("anim" + std::to_string(ancestor) + ".mdl", tree);
        ASSERT_NE(m, nullptr);
        // The bone's sequence 0 meets the root's own sequence 0.
        ASSERT_EQ(m->animationlengths.size(), 1u);
        EXPECT_EQ(m->animationlengths[0], expected);
        Entity* bone = m->GetChild(0);
        ASSERT_EQ(bone->animations.size(), 1u);
        // Ten frames of seven floats each, so element 7 is the first value of frame 1.
        EXPECT_EQ(bone->animations[0].size(), 70u);
        EXPECT_EQ(bone->animations[0][7], 1.0f);  // frame 1's x
        m->Release();
    }
    // A single animation under the root's child: the root's length is the child's.
    Model* m = LoadTree("anim.mdl", Root({Node(0, 0, 0, {BoneNode(0, 0, 0, 0, {animation(10)})})}));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->animationlengths, std::vector<int>{10});
    m->Release();
}

TEST_F(ModelFileTest, MaterialsAreFoundBesideTheModel) {
    CorvantisTest::WriteFile(dir / "Models/wood.mat", "blendmode=0\n");
    Model* m = LoadTree("Models/crate.mdl",
                        Root({Node(0, 0, 0, {TriangleBlock({Keys({{"material", "C:\\art\\textures\\wood.tga"}})})})}));
    ASSERT_NE(m, nullptr);
    Material* material = m->GetSurface(0)->GetMaterial();
    ASSERT_NE(material, nullptr);
    // The key holds an absolute path from another machine. Only its base name counts: the folders
    // are dropped and wood.mat is looked up in the model's own directory.
    EXPECT_EQ(material->GetPath(), dir.Path() + "/Models/wood.mat");
    m->Release();
}

TEST_F(ModelFileTest, UnknownChunksAndStrayNodesDoNotFailTheLoad) {
    // The unknown chunk carries a node of its own. It must be skipped together with the chunk, or
    // the model would gain a child.
    Block unknown{9, {}, {Node(5, 5, 5)}};
    PrintLines capture;
    Model* m = LoadTree("u.mdl", Root({Node(1, 0, 0, {unknown}), Node(2, 0, 0)}));
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(capture.Has("Unknown chunk in model file."));
    // The first node under the root becomes the model; the stray second one, at x = 2, is ignored.
    EXPECT_EQ(m->GetPosition(), Vec3(1, 0, 0));
    EXPECT_EQ(m->CountChildren(), 0);
    m->Release();
}

TEST_F(ModelFileTest, SerializedModelsLoadAndOtherRootsAreRefused) {
    Model* box = Model::Box(2.0f);
    box->SetPosition(4, 5, 6);
    // The capital extension checks that the serialized form is recognized regardless of case.
    ASSERT_TRUE(box->Save(dir / "box.SER"));
    box->Release();
    Model* m = Model::Load("box.SER");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetPosition(), Vec3(4, 5, 6));
    EXPECT_EQ(m->CountSurfaces(), 1);
    m->Release();

    Pivot* pivot = Pivot::Create();
    ASSERT_TRUE(pivot->Save(dir / "pivot.ser"));
    pivot->Release();
    PrintLines capture;
    // The file itself is well formed and saved without error; it is refused because of the type of
    // its root entity.
    EXPECT_EQ(Model::Load("pivot.ser"), nullptr);
    EXPECT_TRUE(capture.Has("Error: A serialized model's root is not a model."));
}

TEST_F(ModelFileTest, MalformedFilesFailWithAnErrorLine) {
    auto misplaced = Root({Node(0, 0, 0, {FloatArray(1, 3, {0, 0, 0})})});
    auto badlayout = Root({Node(0, 0, 0, {SurfaceBlock({[] {
                                    Block c{5, {}, {}};
                                    // Nine bytes are exactly three vertices of three one-byte
                                    // components, so the size is right and the load has to fail on
                                    // the data type of the positions.
                                    c.body.Int(3).Int(1).Int(2).Int(3).data += std::string(9, '\0');
                                    return c;
                                }()})})});
    auto hugelayout = Root({Node(0, 0, 0, {SurfaceBlock({[] {
                                     Block c{5, {}, {}};
                                     // Multiplying the count by the components and by four bytes a
                                     // float goes beyond a signed 64-bit value, so the ranges have
                                     // to be checked before any product is trusted.
                                     c.body.Int(-2147483647).Int(1).Int(8).Int(2147483647);
                                     return c;
                                 }()})})});
    auto badindex = Root({Node(0, 0, 0, {TriangleBlock({Indices(4, {0, 1, 3})})})});
    // The extra array has three floats, one normal, against three positions.
    auto mismatched = Root({Node(0, 0, 0, {TriangleBlock({FloatArray(2, 3, {0, 0, 1})})})});
    auto bonefirst = Root({BoneNode(0, 0, 0, 0)});
    auto keysatroot = Root({Keys({{"a", "b"}})});
    auto surfaceunderbone = Root({Node(0, 0, 0, {BoneNode(0, 0, 0, 0, {TriangleBlock()})})});
    std::string valid = Root({Node(0, 0, 0, {TriangleBlock()})}).Write();
    std::string negative = valid;
    // Bytes 8 to 11 of a chunk are its data size, after the id and the child count; all ones reads
    // as -1.
    negative[8] = '\xff', negative[9] = '\xff', negative[10] = '\xff', negative[11] = '\xff';
    std::string manychildren = valid;
    // Little-endian 0x10000000, about 268 million children in a file that holds one, so the count
    // cannot be used to reserve memory before it is checked.
    manychildren[4] = '\x00', manychildren[5] = '\x00', manychildren[6] = '\x00', manychildren[7] = '\x10';
    std::string deep;
    // Each level is a bare 12-byte header: id 9, one child, no data. The explicit length 8 is
    // needed because the literal contains zero bytes and would otherwise end after the first
    // character.
    for (int d = 0; d < 400; ++d) deep += Block{9, {}, {}}.Write().substr(0, 4) + std::string("\x01\0\0\0\0\0\0\0", 8);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"five bytes", std::string(5, '\x01')},
        {"version 2", Root({Node(0, 0, 0)}, 2).Write()},
        {"root id 2", Node(0, 0, 0).Write()},
        {"no node", Root({}).Write()},
        {"truncated", valid.substr(0, valid.size() - 3)},
        {"negative size", negative},
        {"huge child count", manychildren},
        {"deep nesting", deep},
        {"array under a node", misplaced.Write()},
        {"positions as bytes", badlayout.Write()},
        {"negative count and huge components", hugelayout.Write()},
        {"index past the vertices", badindex.Write()},
        {"arrays of different lengths", mismatched.Write()},
        {"bone first", bonefirst.Write()},
        {"keys without a parent", keysatroot.Write()},
        {"surface under a bone", surfaceunderbone.Write()},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintLines capture;
        std::string name = "bad" + std::to_string(n++) + ".mdl";
        EXPECT_EQ(LoadBytes(name, c.bytes), nullptr);
        // Only the closing line is compared, since it is common to all cases while the cause
        // differs from one to the next.
        EXPECT_TRUE(capture.Has("Error: Failed to load model \"" + dir.Path() + "/" + name + "\"."));
    }
    // Checked after the whole loop: none of the failed factories may stay cached, or a later load
    // of that path could be answered with it.
    EXPECT_TRUE(graphics.assetcache.empty());
}

}  // namespace
