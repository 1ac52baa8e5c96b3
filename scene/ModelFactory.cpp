/*
 * Turns a model file into one template tree of models, bones and surfaces, from which Instance
 * hands out models. Reload reads a "ser" file as a serialized entity tree and anything else as
 * nested chunks. For chunks, the headers are first read into a tree and checked against the bytes
 * present; then ReadChunk walks that tree, passing each new node or surface down as the parent of
 * its children. A failure travels back up as false, and the partly built template is deleted. The
 * template is built with no world current, so it stays out of the scene.
 */
#include "scene/ModelFactory.h"

#include <cstring>

#include "core/GraphicsDriver.h"
#include "core/String.h"
#include "core/System.h"
#include "files/Bank.h"
#include "files/FileSystem.h"
#include "files/Stream.h"
#include "graphics/IndiceArray.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "graphics/VertexArray.h"
#include "scene/Bone.h"
#include "scene/LevelEnd.h"
#include "scene/Model.h"
#include "scene/World.h"
#include "scene/files/ByteReader.h"

namespace Corvantis {

namespace {

// Deeper nesting than any skeleton needs fails the file instead of the stack.
constexpr int MaxChunkDepth = 256;

// Makes no world current for the life of the object, then restores the one that was. The
// tree read meanwhile is the factory's: no level's end gives it back.
struct NoCurrentWorld {
    // Member order matters: the pause begins before the world is cleared, and it ends after the
    // destructor body has restored the world.
    LevelEnd::Pause pause;
    World* previous = World::GetCurrent();
    NoCurrentWorld() { World::SetCurrent(nullptr); }
    ~NoCurrentWorld() { World::SetCurrent(previous); }
};

// Sixteen floats, row by row, which is the 64 bytes the node and animation size checks count on.
// Row 3 holds the translation.
Mat4 ReadMatrix(ByteReader& reader) {
    Mat4 m;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) m[row][column] = reader.ReadFloat();
    return m;
}

// Returning false lets a failed check report and give up in a single return statement.
bool Error(const std::string& text) {
    System::Print("Error: " + text);
    return false;
}

// The vertex-array kinds of the file: the surface entry they fill and the only layout
// (components, data type) that entry's array has.
struct KindEntry {
    int entry, attribute, datatype, components;
};
// False means an unknown kind and leaves out unset, so callers must test the result before using
// it.
bool FileKind(int kind, KindEntry& out) {
    switch (kind) {
    case 1:
        out = {Surface::Positions, VertexArray::Position, VertexArray::Float, 3};
        return true;
    case 2:
        out = {Surface::Normals, VertexArray::Normal, VertexArray::Float, 3};
        return true;
    case 3:
        out = {Surface::TexCoords0, VertexArray::TexCoords0, VertexArray::Float, 2};
        return true;
    case 4:
        out = {Surface::Colors, VertexArray::Color, VertexArray::UnsignedByte, 4};
        return true;
    case 5:
        out = {Surface::Tangents, VertexArray::Tangent, VertexArray::Float, 3};
        return true;
    case 6:
        out = {Surface::Binormals, VertexArray::Binormal, VertexArray::Float, 3};
        return true;
    case 7:
        out = {Surface::BoneIndices, VertexArray::BoneIndices, VertexArray::UnsignedByte, 4};
        return true;
    case 8:
        out = {Surface::BoneWeights, VertexArray::BoneWeights, VertexArray::UnsignedByte, 4};
        return true;
    default:
        return false;
    }
}

// Codes without a case count as one byte. ReadVertexArray calls this only after the layout has
// matched FileKind's, so a file cannot bring in a code of its choosing.
int DataTypeSize(int datatype) {
    switch (datatype) {
    case 4:
        return 2;
    case 7:
    case 8:
        return 4;
    case 9:
        return 8;
    default:
        return 1;
    }
}

// The text of a key/value list: ended by a zero byte, a line feed or a carriage return (a
// carriage return and line feed together end it once).
std::string ReadText(ByteReader& reader, int end) {
    std::string text;
    // The end of the chunk also ends a text, so a missing terminator cannot run into the next
    // chunk, and reading at the end gives an empty text.
    while (reader.position < end) {
        unsigned char c = reader.ReadUChar();
        if (c == 0 || c == '\n') break;
        if (c == '\r') {
            // Looks ahead without consuming: "a\r\nb" reads as "a" then "b", with no empty text
            // between them.
            if (reader.position < end && reader.data[reader.position] == '\n') reader.ReadUChar();
            break;
        }
        text.push_back(static_cast<char>(c));
    }
    return text;
}

// A true answer is what permits the callers' static_cast to Entity.
bool IsNode(Object* o) {
    if (!o) return false;
    int c = o->GetClass();
    return c == ModelClass || c == BoneClass || c == PivotClass;
}

// Every array of a surface holds its vertices, and its indices name them.
bool SurfaceConsistent(Surface* surface) {
    int vertices = surface->CountVertices();
    // Without positions there are no vertices to match, so the surface may have no other array and
    // no indices.
    if (!surface->arrays[Surface::Positions]) {
        for (VertexArray* array : surface->arrays)
            if (array) return false;
        return !surface->indices || surface->indices->bank->GetSize() == 0;
    }
    // A position is three four-byte floats.
    if (surface->arrays[Surface::Positions]->bank->GetSize() % 12 != 0) return false;
    for (int entry = Surface::Positions; entry < Surface::ArrayEntries; ++entry) {
        VertexArray* array = surface->arrays[entry];
        // The match must be exact: 24 vertices with a stride of 12 need 288 bytes, and a shorter
        // or longer array is refused.
        if (array && array->bank->GetSize() != vertices * array->Stride()) return false;
    }
    if (surface->indices) {
        Bank* bank = surface->indices->bank;
        int width = surface->bytesperindice;
        if (bank->GetSize() % width != 0) return false;
        for (int i = 0; i < bank->GetSize() / width; ++i) {
            // Starts at zero because a two-byte index fills only half of it.
            uint32_t index = 0;
            std::memcpy(&index, bank->GetData() + i * width, static_cast<size_t>(width));
            // With 24 vertices the valid indices are 0 to 23. Drawing and picking read vertices by
            // these numbers, so one past the end must fail the file here.
            if (index >= static_cast<uint32_t>(vertices)) return false;
        }
    }
    return true;
}

}  // namespace

