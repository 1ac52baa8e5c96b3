// Writes the seed corpora of the fuzz harnesses into <folder>/<reader>/: small valid
// zips (stored, deflated, encrypted), WAV files, compressed banks and bank records,
// stream contents, network packets, texture files, material files and fonts.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "files/Bank.h"
#include "files/Stream.h"
#include "tests/files/ZipFixture.h"
#include "tests/physics/PhysicsTestUtil.h"
#include "tests/support/SoundTestSupport.h"
#include "tests/scene/ModelFileWriter.h"
#include "tests/scene/SceneFileWriter.h"

using namespace Corvantis;
using CorvantisTest::BuildZip;
using CorvantisTest::ZipEntry;

namespace {

// Set once by main before any seed is made; Write puts its folders under it.
std::string root;

// Creates the folders on demand and replaces a file of the same name. The mkdir results are
// ignored because the folders usually exist already; a folder that could not be made shows up as a
// failed fopen, which ends the program. Parents of the root folder are not created.
void Write(const std::string& reader, const std::string& name, const std::string& bytes) {
    std::string folder = root + "/" + reader;
    mkdir(root.c_str(), 0755);
    mkdir(folder.c_str(), 0755);
    std::string path = folder + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Copies by size, so zero bytes survive and the string stays valid after the bank is deleted. The
// bank remains the caller's to delete.
std::string BankBytes(Bank* bank) {
    return std::string(reinterpret_cast<const char*>(bank->GetData()), static_cast<size_t>(bank->GetSize()));
}

// The caller owns the returned bank. The text's terminating zero is not part of it.
Bank* TextBank(const std::string& text) {
    Bank* bank = Bank::Create(static_cast<int>(text.size()));
    if (!text.empty()) bank->PokeData(0, text.data(), static_cast<int>(text.size()));
    return bank;
}

void Packages() {
    const std::string text = "The quick brown fox jumps over the lazy dog. The quick brown fox again.\n";
    ZipEntry stored{"a.txt", text};
    ZipEntry deflated{"Scripts/Main.lua", text + text + text};
    deflated.deflate = true;
    ZipEntry secret{"secret.txt", text};
    secret.password = "fuzz";
    // Compressed and encrypted at once: a reader has to decrypt this entry before it can inflate
    // it.
    ZipEntry secretdeflated{"dir/secret.lua", text + text};
    secretdeflated.deflate = true;
    secretdeflated.password = "fuzz";
    // A folder is an entry whose name ends in a slash and which has no data.
    ZipEntry folder{"dir/", ""};
    ZipEntry empty{"empty.txt", ""};
    Write("package", "stored.zip", BuildZip({stored}));
    Write("package", "deflated.zip", BuildZip({stored, deflated, folder, empty}));
    Write("package", "encrypted.zip", BuildZip({secret, secretdeflated}));
    ZipEntry big{"big.bin", std::string(200, 'x')};
    // Both 32-bit uncompressed sizes become 0xffffffff, while the stored body and its compressed
    // size stay at 200 bytes.
    big.uncompressedSize = 0xffffffffu;  // the size stands only in the zip64 record
    big.zip64Uncompressed = 200;
    Write("package", "zip64.zip", BuildZip({big}));
    // Two files under one name, the second (the one mounted) in capitals and of another size.
    Write("package", "duplicates.zip", BuildZip({stored, deflated, {"A.TXT", text + text}}));
    // An archive without entries is just the end record: a 4-byte signature and 18 bytes of
    // counts, sizes and offsets, all zero here.
    std::string endrecord(22, '\0');
    endrecord[0] = 0x50;
    endrecord[1] = 0x4b;
    endrecord[2] = 0x05;
    endrecord[3] = 0x06;
    Write("package", "empty.zip", endrecord);
}

void Wavs() {
    using CorvantisTest::MakeWav;
    using CorvantisTest::WavSpec;
    WavSpec mono8;
    mono8.frames = 32;
    Write("wav", "mono8.wav", MakeWav(mono8));
    WavSpec stereo16;
    stereo16.bits = 16;
    stereo16.channels = 2;
    stereo16.frames = 16;
    stereo16.list = true;
    stereo16.fmtsize = 18;
    Write("wav", "stereo16.wav", MakeWav(stereo16));
    WavSpec odd = mono8;
    odd.frames = 7;
    odd.padbyte = true;
    odd.declared = 1000;
    Write("wav", "odd.wav", MakeWav(odd));
    // The extensible format chunk with the PCM sub-format.
    WavSpec extensible = stereo16;
    extensible.fmtsize = 40;
    extensible.list = false;
    std::string ext = MakeWav(extensible);
    // The patches use fixed offsets and so need the format chunk to come first: 12 bytes of RIFF
    // header and 8 of chunk header put its format tag at 20, and the sub-format 24 bytes further
    // on, at 44. The tag 0xfffe is stored low byte first.
    ext[20] = '\xfe';
    ext[21] = '\xff';
    // The explicit length of 16 is needed because the sub-format id contains zero bytes, at which
    // a plain C string would end.
    ext.replace(44, 16, std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 16));
    Write("wav", "extensible.wav", ext);
}

void Banks() {
    Bank* text = TextBank("abcabcabcabcabcabcabc hello hello hello");
    Bank* packed = text->Compress();
    Write("bank", "compressed.bin", BankBytes(packed));
    // Two records (size + bytes) in a row, as banks are written to streams.
    Bank* records = Bank::Create(0);
    // With false the stream leaves the bank alone when it is deleted; records is still read below
    // and is deleted with the others at the end.
    BankStream* out = BankStream::Create(records, false);
    packed->WriteToStream(out);
    // The second record is plain text, not compressed data. Read as a declared size, its first
    // bytes "abca" give 0x61636261, about 1.6 billion, so BankFuzz reads the record but does not
    // uncompress it.
    text->WriteToStream(out);
    delete out;
    Write("bank", "records.bin", BankBytes(records));
    Bank* empty = Bank::Create(0);
    Bank* emptypacked = empty->Compress();
    Write("bank", "empty.bin", BankBytes(emptypacked));
    for (Bank* b : {text, packed, records, empty, emptypacked}) delete b;
}

void Streams() {
    // Script: op count, then (kind, argument) pairs; the rest is the content.
    std::string script;
    // Each kind from 0 to 10 occurs at least once. The count must fit in one byte; here it is 13,
    // and with 5 bytes for each pair the script takes 1 + 13 * 5 = 66 bytes.
    const unsigned char kinds[] = {0, 2, 2, 3, 1, 9, 2, 8, 10, 7, 4, 5, 6};
    script.push_back(static_cast<char>(sizeof kinds));
    for (unsigned char k : kinds) {
        script.push_back(static_cast<char>(k));
        script.append("\x05\x00\x00\x00", 4);
    }
    // Mixes the ways a string or line can end: a zero byte, CR LF, LF alone and CR alone, followed
    // by a little-endian 4 and four bytes. The literal is split before "abcd" because those
    // letters are hex digits and would otherwise be read as part of the last \x00 escape.
    static const char lines[] =
        "name\0line one\r\nline two\nline three\rend\0\x04\x00\x00\x00"
        "abcd";
    // Takes the array's size less the terminator, as the content has zero bytes of its own.
    std::string content(lines, sizeof lines - 1);
    Write("stream", "lines.bin", script + content);
}

// Every packet is given with its exact length, since zero bytes occur inside them. When editing
// one, count the bytes again: text.bin is 1 + 4 + 6 = 11, including the zero after "hello".
void Packets() {
    Write("network", "short.bin", std::string("\0ab", 3));
    Write("network", "id.bin", std::string("\0\x05\x00\x00\x00", 5));
    Write("network", "text.bin", std::string("\0\x07\x00\x00\x00hello\0", 11));
    Write("network", "event.bin", std::string("\0\xff\xff\xff\xff\x01\x02", 7));
    Write("network", "datagram.bin", std::string("\x01\x80\x00\x12\x34\x82\xff\x00\x01", 9));
}

void Shapes() {
    using namespace PhysicsTest;
    std::vector<float> v;
    std::vector<int> t;
    // Fills v and t, which both files with a mesh then use.
    Quad(1, 0, v, t);
    Write("phy", "hull.phy", PhyWriter().Int(1).Hull(BoxCorners(0, 0, 0, 1, 1, 1)).bytes);
    Write("phy", "mesh.phy", PhyWriter().Int(1).Mesh(v, t).bytes);
    Write("phy", "mixed.phy", PhyWriter().Int(3).Hull(BoxCorners(-1, -1, -1, 1, 1, 1)).Int(1).Mesh(v, t).bytes);
}

// Texture files: a mipmapped RGBA8 chain, a cube map, a DXT1 image.
void Textures() {
    // Appends an int as four bytes, low byte first on any host. The cast to unsigned keeps the
    // shift free of sign extension.
    auto put = [](std::string& out, int v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((static_cast<unsigned>(v) >> (8 * i)) & 0xFF));
    };
    auto file = [&](int format, int target, int w, int h, int levels, int faces, int bytesperblock, int blockside) {
        // The length of 4 takes in the literal's terminating zero, so the file starts with "TEX"
        // and a zero byte.
        std::string out("TEX", 4);
        for (int v : {1, format, target, w, h, 1, 1, 0, 1, 0, 1, levels}) put(out, v);
        for (int i = 0; i < levels; ++i) {
            // Each level halves both sides but never goes below 1: the 8x4 chain runs 8x4, 4x2,
            // 2x1, 1x1.
            int lw = w >> i > 0 ? w >> i : 1, lh = h >> i > 0 ? h >> i : 1;
            // Sides are rounded up to whole blocks. Uncompressed formats use a block side of 1, so
            // 8x4 at 4 bytes gives 128; the 8x8 DXT1 image has 2 * 2 blocks of 8 bytes, which is
            // 32.
            int size = ((lw + blockside - 1) / blockside) * ((lh + blockside - 1) / blockside) * bytesperblock;
            put(out, lw);
            put(out, lh);
            // This is the size of one face. The cube map writes 64 here and then six faces, 384
            // bytes in all.
            put(out, size);
            for (int f = 0; f < faces; ++f)
                for (int b = 0; b < size; ++b) out.push_back(static_cast<char>((b * 7 + i) & 0xFF));
        }
        return out;
    };
    Write("tex", "chain.tex", file(1, 2, 8, 4, 4, 1, 4, 1));
    Write("tex", "cube.tex", file(1, 4, 4, 4, 1, 6, 4, 1));
    Write("tex", "dxt1.tex", file(8, 2, 8, 8, 1, 1, 8, 4));
}

