#include "core/texture/Texture.h"

#include "core/Core.h"
#include "core/CoreExc.h"
#include "core/CoreLog.h"
#include "core/files/DataFile.h"
#include "core/files/DataPath.h"
#include "core/texture/CoreTexture2D.h"
#include "core/texture/TexturePrefetch.h"

#include <fstream>

std::string Texture::TextureFolder = "..\\textures\\";
std::map<std::string, Texture*> Texture::Cache;

std::string Texture::StripDirectory(const std::string& fileName)
{
    const size_t slash = fileName.find_last_of("\\/");
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

Texture* Texture::Find(const std::string& fileName)
{
    const auto it = Cache.find(StripDirectory(fileName));
    return it == Cache.end() ? nullptr : it->second;
}

Texture* Texture::Get(const std::string& fileName, bool srgb)
{
    if (Texture* cached = Find(fileName))
    {
        ++cached->m_holders;
        return cached;
    }
    const std::string key = StripDirectory(fileName);
    Texture* texture = nullptr;
    try
    {
        texture = new Texture(key, srgb);
    }
    catch (CoreExc e)
    {
        CoreLog::Info("Texture creation failed: %s", e.what());
        delete texture;
        return nullptr;
    }
    Cache[key] = texture;
    return texture;
}

std::string Texture::PathOf(const std::string& key)
{
    return DataPath::Native(TextureFolder + key);
}

Texture::Texture(const std::string& key, bool srgb)
{
    // The messages name the file as this system sees it. A name that strips to nothing names
    // the folder, which the opening refuses as it refuses a missing file.
    const std::string path = PathOf(key);
    CoreTexture2D::Image image;
    CoreResult made;
    if (TexturePrefetch::Take(key, srgb, &image))
    {
        made = Core::CreateTexture2DFromImage(image, srgb, m_texture.Put());
    }
    else
    {
        std::ifstream in;
        if (!DataFile::Open(in, path, std::ios::binary, nullptr))
            CoreLog::Error("Could not open texture file: %s", path.c_str());
        made = Core::CreateTexture2DFromStream(in, srgb, m_texture.Put());
    }
    if (made != 0)
        CoreLog::Error("Error creating texture. Path: %s", path.c_str());

    gpu::ShaderResourceViewDesc desc;
    desc.format = m_texture->m_format;
    desc.viewDimension = gpu::SrvDimension::Texture2D;
    desc.mostDetailedMip = 0;
    desc.mipLevels = m_texture->m_mipLevels;
    if (m_texture->CreateShaderResourceView(&desc, m_shaderResourceView.Put()) != 0)
        CoreLog::Error("Error creating texture. Path: %s", path.c_str());
    Core::Instance->m_device->GenerateMips(m_shaderResourceView);
}

Texture::~Texture() = default;

void Texture::Release(Texture* texture)
{
    for (auto it = Cache.begin(); it != Cache.end(); ++it)
    {
        if (it->second != texture)
            continue;
        if (--texture->m_holders == 0)
        {
            Cache.erase(it);
            delete texture;
        }
        return;
    }
}