// ---- chunks ----

Chunk::~Chunk() {
    // A chunk owns its children, so deleting the top one frees the whole tree.
    for (Chunk* child : children) delete child;
}

// A chunk is three integers (id, child count, data size), then its data, then its children one
// after another. Only the data's position is kept here; ReadChunk comes back for the content.
bool Chunk::Read(ByteReader& reader, int depth) {
    if (depth > MaxChunkDepth) return false;
    id = reader.ReadInt();
    childcount = reader.ReadInt();
    datasize = reader.ReadInt();
    if (reader.failed) return false;
    datapos = reader.position;
    // A negative size is refused before Skip could move the reader backwards.
    if (datasize < 0 || !reader.Skip(datasize)) return false;
    // Every child needs at least its 12-byte header.
    if (childcount < 0 || childcount > reader.Left() / 12) return false;
    for (int n = 0; n < childcount; ++n) {
        Chunk* child = new Chunk;
        // Added before it is read, so a child that fails halfway is still freed with its parent.
        children.push_back(child);
        if (!child->Read(reader, depth + 1)) return false;
    }
    return true;
}

// ---- the factory ----

ModelFactory::~ModelFactory() {
    if (!path.empty()) System::Print("Deleting model \"" + LogPath() + "\"");
    Reset();
}

std::string ModelFactory::GetClassName() { return "ModelFactory"; }

