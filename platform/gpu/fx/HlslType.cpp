/*
 * Implements HlslType::Classify. Object keywords are matched against a table first, giving class
 * Object plus a texture element type read from the template arguments. Any other name is split
 * into a scalar base and a shape, taken either from vector/matrix template arguments or from
 * trailing digits such as 4 or 4x3. The matrix class then follows the packing passed in.
 */
#include "platform/gpu/fx/HlslType.h"

#include <cctype>
#include <cstring>

namespace gpu::fx
{
namespace
{
struct ObjectType
{
    const char* name;
    VarType type;
};

// Object types are case-sensitive in HLSL except the legacy lower-case sampler keywords.
constexpr ObjectType kObjectTypes[] = {
    {"Texture", VarType::Texture},
    {"texture", VarType::Texture},
    {"Texture1D", VarType::Texture1D},
    {"Texture2D", VarType::Texture2D},
    {"Texture3D", VarType::Texture3D},
    {"TextureCube", VarType::TextureCube},
    {"Texture1DArray", VarType::Texture1DArray},
    {"Texture2DArray", VarType::Texture2DArray},
    {"Texture2DMS", VarType::Texture2DMS},
    {"Texture2DMSArray", VarType::Texture2DMSArray},
    {"TextureCubeArray", VarType::TextureCubeArray},
    {"Buffer", VarType::Buffer},
    {"SamplerState", VarType::Sampler},
    {"SamplerComparisonState", VarType::Sampler},
    {"sampler", VarType::Sampler},
    {"sampler1D", VarType::Sampler1D},
    {"sampler2D", VarType::Sampler2D},
    {"sampler3D", VarType::Sampler3D},
    {"samplerCUBE", VarType::SamplerCube},
    {"string", VarType::String},
    {"BlendState", VarType::Blend},
    {"DepthStencilState", VarType::DepthStencil},
    {"RasterizerState", VarType::Rasterizer},
    {"RenderTargetView", VarType::RenderTargetView},
    {"DepthStencilView", VarType::DepthStencilView},
    {"PixelShader", VarType::PixelShader},
    {"VertexShader", VarType::VertexShader},
    {"GeometryShader", VarType::GeometryShader},
};

// Scalar base names; "dword" is HLSL's alias of uint, "half" runs at float precision.
bool ScalarType(const std::string& base, VarType* type)
{
    if (base == "float" || base == "half")
        *type = VarType::Float;
    else if (base == "int")
        *type = VarType::Int;
    else if (base == "uint" || base == "dword")
        *type = VarType::UInt;
    else if (base == "bool")
        *type = VarType::Bool;
    else
        return false;
    return true;
}

// Only the digits 1 to 4 are valid dimensions; '0' or '5' fail and leave *value untouched.
bool Dimension(char c, uint32_t* value)
{
    if (c < '1' || c > '4')
        return false;
    *value = static_cast<uint32_t>(c - '0');
    return true;
}

// Reads only the first word of the template arguments after leading blanks, by prefix: "uint4" and
// "dword" give UInt, "int2" gives Int, and anything else, including empty arguments or "float4",
// gives Float.
ComponentType ElementComponent(const std::string& templateArgs)
{
    size_t i = 0;
    while (i < templateArgs.size() && std::isspace(static_cast<unsigned char>(templateArgs[i])))
        ++i;
    if (templateArgs.compare(i, 4, "uint") == 0 || templateArgs.compare(i, 5, "dword") == 0)
        return ComponentType::UInt;
    if (templateArgs.compare(i, 3, "int") == 0)
        return ComponentType::Int;
    return ComponentType::Float;
}

// Splits "float,4,4" into its comma-separated, blank-free parts.
std::string Part(const std::string& args, int index)
{
    std::string part;
    int current = 0;
    // Blanks inside a part are dropped, so "float, 4" yields "4" for index 1; an index with no
    // part yields an empty string.
    for (char c : args)
    {
        if (c == ',')
            ++current;
        else if (current == index && !std::isspace(static_cast<unsigned char>(c)))
            part += c;
    }
    return part;
}
} // namespace

bool HlslType::Classify(const std::string& name, const std::string& templateArgs, bool rowMajor, HlslType* out)
{
    *out = HlslType();
    // Object names are tried before any numeric parse, and the match is exact and case-sensitive.
    for (const ObjectType& object : kObjectTypes)
    {
        if (name == object.name)
        {
            out->varClass = VarClass::Object;
            out->type = object.type;
            out->componentType = ElementComponent(templateArgs);
            return true;
        }
    }

    std::string base;
    uint32_t rows = 1, columns = 1;
    bool vector = false, matrix = false;
    if (name == "vector" || name == "matrix")
    {
        // vector<float, 3>, matrix<float, 4, 4>; the bare keywords mean float4 and float4x4.
        matrix = name == "matrix";
        vector = !matrix;
        // vector<int,3> gives base int and 3 columns; matrix<float,4> has no third part, so second
        // is empty and the check below rejects it.
        base = templateArgs.empty() ? "float" : Part(templateArgs, 0);
        const std::string first = templateArgs.empty() ? "4" : Part(templateArgs, 1);
        const std::string second = templateArgs.empty() ? "4" : Part(templateArgs, 2);
        if (first.size() != 1 || !Dimension(first[0], matrix ? &rows : &columns))
            return false;
        if (matrix && (second.size() != 1 || !Dimension(second[0], &columns)))
            return false;
    }
    else
    {
        size_t digits = name.size();
        // Strips trailing digits and x's: "float4x3" splits into "float" and "4x3", "int2" into
        // "int" and "2"; a plain "float" leaves the shape empty and stays scalar.
        while (digits > 0 && (std::isdigit(static_cast<unsigned char>(name[digits - 1])) || name[digits - 1] == 'x'))
            --digits;
        base = name.substr(0, digits);
        const std::string shape = name.substr(digits);
        if (shape.size() == 1)
            vector = Dimension(shape[0], &columns);
        else if (shape.size() == 3 && shape[1] == 'x')
            matrix = Dimension(shape[0], &rows) && Dimension(shape[2], &columns);
        // Shapes that are neither one digit nor DxD, such as "float5" or "float44", make the name
        // unclassifiable.
        if (!shape.empty() && !vector && !matrix)
            return false;
    }
    // The base must be a known scalar name, so "double4" or a struct name fails here after the
    // shape has parsed.
    if (!ScalarType(base, &out->type))
        return false;
    out->rows = rows;
    out->columns = columns;
    // rowMajor only picks the matrix class; the rows and columns recorded are the declared ones
    // under either packing.
    out->varClass = matrix ? (rowMajor ? VarClass::MatrixRows : VarClass::MatrixColumns)
                           : (vector ? VarClass::Vector : VarClass::Scalar);
    return true;
}
} // namespace gpu::fx