// Material files with every key, and whole fonts: the default font (TrueType outlines), a
// CFF font and a bitmap-only font (see tests/fuzz/CMakeLists.txt).
void MaterialsAndFonts() {
    Write("mat", "all.mat",
          "shader=Shaders/Common/flat.shader\ntexture0=abstract::wall.dds\ntexture1=./moss.tex\n"
          "texture31=\"a\\b.tex\"\ndiffuse=0.1,0.6,1.0,0.5\nspecular=1,1,1,1\nblendmode=1\nzsort=1\n"
          "depthmask=0\ndepthtest=0\ncullbackfaces=0\ncastshadows=0\ndecal=1\ncaulk=1\ndrawmode=2\n"
          "alwaysuseshader=1\nlightingmode=0x1\nuser:Glow=1,2,3,4\nuser:f=0.5\n");
    // The font paths are macros that must be defined when this is compiled. A font that cannot be
    // opened stops the whole run, so a corpus is not quietly left without it.
    for (auto [name, path] : {std::pair{"arial.ttf", CORVANTIS_BASE_FONT}, std::pair{"cff.otf", CORVANTIS_CFF_FONT},
                              std::pair{"bitmap.otb", CORVANTIS_BITMAP_FONT}}) {
        FILE* f = std::fopen(path, "rb");
        if (!f) {
            std::fprintf(stderr, "missing seed font %s\n", path);
            std::exit(1);
        }
        std::string font;
        char buffer[65536];
        // Appends only the n bytes just read, as the last block is usually shorter than the
        // buffer.
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) font.append(buffer, n);
        std::fclose(f);
        Write("font", name, font);
    }
}