bool ModelFactory::Reload(int flags) {
    // The old template goes first, so a reload that fails leaves no root and Instance answers
    // null.
    Reset();
    if (path.empty()) return false;
    Stream* stream = ReadOwnFile();
    if (!stream) {
        System::Print("Failed to read file " + path);
        return false;
    }
    bool ok = false;
    if (String::Lower(FileSystem::ExtractExt(path)) == "ser") {
        // Room for the two integers read and dropped below, ahead of the entity itself.
        if (stream->GetSize() - stream->GetPos() < 8) {
            delete stream;
            return Error("Model file is too short.");
        }
        stream->ReadInt();
        stream->ReadInt();
        Entity* read = nullptr;
        {
            NoCurrentWorld none;
            read = ReadEntity(stream);
        }
        // The class is checked before the cast, since a serialized tree may start with some other
        // entity.
        if (read && read->GetClass() == ModelClass) {
            root = static_cast<Model*>(read);
            ok = true;
        } else {
            if (read) Error("A serialized model's root is not a model.");
            delete read;
        }
    } else {
        ok = ReadChunks(stream, flags);
    }
    delete stream;
    return ok;
}

// Setting the pointer to null makes a second call harmless; the destructor, Reload and a failed
// chunk read all come through here.
void ModelFactory::Reset() {
    delete root;
    root = nullptr;
}

Asset* ModelFactory::Copy() { return nullptr; }

bool ModelFactory::ReadChunks(Stream* stream, int flags) {
    std::vector<unsigned char> bytes;
    if (!ByteReader::Slurp(stream, bytes) || bytes.size() < 6) return Error("Model file is too short.");
    ByteReader reader(bytes.data(), static_cast<int>(bytes.size()));
    Chunk tree;
    if (!tree.Read(reader)) return Error("Invalid chunk in model file.");
    if (tree.id != 1) return Error("Model file has no root chunk.");
    bool ok;
    {
        NoCurrentWorld none;
        ok = ReadChunk(&tree, reader, nullptr, flags);
        // Strays are parentless nodes found after the root. Nothing else owns them, so they are
        // deleted here, whether or not the read succeeded and while no world is current yet.
        for (Entity* stray : strays) delete stray;
        strays.clear();
        // The entries point at surfaces of this read, so they must not be matched against those of
        // a later one.
        texcoordsets.clear();
    }
    if (!ok) Reset();
    // A well-formed file that holds no node still counts as a failure.
    return ok && root != nullptr;
}

// Makes a model or bone from a chunk holding a 64-byte matrix, followed for bones by a four-byte
// index. The node is passed back through the reference, and ReadChunk makes the first one the
// root.
bool ModelFactory::ReadNode(Chunk* chunk, ByteReader& reader, Object* parent, Entity*& node) {
    if (parent && parent->GetClass() != ModelClass && parent->GetClass() != BoneClass)
        return Error("Misplaced node chunk in model file.");
    bool bone = chunk->id == 4;
    // The bone matrix below is built from the root's matrix, so the root must already exist.
    if (bone && !root) return Error("Model file starts with a bone.");
    if (chunk->datasize < (bone ? 68 : 64)) return Error("Invalid node chunk in model file.");
    Entity* parententity = static_cast<Entity*>(parent);
    if (bone) {
        node = Bone::Create(parententity);
    } else {
        node = Model::Create(parententity);
        if (!node) return Error("Graphics driver does not exist.");
    }
    // Recorded before the checks further down can fail, so the node is freed in that case too.
    if (!parent && root) strays.push_back(node);
    if (parent) node->isskeletonmember = 1;
    Mat4 m = ReadMatrix(reader);
    if (bone) static_cast<Bone*>(node)->boneindex = reader.ReadInt();
    // The matrix's fourth column carries the colour, with red, green and blue stored as one minus
    // their value. An ordinary column of 0, 0, 0, 1 therefore gives opaque white.
    node->color[0] = Vec4(1.0f - m[0][3], 1.0f - m[1][3], 1.0f - m[2][3], m[3][3]);
    // The column must be put back to 0, 0, 0, 1 before rotation and scale are taken from the
    // matrix.
    m[0][3] = m[1][3] = m[2][3] = 0.0f;
    m[3][3] = 1.0f;
    node->position = Vec3(m.t.x, m.t.y, m.t.z);
    node->quaternion = m.GetQuaternion();
    node->rotation = m.GetRotation();
    node->scale = m.GetScale();
    // Brings the node's matrices up to date from the fields just set; the bone matrix below reads
    // mat.
    node->BuildMatrix();
    if (bone) {
        Bone* b = static_cast<Bone*>(node);
        // Vertices store bone indices in unsigned bytes, so 255 is the highest a vertex can name;
        // -1 is accepted as well.
        if (b->boneindex < -1 || b->boneindex > 255) return Error("Invalid bone index in model file.");
        // Taken from the pose in the file: the inverse of the bone's global matrix combined with
        // the root's, which relates the root's space to the bone's.
        b->bonematrix = node->mat.Inverse();
        b->bonematrix *= root->mat;
    }
    if (parententity && parententity->CountChildren() == 0) System::Print("Error: Entity hierarchy error.");
    return true;
}

