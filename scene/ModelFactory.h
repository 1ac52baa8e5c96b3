#pragma once
// A model file loaded once and cached in the graphics driver: it keeps the loaded model
// tree outside every world, and Model::Load hands out instances of it, each holding one
// reference.
//
// The chunk file: each chunk is int32 id, int32 child count, int32 data size, the data,
// then its child chunks. Root chunk 1 (version 1) holds node chunks (2 and 3 models, 4
// bones), which hold surfaces (10), key/value lists (7), animations (8) and further nodes;
// surfaces hold vertex arrays (5), an index array (6) and key/value lists. A file with the
// extension "ser" holds one entity record instead. Malformed files fail the load with an
// "Error: " line; nothing of them is read outside the file's bytes.
//
// Model::Load follows the instance form of the asset contract against this factory, which reads
// the model chunk file (or a ".ser" entity record, whose children's records nest at most 256
// levels as the file's chunks do) into a tree outside every world. The chunk reader works on
// the whole file in memory through scene/files/ByteReader.h, the bounded reader that every file
// reader of scene/files/ shares. Loading a model installs the skeleton description that
// skinning reads (Surface::SetSkeletonFunction: each bone's global and inverse bind matrix).
#include <vector>

#include "files/Asset.h"

namespace Corvantis {

class ByteReader;
class Entity;
class Model;
class Stream;
class Surface;

// One chunk header of a model file, with its children's headers.
class Chunk {
public:
    int id = 0;
    int datapos = 0;
    int datasize = 0;
    int childcount = 0;
    std::vector<Chunk*> children;

    virtual ~Chunk();
    // Reads this header and, recursively, its children's; false for sizes or counts that
    // do not fit in the file, or nesting deeper than the reader follows.
    bool Read(ByteReader& reader, int depth = 0);
};

class ModelFactory : public Asset {
public:
    // Root of the loaded tree; owned.
    Model* root = nullptr;

    ~ModelFactory() override;
    std::string GetClassName() override;
    // Reads the model file at the path.
    bool Reload(int flags) override;
    // Deletes the loaded tree.
    void Reset() override;
    // Null: models hand out instances instead.
    Asset* Copy() override;

    // Builds the tree from a chunk file.
    virtual bool ReadChunks(Stream* stream, int flags);
    // Interprets one chunk and its children; parent is the node or surface it belongs to.
    virtual bool ReadChunk(Chunk* chunk, ByteReader& reader, Object* parent, int flags);
    // A copy of the tree in the current world holding one reference to the factory; null
    // without a tree.
    virtual Model* Instance();

private:
    // Top-level nodes made beside the root; deleted after the read.
    std::vector<Entity*> strays;
    // Kind-3 arrays read per surface (the second fills texture coordinates set 1).
    std::vector<std::pair<Surface*, int>> texcoordsets;
    bool ReadNode(Chunk* chunk, ByteReader& reader, Object* parent, Entity*& node);
    bool ReadVertexArray(Chunk* chunk, ByteReader& reader, Surface* surface);
    bool ReadIndexArray(Chunk* chunk, ByteReader& reader, Surface* surface);
    bool ReadKeys(Chunk* chunk, ByteReader& reader, Object* parent);
    bool ReadAnimation(Chunk* chunk, ByteReader& reader, Entity* node);
    void FindMaterial(Surface* surface, const std::string& value);
};

}  // namespace Corvantis
