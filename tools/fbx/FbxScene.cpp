// Helpers of the scene description: matrices and typed property entries.
#include "tools/fbx/FbxScene.h"

#include "tools/fbx/FbxNumber.h"

namespace fbx
{

Matrix4d IdentityMatrix()
{
    // Row-major in file order, so the ones sit at elements 0, 5, 10 and 15.
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

Matrix4d TranslationMatrix(const Vec3d& t)
{
    Matrix4d m = IdentityMatrix();
    // The translation fills elements 12..14, the last row, as the Matrix4d layout requires.
    m[12] = t.x;
    m[13] = t.y;
    m[14] = t.z;
    return m;
}

Property Property::Bool(const std::string& name, bool value)
{
    // Bool and String leave the data type empty, unlike Int and Double.
    return {name, "bool", "", "A+U", value ? "1" : "0"};
}

Property Property::Int(const std::string& name, int value)
{
    return {name, "int", "Integer", "A+U", std::to_string(value)};
}

Property Property::Double(const std::string& name, double value)
{
    std::string text;
    AppendNumber(text, value);
    return {name, "double", "Number", "A+U", text};
}

Property Property::String(const std::string& name, const std::string& value)
{
    // Adds the quotes the value needs, because property values are written verbatim.
    return {name, "KString", "", "A+U", "\"" + value + "\""};
}

} // namespace fbx