bool ModelFactory::ReadVertexArray(Chunk* chunk, ByteReader& reader, Surface* surface) {
    // Four integers come before the array's data.
    if (chunk->datasize < 16) return Error("Invalid vertex array chunk in model file.");
    int count = reader.ReadInt();
    int kind = reader.ReadInt();
    int datatype = reader.ReadInt();
    int components = reader.ReadInt();
    KindEntry k;
    if (!FileKind(kind, k)) return true;  // read and discarded
    // The layout is checked before the size is worked out from it, so the product stays small.
    if (count < 0 || datatype != k.datatype || components != k.components)
        return Error("Invalid vertex array in model file.");
    // Worked out in 64 bits, since a large count would overflow an int. For 24 vertices of 3
    // four-byte components it is 288, so the chunk must hold at least 304 bytes.
    long long bytes = static_cast<long long>(count) * components * DataTypeSize(datatype);
    if (bytes > chunk->datasize - 16) return Error("Invalid vertex array in model file.");
    if (kind == 3) {
        // Counts the texture coordinate arrays seen for this surface. The first adds an entry with
        // 1 and stays in TexCoords0; the second makes it 2 and goes to TexCoords1, where any
        // further one replaces it.
        int sets = 0;
        for (auto& [s, n] : texcoordsets)
            if (s == surface) sets = ++n;
        if (sets == 0) texcoordsets.push_back({surface, sets = 1});
        if (sets > 1) k = {Surface::TexCoords1, VertexArray::TexCoords1, VertexArray::Float, 2};
    }
    Bank* bank = Bank::TryCreate(static_cast<int>(bytes));
    if (!bank) return Error("Out of memory reading model file.");
    reader.Read(bank->GetData(), bytes);
    VertexArray* array = surface->driver->CreateVertexArray(k.attribute, k.datatype, k.components);
    // The new array's own bank is swapped for the filled one, which the array then owns.
    delete array->bank;
    array->bank = bank;
    // A repeated kind replaces the earlier array instead of leaking it.
    delete surface->arrays[k.entry];
    surface->arrays[k.entry] = array;
    // Boxes and tangents derive from positions, so new positions mark both as stale.
    if (kind == 1) surface->aabbmodified = surface->tangentsmodified = true;
    return true;
}

bool ModelFactory::ReadIndexArray(Chunk* chunk, ByteReader& reader, Surface* surface) {
    if (chunk->datasize < 12) return Error("Invalid index array chunk in model file.");
    int count = reader.ReadInt();
    // Unused, but it must be read to reach the data type behind it.
    reader.ReadInt();
    int datatype = reader.ReadInt();
    // An unlisted data type falls back to the width the surface already uses.
    int width = datatype == 2 ? 1 : datatype == 4 ? 2 : datatype == 7 ? 4 : surface->bytesperindice;
    long long bytes = static_cast<long long>(count) * width;
    if (count < 0 || bytes > chunk->datasize - 12) return Error("Invalid index array in model file.");
    // One-byte indices are kept two bytes wide, as surfaces draw them.
    int kept = width == 1 ? 2 : width;
    Bank* bank = Bank::TryCreate(static_cast<int>(static_cast<long long>(count) * kept));
    if (!bank) return Error("Out of memory reading model file.");
    if (width == 1) {
        // Each byte is widened on its own, so 300 bytes in the file become 600 in the bank.
        for (int i = 0; i < count; ++i) {
            uint16_t index = reader.ReadUChar();
            std::memcpy(bank->GetData() + i * 2, &index, 2);
        }
    } else {
        reader.Read(bank->GetData(), bytes);
    }
    // Must agree with the bank, because SurfaceConsistent divides the bank's size by it to count
    // and check the indices.
    surface->bytesperindice = kept;
    IndiceArray* indices = surface->driver->CreateIndiceArray(7, 4);
    delete indices->bank;
    indices->bank = bank;
    delete surface->indices;
    surface->indices = indices;
    return true;
}

