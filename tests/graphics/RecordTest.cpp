// Stream records of vertex arrays and surfaces, and the records a surface refuses.
#include <memory>

#include "files/Stream.h"
#include "graphics/IndiceArray.h"
#include "graphics/VertexArray.h"
#include "tests/graphics/GeometryTest.h"

namespace GeometryTest {
namespace {

// Records are written to a stream over a memory bank, rewound and read into another object, and
// the raw integers are checked along the way. An array's record is four integers, namely kind,
// components, data type and byte size, followed by its bytes. A surface's record is the number of
// arrays, the arrays, and a closing integer that tells whether there are indices. Later tests
// write such records by hand, or cut them short, to see what a surface refuses and what it still
// takes from the rest.
struct MemoryStream {
    Bank* bank = Bank::Create(0);
    // Uses bank, which therefore has to stay declared above it: members are initialised in the
    // order of their declaration.
    BankStream* stream = BankStream::Create(bank, true);
    ~MemoryStream() { delete stream; }
    void Rewind() { stream->Seek(0); }
    // Reads the bank directly at four bytes per integer, so the position of the stream does not
    // move.
    std::vector<int> Ints(int count) {
        std::vector<int> out;
        for (int i = 0; i < count; ++i) out.push_back(bank->PeekInt(i * 4));
        return out;
    }
};

class Records : public Geometry {};

TEST_F(Records, VertexArrayWritesKindComponentsTypeAndBank) {
    // The arguments are kind, data type, components, while the record holds kind, components, data
    // type; hence 0, 8, 3 here and 0, 3, 8 in the bytes below.
    std::unique_ptr<VertexArray> positions(graphics.CreateVertexArray(0, 8, 3));
    EXPECT_EQ(positions->bank->GetSize(), 0);
    EXPECT_TRUE(positions->modified);
    EXPECT_FALSE(positions->dynamic);
    // Two vertices of three floats of four bytes each.
    positions->bank->Resize(24);
    for (int i = 0; i < 6; ++i) positions->bank->PokeFloat(i * 4, static_cast<float>(i + 1));

    MemoryStream m;
    positions->Write(m.stream);
    EXPECT_EQ(m.bank->GetSize(), 16 + 24);
    EXPECT_EQ(m.Ints(4), (std::vector<int>{0, 3, 8, 24}));

    // Read replaces the fields and bytes of an array that already holds other data.
    std::unique_ptr<VertexArray> other(graphics.CreateVertexArray(5, 2, 4));
    other->bank->Resize(8);
    // Lowered by hand, so that the check after Read shows that Read raises it.
    other->modified = false;
    m.Rewind();
    other->Read(m.stream);
    EXPECT_EQ(other->kind, 0);
    EXPECT_EQ(other->components, 3);
    EXPECT_EQ(other->datatype, 8);
    EXPECT_EQ(Bytes(other->bank), Bytes(positions->bank));
    EXPECT_TRUE(other->modified);

    // Clear empties the bank and keeps the layout.
    other->Clear();
    EXPECT_EQ(other->bank->GetSize(), 0);
    EXPECT_EQ(other->kind, 0);
    EXPECT_EQ(other->components, 3);
    EXPECT_EQ(other->datatype, 8);
}

TEST_F(Records, IndiceArrayWritesAndReadsNothing) {
    std::unique_ptr<IndiceArray> indices(graphics.CreateIndiceArray(0, 0));
    // Gives the array something to write, so that the empty bank below means Write leaves it out.
    indices->bank->Resize(6);
    MemoryStream m;
    indices->Write(m.stream);
    EXPECT_EQ(m.bank->GetSize(), 0);
    indices->Read(m.stream);
    EXPECT_EQ(m.stream->GetPos(), 0);
    // Read neither moves the stream nor touches the bytes the array already has.
    EXPECT_EQ(indices->bank->GetSize(), 6);
}

TEST_F(Records, SurfaceWritesArraysThenIndexFlagAndLosesIndexData) {
    Surface* s = Mesh({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}, {0, 1, 2});
    MemoryStream m;
    s->WriteToStream(m.stream);
    // The array count, one header of 16 bytes, three positions of 12 bytes and the index flag: 4 +
    // 16 + 36 + 4 = 60.
    EXPECT_EQ(m.bank->GetSize(), 4 + 16 + 36 + 4);
    EXPECT_EQ(m.Ints(5), (std::vector<int>{1, 0, 3, 8, 36}));
    EXPECT_EQ(m.bank->PeekInt(m.bank->GetSize() - 4), 1);

    Surface* back = NewSurface();
    m.Rewind();
    back->ReadFromStream(m.stream);
    EXPECT_EQ(back->CountVertices(), 3);
    ExpectVec(back->GetVertexPosition(1), 1, 0, 0);
    // The flag alone makes the reader create an index array, which stays empty. Whoever needs
    // triangles after reading has to add them again, and no line is printed about the loss.
    ASSERT_NE(back->indices, nullptr);
    EXPECT_EQ(back->CountIndices(), 0);
    EXPECT_TRUE(printed.Lines().empty());
}

TEST_F(Records, SurfaceRecordOrderAndKinds) {
    // Positions, normals, colours, binormals, tangents, texture coordinates 0 and 1.
    Surface* s = NewSurface();
    // The colour is red because a default value need not create an array, and all seven arrays are
    // wanted in the record.
    s->AddVertex(0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0.25f, 0.25f, 1, 0, 0, 1);
    s->SetVertexBinormal(0, 1, 0, 0);
    s->SetVertexTangent(0, 0, 0, 1);
    MemoryStream m;
    s->WriteToStream(m.stream);
    m.Rewind();
    EXPECT_EQ(m.stream->ReadInt(), 7);
    std::vector<int> kinds;
    // Walks the record header by header. Components and data type are read only to reach the size,
    // which gives the distance to the next header.
    for (int a = 0; a < 7; ++a) {
        kinds.push_back(m.stream->ReadInt());
        m.stream->ReadInt();
        m.stream->ReadInt();
        int size = m.stream->ReadInt();
        m.stream->Seek(m.stream->GetPos() + size);
    }
    // The order of writing is not the order of the kind numbers: 5, 6 and 7 come before 2 and 3.
    EXPECT_EQ(kinds, (std::vector<int>{0, 1, 5, 6, 7, 2, 3}));

    Surface* back = NewSurface();
    m.Rewind();
    back->ReadFromStream(m.stream);
    for (int entry = Surface::Positions; entry <= Surface::Tangents; ++entry)
        EXPECT_NE(back->arrays[entry], nullptr) << entry;
    EXPECT_EQ(back->GetVertexColor(0).y, 0.0f);
    EXPECT_EQ(back->GetVertexTexCoords(0, 1).x, 0.25f);
}

// Records that would make arrays the renderer or the accessors read past: each is skipped
// with an error line, and the arrays around it still arrive.
TEST_F(Records, MalformedArraysAreSkippedWithAnErrorLine) {
    struct Case {
        const char* what;
        int kind, components, datatype, size;
    };
    // With two good vertices a full set of normals takes 24 bytes, so 12 covers only one.
    // Positions take 12 bytes each, so 20 is one vertex and 8 bytes over.
    const Case cases[] = {
        {"positions with 2 components", 0, 2, 8, 16},
        {"positions of bytes", 0, 3, 2, 12},
        {"unused kind 4", 4, 3, 8, 24},
        {"normals of a data type no renderer uploads", 1, 3, 5, 24},
        {"normals short of the vertex count", 1, 3, 8, 12},
        {"positions not a whole number of vertices", 0, 3, 8, 20},
    };
    for (const Case& c : cases) {
        printed.Clear();
        MemoryStream m;
        // Two good position vertices, then the bad array, then good normals.
        bool badpositions = c.kind == 0;
        // A bad position array stands in for the good one, so that case has two arrays and the
        // others three.
        m.stream->WriteInt(badpositions ? 2 : 3);
        if (!badpositions) {
            m.stream->WriteInt(0), m.stream->WriteInt(3), m.stream->WriteInt(8), m.stream->WriteInt(24);
            for (int i = 0; i < 6; ++i) m.stream->WriteFloat(1.0f);
        }
        m.stream->WriteInt(c.kind), m.stream->WriteInt(c.components), m.stream->WriteInt(c.datatype);
        m.stream->WriteInt(c.size);
        for (int i = 0; i < c.size; ++i) m.stream->WriteUChar(7);
        // When the positions are refused the surface has no vertices, and only normals of size 0
        // fit it.
        m.stream->WriteInt(1), m.stream->WriteInt(3), m.stream->WriteInt(8), m.stream->WriteInt(badpositions ? 0 : 24);
        for (int i = 0; i < (badpositions ? 0 : 6); ++i) m.stream->WriteFloat(0.5f);
        m.stream->WriteInt(0);

        Surface* s = NewSurface();
        m.Rewind();
        s->ReadFromStream(m.stream);
        EXPECT_EQ(printed.CountPrefix("Error: "), 1) << c.what;
        EXPECT_EQ(s->CountVertices(), badpositions ? 0 : 2) << c.what;
        EXPECT_NE(s->arrays[Surface::Normals], nullptr) << c.what;
        // The bytes of a refused array must be stepped over. Otherwise the next header would be
        // read out of its filling and the reader would not finish at the end.
        EXPECT_EQ(m.stream->GetPos(), m.stream->GetSize()) << c.what;
        if (!badpositions) ExpectVec(s->GetVertexNormal(1), 0.5f, 0.5f, 0.5f);
    }
}

TEST_F(Records, ArraysFollowTheVertexCountRead) {
    // A surface of two vertices with normals and bone data reads a record of three
    // positions and a second, longer position array: the old arrays that no longer fit go,
    // and the second positions are refused.
    Surface* s = Mesh({Vec3(0, 0, 0), Vec3(1, 0, 0)}, {});
    // Writing these values makes the surface keep normals and bone indices for its two vertices,
    // the arrays that no longer fit three.
    s->SetVertexNormal(0, 0, 0, 1);
    s->SetVertexBoneIndice(1, 0, 2);
    MemoryStream m;
    m.stream->WriteInt(2);
    for (int vertices : {3, 4}) {
        m.stream->WriteInt(0), m.stream->WriteInt(3), m.stream->WriteInt(8), m.stream->WriteInt(vertices * 12);
        for (int i = 0; i < vertices * 3; ++i) m.stream->WriteFloat(static_cast<float>(i));
    }
    m.stream->WriteInt(0);
    m.Rewind();
    s->ReadFromStream(m.stream);
    // Only the refused second array counts as an error; the outgrown old arrays go without a line.
    EXPECT_EQ(printed.CountPrefix("Error: "), 1);
    EXPECT_EQ(s->CountVertices(), 3);
    EXPECT_EQ(s->arrays[Surface::Normals], nullptr);
    EXPECT_EQ(s->arrays[Surface::BoneIndices], nullptr);
    // The floats count up from 0, so vertex 2 holds numbers 6, 7 and 8 of the first array.
    ExpectVec(s->GetVertexPosition(2), 6, 7, 8);
}

TEST_F(Records, TruncatedRecordsStopWithAnErrorLine) {
    Surface* source = Mesh({Vec3(0, 0, 0), Vec3(1, 0, 0)}, {});
    MemoryStream m;
    source->WriteToStream(m.stream);
    // The record is 4 + 16 + 24 + 4 = 48 bytes long. The cuts fall inside the array count, inside
    // the header, inside the positions and inside the index flag.
    for (int cut : {2, 10, 30, m.bank->GetSize() - 2}) {
        printed.Clear();
        Bank* part = Bank::Create(cut);
        m.bank->CopyTo(0, part, 0, cut);
        std::unique_ptr<BankStream> stream(BankStream::Create(part, true));
        Surface* s = NewSurface();
        s->ReadFromStream(stream.get());
        // Exactly one line for each cut: reading stops at the first missing piece and does not
        // complain about each later one.
        EXPECT_EQ(printed.CountPrefix("Error: "), 1) << cut;
    }
}

}  // namespace
}  // namespace GeometryTest
