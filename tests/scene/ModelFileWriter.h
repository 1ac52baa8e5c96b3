#pragma once
// Writes small model chunk files for tests and fuzz seeds: a chunk is its id, child
// count, data size, data and children, all little-endian.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace ModelFile {

struct Bytes {
    std::string data;
    Bytes& Int(int32_t v) {
        for (int b = 0; b < 4; ++b) data.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * b)) & 0xff));
        return *this;
    }
    Bytes& Float(float f) {
        int32_t v;
        std::memcpy(&v, &f, 4);
        return Int(v);
    }
    Bytes& Floats(std::initializer_list<float> fs) {
        for (float f : fs) Float(f);
        return *this;
    }
    Bytes& Byte(unsigned char c) {
        data.push_back(static_cast<char>(c));
        return *this;
    }
    Bytes& Text(const std::string& t) {
        data += t;
        data.push_back('\0');
        return *this;
    }
};

struct Block {
    int id;
    Bytes body;
    std::vector<Block> children;
    std::string Write() const {
        Bytes out;
        out.Int(id).Int(static_cast<int32_t>(children.size())).Int(static_cast<int32_t>(body.data.size()));
        out.data += body.data;
        for (const Block& c : children) out.data += c.Write();
        return out.data;
    }
};

// A node matrix: identity rotation and scale at (x, y, z), w column (wx, wy, wz, ww).
inline Bytes NodeMatrix(float x, float y, float z, float wx = 0, float wy = 0, float wz = 0, float ww = 1) {
    Bytes b;
    b.Floats({1, 0, 0, wx, 0, 1, 0, wy, 0, 0, 1, wz, x, y, z, ww});
    return b;
}

inline Block Root(std::vector<Block> children, int version = 1) {
    Block c{1, {}, std::move(children)};
    c.body.Int(version);
    return c;
}
inline Block Node(float x, float y, float z, std::vector<Block> children = {}) {
    return Block{2, NodeMatrix(x, y, z), std::move(children)};
}
inline Block BoneNode(int index, float x, float y, float z, std::vector<Block> children = {}) {
    Block c{4, NodeMatrix(x, y, z), std::move(children)};
    c.body.Int(index);
    return c;
}
inline Block SurfaceBlock(std::vector<Block> children) { return Block{10, {}, std::move(children)}; }
// A vertex array of floats (kinds 1, 2, 3, 5, 6).
inline Block FloatArray(int kind, int components, std::initializer_list<float> values) {
    Block c{5, {}, {}};
    c.body.Int(static_cast<int32_t>(values.size()) / components).Int(kind).Int(8).Int(components).Floats(values);
    return c;
}
// An index array of 16-bit (datatype 4), 8-bit (2) or 32-bit (7) indices.
inline Block Indices(int datatype, std::initializer_list<int> values) {
    Block c{6, {}, {}};
    c.body.Int(static_cast<int32_t>(values.size())).Int(0).Int(datatype);
    for (int v : values) {
        if (datatype == 2)
            c.body.Byte(static_cast<unsigned char>(v));
        else if (datatype == 7)
            c.body.Int(v);
        else
            c.body.Byte(static_cast<unsigned char>(v & 0xff)).Byte(static_cast<unsigned char>(v >> 8));
    }
    return c;
}
// A vertex array of unsigned bytes, 4 a vertex (kinds 4, 7 and 8).
inline Block ByteArray(int kind, std::initializer_list<unsigned char> values) {
    Block c{5, {}, {}};
    c.body.Int(static_cast<int32_t>(values.size()) / 4).Int(kind).Int(2).Int(4);
    for (unsigned char v : values) c.body.Byte(v);
    return c;
}
// An animation sequence: the frame count, then one node matrix a frame.
inline Block Animation(const std::vector<Bytes>& frames) {
    Block c{8, {}, {}};
    c.body.Int(static_cast<int32_t>(frames.size()));
    for (const Bytes& f : frames) c.body.data += f.data;
    return c;
}
inline Block Keys(std::initializer_list<std::pair<std::string, std::string>> pairs) {
    Block c{7, {}, {}};
    c.body.Int(static_cast<int32_t>(pairs.size()));
    for (auto& [k, v] : pairs) c.body.Text(k).Text(v);
    return c;
}
// One triangle with positions, normals and texture coordinates.
inline Block TriangleBlock(std::vector<Block> extra = {}) {
    std::vector<Block> children = {FloatArray(1, 3, {0, 0, 0, 1, 0, 0, 0, 1, 0}),
                                   FloatArray(2, 3, {0, 0, 1, 0, 0, 1, 0, 0, 1}), FloatArray(3, 2, {0, 0, 1, 0, 0, 1}),
                                   Indices(4, {0, 1, 2})};
    for (Block& c : extra) children.push_back(std::move(c));
    return SurfaceBlock(std::move(children));
}

}  // namespace ModelFile