bool ModelFactory::ReadKeys(Chunk* chunk, ByteReader& reader, Object* parent) {
    if (!parent) return Error("Misplaced key/value chunk in model file.");
    if (chunk->datasize < 4) return Error("Invalid key/value chunk in model file.");
    int end = chunk->datapos + chunk->datasize;
    int n = reader.ReadInt();
    // A pair takes at least two bytes, one terminator for each text, so 10 bytes left allow at
    // most 5 pairs.
    if (n < 0 || n > (end - reader.position) / 2) return Error("Invalid key/value chunk in model file.");
    for (int pair = 0; pair < n; ++pair) {
        std::string key = ReadText(reader, end);
        std::string value = ReadText(reader, end);
        // Nodes take every pair. A surface uses only a non-empty "material", and other pairs are
        // dropped without an error.
        if (IsNode(parent)) {
            static_cast<Entity*>(parent)->SetKeyValue(key, value);
        } else if (parent->GetClass() == SurfaceClass && key == "material" && !value.empty()) {
            FindMaterial(static_cast<Surface*>(parent), value);
        }
    }
    return true;
}

// Adds one sequence to the entity and makes sure its ancestors have a slot under the same number,
// so one index works along the whole parent chain.
bool ModelFactory::ReadAnimation(Chunk* chunk, ByteReader& reader, Entity* e) {
    if (chunk->datasize < 4) return Error("Invalid animation chunk in model file.");
    int n = reader.ReadInt();
    // Each frame is a 64-byte matrix, so 10 frames need a chunk of at least 644 bytes.
    if (n < 0 || static_cast<long long>(n) * 64 > chunk->datasize - 4)
        return Error("Invalid animation chunk in model file.");
    int s = static_cast<int>(e->animations.size());
    std::vector<float> frames;
    frames.reserve(static_cast<size_t>(n) * 7);
    for (int f = 0; f < n; ++f) {
        Mat4 m = ReadMatrix(reader);
        Quat q = m.GetQuaternion();
        // A frame is kept as seven floats, position then rotation; scale is not kept.
        for (float v : {m.t.x, m.t.y, m.t.z, q.x, q.y, q.z, q.w}) frames.push_back(v);
    }
    e->animations.push_back(std::move(frames));
    e->animationlengths.resize(s + 1);
    e->animationlengths[s] = n;
    // An ancestor's length is the longest below it: after children with 30 and 50 frames it reads
    // 50. The empty animation added to it only fills the slot.
    for (Entity* a = e->GetParent(); a; a = a->GetParent()) {
        if (static_cast<int>(a->animationlengths.size()) < s + 1) {
            a->animationlengths.resize(s + 1);
            a->animationlengths[s] = n;
        } else if (a->animationlengths[s] < n) {
            a->animationlengths[s] = n;
        }
        if (static_cast<int>(a->animations.size()) < s + 1) a->animations.resize(s + 1);
    }
    return true;
}

// For a model in "models/crate", the value "tex/wood.tga" is tried as "tex/wood.mat", then
// "models/crate/tex/wood.mat", then "models/crate/wood.mat". If none is a file, LoadForTexture
// gets the second path.
void ModelFactory::FindMaterial(Surface* surface, const std::string& value) {
    std::string p = value;
    for (char& c : p)
        if (c == '\\') c = '/';
    if (String::Lower(FileSystem::ExtractExt(p)) != "mat") p = FileSystem::StripExt(p) + ".mat";
    Material* material = nullptr;
    if (FileSystem::GetFileType(p) == FileSystem::File) {
        material = Material::Load(p, 0);
    } else {
        // An absolute path belongs to the machine the model was made on, so only the name is kept:
        // "C:/art/wood.mat" becomes "wood.mat".
        if (p.find(':') != std::string::npos || (!p.empty() && p[0] == '/')) p = FileSystem::StripAll(p) + ".mat";
        std::string dir = FileSystem::ExtractDir(path);
        p = dir + "/" + FileSystem::StripExt(p) + ".mat";
        std::string byname = dir + "/" + FileSystem::StripDir(p);
        if (FileSystem::GetFileType(p) == FileSystem::File)
            material = Material::Load(p, 0);
        else if (FileSystem::GetFileType(byname) == FileSystem::File)
            material = Material::Load(byname, 0);
        else
            material = Material::LoadForTexture(p, 0);
    }
    if (material) {
        surface->SetMaterial(material);
        // Gives up the reference from loading; the surface was handed the material just before.
        material->Release();
    }
}