// Surface records: vertex arrays (kind, components, data type, byte size, bytes), then the
// index flag.
void Surfaces() {
    // Copies four bytes in the host's own order, unlike the helper of the same name in Textures.
    auto put = [](std::string& out, const void* value) { out.append(static_cast<const char*>(value), 4); };
    auto array = [&](std::string& out, int kind, int components, int datatype, int vertices) {
        for (int v : {kind, components, datatype}) put(out, &v);
        // Data type 2 takes one byte per component and the others four: 3 vertices of 4 components
        // make 12 bytes as type 2, and 3 of 3 make 36 as type 8.
        int bytes = vertices * components * (datatype == 2 ? 1 : 4);
        put(out, &bytes);
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(datatype == 2 ? 255 - i : 0));
        // Floats are first laid down as zeros and then overwritten in place with 0, 0.5, 1, 1.5,
        // 2, repeating.
        if (datatype == 8)
            for (int i = 0; i < vertices * components; ++i) {
                float f = 0.5f * static_cast<float>(i % 5);
                // The array is the last thing in the string, so its data starts at size minus
                // bytes. Each replacement is four bytes for four, which keeps that start fixed
                // through the loop.
                out.replace(out.size() - static_cast<size_t>(bytes) + static_cast<size_t>(i) * 4, 4,
                            reinterpret_cast<const char*>(&f), 4);
            }
    };
    std::string full;
    // The count has to match the number of array calls that follow, seven here and one in the
    // second file.
    int count = 7, flag = 1;
    put(full, &count);
    array(full, 0, 3, 8, 3);
    array(full, 1, 3, 8, 3);
    array(full, 5, 4, 2, 3);
    array(full, 6, 3, 8, 3);
    array(full, 7, 3, 8, 3);
    array(full, 2, 2, 8, 3);
    array(full, 3, 2, 8, 3);
    put(full, &flag);
    Write("surface", "full.bin", full);
    std::string positions;
    count = 1;
    flag = 0;
    put(positions, &count);
    array(positions, 0, 3, 8, 4);
    put(positions, &flag);
    Write("surface", "positions.bin", positions);
}

