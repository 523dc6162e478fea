// Materials of the model parser: one MaterialColor or MaterialTexture per node material, with
// its property record filled along the Lambert, Phong or default path, and its textures from
// the shared texture cache.
#include "scene/import/ModelParser.h"

#include "core/CoreExc.h"
#include "core/CoreLog.h"
#include "core/files/DataFile.h"
#include "core/texture/Texture.h"
#include "platform/fbx/Material.h"
#include "platform/fbx/Node.h"
#include "scene/MaterialColor.h"
#include "scene/MaterialTexture.h"

#include <fstream>

namespace
{
Vec3 ToVec3(const fbxio::Vec3d& v)
{
    return Vec3(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}

// The texture's file name as the cache keys it, and "" when that file is there to be read, else
// why not: a name from a scene file never reaches past the texture folder, and a file that is
// missing or no regular file (a folder, a loop of links, a pipe) fails the material instead of
// ending the program or waiting.
std::string TextureProblem(const std::string& fileName, std::string* key)
{
    *key = Texture::StripDirectory(fileName);
    if (key->empty() || *key == "." || *key == "..")
        return DataFile::NoSuchFile;
    if (Texture::Find(*key))
        return "";
    return DataFile::Problem(Texture::TextureFolder + *key);
}

// What the log says of a texture that cannot be read: notFound for a missing one, else the reason.
std::string Unavailable(const std::string& problem, const char* notFound)
{
    return problem == DataFile::NoSuchFile ? notFound : "cannot be read (" + problem + ")";
}
} // namespace

MaterialProperty* ModelParser::CreateMaterialProperty(const fbxio::Material* material, bool receiver)
{
    auto property = new MaterialProperty();
    const bool lambert = material && material->shading == fbxio::ShadingClass::Lambert;
    const bool phong = material && material->shading == fbxio::ShadingClass::Phong;
    if (material && (lambert || receiver))
    {
        property->AmbientColor = ToVec3(material->ambient);
        property->DiffuseColor = ToVec3(material->diffuse);
        property->EmissiveColor = ToVec3(material->emissive);
        property->Opacity = 1.0f;
        property->SHReceiver = receiver;
        property->Lighting = receiver ? LightingModel::SHDiffuse : LightingModel::Diffuse;
    }
    else if (phong)
    {
        property->AmbientColor = ToVec3(material->ambient);
        property->DiffuseColor = ToVec3(material->diffuse);
        property->EmissiveColor = ToVec3(material->emissive);
        property->SpecularColor = ToVec3(material->specular);
        property->Opacity = static_cast<float>(material->transparencyFactor);
        property->Shininess = static_cast<float>(material->shininessExponent);
        property->Reflection = static_cast<float>(material->reflection.x);
        property->SHReceiver = false;
        property->Lighting = LightingModel::Specular;
    }
    else
    {
        CoreLog::Info("Unknown material type, Using default");
        property->AmbientColor = Vec3(0.2f, 0.2f, 0.2f);
        property->DiffuseColor = Vec3(0.5f, 0.5f, 0.5f);
        property->Opacity = 1.0f;
        property->Lighting = LightingModel::Diffuse;
    }
    return property;
}

// A normal map only adds relief to a surface its colour texture already shows: one that is
// missing or cannot be read is reported and the surface is drawn without it, where a colour
// texture that cannot be read stops the show.
Texture* ModelParser::LoadNormalMap(const fbxio::Material* material)
{
    if (!material || material->normalMapTexture.empty())
        return nullptr;
    std::string key;
    const std::string problem = TextureProblem(material->normalMapTexture, &key);
    if (!problem.empty())
    {
        CoreLog::Info("Normal map %s %s, drawn without it", material->normalMapTexture.c_str(),
                      Unavailable(problem, "not found").c_str());
        return nullptr;
    }
    std::string failure;
    Texture* normalMap = Texture::TryGet(key, false, &failure);
    if (!normalMap)
        CoreLog::Info("Normal map %s cannot be read, drawn without it: %s", material->normalMapTexture.c_str(),
                      failure.c_str());
    return normalMap;
}

Material* ModelParser::CreateMaterialColor(const fbxio::Material* material, const InputElementDesc* elements,
                                           unsigned elementCount, bool receiver, bool skinned)
{
    return new MaterialColor(m_core, CreateMaterialProperty(material, receiver), elements, elementCount, skinned);
}

Material* ModelParser::CreateMaterialTexture(const fbxio::Material* material, const InputElementDesc* elements,
                                             unsigned elementCount, bool receiver, bool skinned)
{
    std::string key;
    const std::string problem = material ? TextureProblem(material->diffuseTexture, &key) : DataFile::NoSuchFile;
    if (!problem.empty())
    {
        if (material)
            CoreLog::Info("Texture %s %s", material->diffuseTexture.c_str(),
                          Unavailable(problem, "not found in the texture folder").c_str());
        throw CoreInvalidParameter("Error Loading Textures");
    }
    MaterialProperty* property = CreateMaterialProperty(material, receiver);
    Texture* normalMap = LoadNormalMap(material);
    Texture* diffuse = Texture::Get(key, true);
    if (!diffuse)
    {
        delete property;
        if (normalMap)
            Texture::Release(normalMap);
        throw CoreInvalidParameter("Error Loading Textures");
    }
    return new MaterialTexture(m_core, property, diffuse, elements, elementCount, skinned, normalMap);
}

void ModelParser::CreateMaterials(const fbxio::Node& node, StaticModel::MaterialList* materials,
                                  const InputElementDesc* elements, unsigned elementCount, bool receiver, bool skinned,
                                  bool useTextures)
{
    if (node.GetMaterialCount() == 0)
    {
        materials->emplace_back(CreateMaterialColor(nullptr, elements, elementCount, receiver, skinned));
        return;
    }
    for (int j = 0; j < node.GetMaterialCount(); ++j)
    {
        const fbxio::Material* material = node.GetMaterial(j);
        // A mesh whose texture coordinates were ignored has no layout to carry a texture.
        if (useTextures && !material->diffuseTexture.empty())
            materials->emplace_back(CreateMaterialTexture(material, elements, elementCount, receiver, skinned));
        else
            materials->emplace_back(CreateMaterialColor(material, elements, elementCount, receiver, skinned));
    }
}
