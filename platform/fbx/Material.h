// A surface material of an imported scene as the FBX SDK presents one: its shading class
// (Lambert, Phong or another kind), its colour and scalar properties and the file names of the
// textures connected to its diffuse, ambient and normal-map properties.
#pragma once

#include "platform/fbx/Matrix4d.h"

#include <string>

namespace fbxio
{

enum class ShadingClass
{
    Lambert,
    Phong,
    Other,
};

struct Material
{
    std::string name;
    ShadingClass shading = ShadingClass::Other;
    Vec3d ambient;                   // "AmbientColor" (times its factor)
    Vec3d diffuse;                   // "DiffuseColor" (times its factor)
    Vec3d emissive;                  // "EmissiveColor" (times its factor)
    Vec3d specular;                  // "SpecularColor"
    double transparencyFactor = 0.0; // "TransparencyFactor"
    double shininessExponent = 0.0;  // "ShininessExponent"
    Vec3d reflection;                // "ReflectionColor"
    // Connected texture file names as the file has them (directories and either separator
    // included), empty when no texture is connected.
    std::string diffuseTexture;
    std::string ambientTexture;
    std::string normalMapTexture;
    int diffuseUvSet = 0; // the UV set the diffuse texture reads
    int ambientUvSet = 0; // the UV set the ambient texture reads
};

} // namespace fbxio