// Model files: a textured triangle, a skeleton with an animation.
void Models() {
    using namespace ModelFile;
    Write("model", "triangle.mdl", Root({Node(0, 0, 0, {TriangleBlock({Keys({{"material", "wood.tga"}})})})}).Write());
    Block animation{8, {}, {}};
    // The 2 goes with the two matrices appended after it; change them together.
    animation.body.Int(2);
    animation.body.data += NodeMatrix(0, 0, 0).data + NodeMatrix(1, 0, 0).data;
    Write("model", "skeleton.mdl",
          Root({Node(0, 0, 0,
                     {Keys({{"name", "rig"}}), BoneNode(0, 0, 1, 0, {animation, BoneNode(1, 0, 1, 0)}),
                      TriangleBlock({Indices(2, {0, 1, 2})})})})
              .Write());
}

// Scene files: a tree of pivots with scripts (the harness's Scripts/door.lua and
// Scripts/button.lua), a value of every property type, a connection with an argument, a
// brush and a prefab placement, in versions 3, 9 and 16; and a deeper tree.
void Maps() {
    using namespace SceneFile;
    // MapFuzz passes over records only from version 10 on, so 3 and 9 take the older path and 16
    // the newer one.
    for (int version : {3, 9, 16}) {
        Writer w(version);
        Record a;
        a.id = 1;
        a.name = "a";
        // The paths and property names must match the scripts that MapFuzz writes into its scratch
        // folder. The target has an empty text value and refers by id to entity 2, which is b
        // below.
        a.scripts = {{"Scripts/door.lua",
                      {{"speed", "1.5"},
                       {"count", "3"},
                       {"mode", "1"},
                       {"on", "1"},
                       {"label", "front"},
                       {"file", "Maps/x.map"},
                       {"size", "1,2"},
                       {"offset", "1,2,3"},
                       {"tint", "1,0,0,1"},
                       {"target", "", 2}}}};
        // When a's script calls its output "Open", entity 2's Open is called with the result of
        // entity 1's Value, which returns the speed of 1.5.
        a.connections = {{"Open", 2, "Open", {{1, "Value"}}}};
        Record b;
        b.id = 2;
        b.name = "b";
        b.scripts = {{"Scripts/button.lua", {}}};
        Record prefab;
        prefab.prefab = true;
        // MapFuzz saves each input under this very name in its working folder, so the placement
        // refers to the file being loaded.
        prefab.prefabpath = "input.map";
        Record brush = CubeBrush(w);
        brush.id = 3;
        a.children = {b, prefab, brush};
        Write("map", "v" + std::to_string(version) + ".map", w.File({a}));
    }
    Writer w(16);
    Record deep;
    deep.name = "leaf";
    // Builds the tree from the leaf upwards, 40 levels around one leaf. ParseTree in MapFuzz thus
    // reaches depth 41, well within its limit of 256.
    for (int i = 0; i < 40; ++i) {
        Record up;
        up.name = "level";
        // Moving the subtree into its new parent, and the parent back into deep, avoids copying
        // the whole tree at each level.
        up.children.push_back(std::move(deep));
        deep = std::move(up);
    }
    Write("map", "deep.map", w.File({deep}));
    // A lightmap block whose count times entry size overflows 64 bits (what MapFuzz found):
    // 201326593 entries of two 65536-texel chains, in 36 bytes.
    ModelFile::Bytes lightmaps;
    lightmaps.data = "SCEN";
    // After the 4-byte tag and the version come three file offsets, 20, 24 and 28. The first two
    // lead to the zeros, the third to the 65536 and the count after it. Adding or removing a
    // number before them would shift all three targets.
    lightmaps.Int(16).Int(20).Int(24).Int(28).Int(0).Int(0).Int(65536).Int(201326593);
    Write("map", "lightmaps.map", lightmaps.data);
}

}  // namespace

// Needs exactly one argument and returns 2 without it. The seed functions write to separate
// folders and do not depend on each other's order; a file that cannot be opened ends the run with
// status 1 and leaves the earlier seeds in place.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    root = argv[1];
    Packages();
    Wavs();
    Banks();
    Streams();
    Packets();
    Shapes();
    Textures();
    MaterialsAndFonts();
    Surfaces();
    Models();
    Maps();
    return 0;
}