// Handles one chunk, then its children with the new node or surface as their parent. Chunks that
// make neither pass null down, which is why nodes directly under the root chunk have no parent.
bool ModelFactory::ReadChunk(Chunk* chunk, ByteReader& reader, Object* parent, int flags) {
    // The header pass left the reader behind the last chunk, so each chunk goes back to its own
    // data.
    reader.Seek(chunk->datapos);
    Entity* node = nullptr;
    Surface* surface = nullptr;
    Object* childparent = nullptr;
    bool ok = true;
    switch (chunk->id) {
    case 1:
        if (parent || chunk->datasize < 4) return Error("Invalid root chunk in model file.");
        if (reader.ReadInt() != 1) return Error("Unsupported model file version.");
        break;
    case 2:
    case 3:
    case 4:
        ok = ReadNode(chunk, reader, parent, node);
        childparent = node;
        break;
    case 5:
        if (!parent || parent->GetClass() != SurfaceClass) return Error("Misplaced vertex array chunk in model file.");
        ok = ReadVertexArray(chunk, reader, static_cast<Surface*>(parent));
        break;
    case 6:
        if (!parent || parent->GetClass() != SurfaceClass) return Error("Misplaced index array chunk in model file.");
        ok = ReadIndexArray(chunk, reader, static_cast<Surface*>(parent));
        break;
    case 7:
        ok = ReadKeys(chunk, reader, parent);
        break;
    case 8:
        if (!IsNode(parent)) return Error("Misplaced animation chunk in model file.");
        ok = ReadAnimation(chunk, reader, static_cast<Entity*>(parent));
        break;
    case 10:
        if (!parent || parent->GetClass() != ModelClass) return Error("Misplaced surface chunk in model file.");
        surface = static_cast<Model*>(parent)->AddSurface();
        if (!surface) return false;
        childparent = surface;
        break;
    default:
        // Not an error: the chunk's data is ignored, but its children are still read, without a
        // parent.
        System::Print("Unknown chunk in model file.");
        break;
    }
    if (!ok) return false;
    // Set before the children are read, because bones among them need the root and its matrix.
    if (!root && node) {
        root = static_cast<Model*>(node);
        root->isskeletonroot = 1;
        root->isskeletonmember = 0;
    }
    for (Chunk* child : chunk->children)
        if (!ReadChunk(child, reader, childparent, flags)) return false;
    if (surface) {
        // Only now are all the surface's arrays and indices in, as they arrive as child chunks.
        // The check comes before Update and Upload use them.
        if (!SurfaceConsistent(surface)) return Error("A surface's arrays do not match in model file.");
        surface->Update(false);
        surface->Upload();
    }
    if (node) {
        // Left until the children are done, since the local box is built from the surfaces they
        // added; the global box follows from the local one.
        node->UpdateAABB(Entity::LocalAABB);
        node->UpdateAABB(Entity::GlobalAABB);
        node->UpdateOctreeNode(false);
    }
    return true;
}

// The instance shares the template's surfaces. It also takes a reference to the factory, unless it
// came with one already, so the template outlives its instances.
Model* ModelFactory::Instance() {
    if (!root) return nullptr;
    Model* model = static_cast<Model*>(root->Instance(true));
    if (model && !model->factory) {
        model->factory = this;
        AddRef();
    }
    return model;
}

}  // namespace Corvantis
