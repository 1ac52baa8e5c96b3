#pragma once
// How a surface is drawn: three colours, three shader slots, 32 texture slots, a blend mode,
// the depth, cull, sort, shadow and lighting switches, and named shader values. Loaded from
// material files (".mat": "key=value" lines) or made around one texture. The graphics
// driver's material turns the state into draw state in Enable and Disable.
#include <map>
#include <string>

#include "core/Mat3.h"
#include "core/Mat4.h"
#include "core/Vec2.h"
#include "core/Vec3.h"
#include "core/Vec4.h"
#include "files/Asset.h"

namespace Corvantis {

class Shader;
class Texture;

// One named value of a material: a float, Vec2, Vec3 or Vec4 in the first row of the
// matrix, or the whole matrix.
class MaterialValue {
public:
    static constexpr int None = 0;
    static constexpr int Float = 1;
    static constexpr int Vector2 = 2;
    static constexpr int Vector3 = 3;
    static constexpr int Vector4 = 4;
    static constexpr int Matrix3 = 9;
    static constexpr int Matrix4 = 16;

    std::string name;
    Mat4 value;
    int type = None;

    virtual ~MaterialValue() = default;
    // Sets the shader uniform of this name with the setter of the value's type.
    virtual void Apply(Shader* shader);
};

class Material : public Asset {
public:
    static constexpr int ColorCount = 3;
    static constexpr int ShaderCount = 3;
    static constexpr int TextureCount = 32;

    // 0 diffuse, 1 specular, 2 a third colour.
    Vec4 colors[ColorCount] = {Vec4(1, 1, 1, 1), Vec4(0, 0, 0, 0), Vec4()};
    // 0 Solid, 1 Alpha, 2 Shade, 3 Light, 4 Mod2X.
    int blendmode = 0;
    int mode = 2;
    bool shadowmode = true;
    bool backfacecullmode = true;
    bool depthtestmode = true;
    bool sortmode = false;
    bool depthmaskmode = true;
    int lightingmode = 2;
    // One reference each.
    Shader* shaders[ShaderCount] = {};
    std::map<std::string, MaterialValue> values;
    // One reference each.
    Texture* textures[TextureCount] = {};
    // Polygon mode for batch drawing: -1 leaves the current mode, 0 not drawn, 1 points,
    // 2 lines, 4 filled.
    int drawmode = -1;
    bool alwaysuseshader = false;
    bool caulk = false;
    bool decal = false;
    // The renderer's draw list: the list that last ranked it (0 for none) and where it first
    // appears there.
    unsigned long long drawlistmark = 0;
    int drawlistrank = 0;

    Material() = default;
    // Prints "Deleting material ..." when the path is set, then releases the slots.
    ~Material() override;

    std::string GetClassName() override;
    // The material file reader.
    bool Reload(int flags) override;
    // Colours 0 and 1, blend mode, slots, shadow mode, mode and named values back to their
    // defaults; the other switches keep their values.
    void Reset() override;

    virtual void SetMode(int mode);
    virtual int GetMode();
    virtual void SetFloat(const std::string& name, float f);
    virtual void SetVec2(const std::string& name, const Vec2& v);
    virtual void SetVec2(const std::string& name, float x, float y);
    virtual void SetVec3(const std::string& name, const Vec3& v);
    virtual void SetVec3(const std::string& name, float x, float y, float z);
    virtual void SetVec4(const std::string& name, const Vec4& v);
    virtual void SetVec4(const std::string& name, float x, float y, float z, float w);
    virtual void SetBlendMode(int mode);
    virtual int GetBlendMode();
    // Index 0 to 2; any other index changes nothing.
    virtual void SetColor(float r, float g, float b, float a, int index = 0);
    // Colour 0's red, green and blue; its alpha stays.
    virtual void SetColor(float r, float g, float b);
    virtual void SetColor(const Vec4& color, int index = 0);
    // (0, 0, 0, 0) for an index outside 0 to 2.
    virtual Vec4 GetColor(int index = 0);
    // Takes a reference to the new shader, then releases the old one. Index 0 to 2; any
    // other index changes nothing.
    virtual void SetShader(Shader* shader, int index = 0);
    // Index 0 to 31; any other is fatal ("Texture index out of range.").
    virtual void SetTexture(Texture* texture, int index = 0);
    virtual Texture* GetTexture(int index = 0);
    // Applies the material for drawing; the base does nothing.
    virtual void Enable(int flags, int index = 0);
    virtual void Disable() = 0;
    virtual bool HasValue(const std::string& name);
    // Null for an index outside 0 to 2.
    virtual Shader* GetShader(int index = 0);
    virtual void SetBackFaceCullMode(bool mode);
    virtual bool GetBackFaceCullMode();
    virtual void SetSortMode(bool mode);
    virtual void SetLightingMode(int mode);
    virtual int GetLightingMode();
    virtual bool GetSortMode();
    virtual void SetDepthTestMode(bool mode);
    virtual bool GetDepthTestMode();
    virtual void SetDepthMaskMode(bool mode);
    virtual bool GetDepthMaskMode();
    virtual void SetShadowMode(bool mode);
    virtual bool GetShadowMode();
    // The getters of named values answer the type's zero (or default) value for a name
    // without a value of that type.
    virtual float GetFloat(const std::string& name);
    virtual Vec2 GetVec2(const std::string& name);
    virtual Vec3 GetVec3(const std::string& name);
    virtual Vec4 GetVec4(const std::string& name);
    virtual Mat3 GetMat3(const std::string& name);
    virtual Mat4 GetMat4(const std::string& name);

    // A material from a material file, or around the texture of any other path. One
    // reference for the caller, or null.
    static Material* Load(const std::string& path, int flags = 0);
    // A new empty material of the current graphics driver, in no cache; null without one.
    static Material* Create();
    // The material file that belongs to a texture named in a model file, or null.
    static Material* LoadForTexture(const std::string& texturepath, int flags = 0);

private:
    MaterialValue* FindValue(const std::string& name, int type);
    void SetValue(const std::string& name, int type, const Vec4& v);
    void ReadTextureLine(int index, const std::string& value);
};

}  // namespace Corvantis
