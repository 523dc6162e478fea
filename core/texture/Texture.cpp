/*
 * Loads the texture folder's image files into shared textures, one cache entry per file name
 * without its directory. TryGet returns a cached texture after counting one more holder. Otherwise
 * it takes a decoded image from a running prefetch or reads the file, builds the texture and its
 * mip view in the constructor, and caches it. Get adds an error entry for the failure text.
 * Release counts holders down and deletes the texture at zero.
 */
#include "core/texture/Texture.h"

#include "core/Core.h"
#include "core/CoreExc.h"
#include "core/CoreLog.h"
#include "core/files/DataFile.h"
#include "core/files/DataPath.h"
#include "core/files/ImageReaders.h"
#include "core/texture/CoreTexture2D.h"
#include "core/texture/TexturePrefetch.h"

#include <fstream>
#include <set>

std::string Texture::TextureFolder = "..\\textures\\";
std::map<std::string, Texture*> Texture::Cache;

std::string Texture::StripDirectory(const std::string& fileName)
{
    const size_t slash = fileName.find_last_of("\\/");
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

Texture* Texture::Find(const std::string& fileName)
{
    // Lookups strip the directory, so "a/x.png" and "b\x.png" find the same entry.
    const auto it = Cache.find(StripDirectory(fileName));
    return it == Cache.end() ? nullptr : it->second;
}

Texture* Texture::Get(const std::string& fileName, bool srgb)
{
    std::string failure;
    Texture* texture = TryGet(fileName, srgb, &failure);
    if (!texture && !failure.empty())
        CoreLog::Error("%s", failure.c_str());
    return texture;
}

Texture* Texture::TryGet(const std::string& fileName, bool srgb, std::string* failure)
{
    // The text is cleared first; the creation-exception path returns null with it still empty, so
    // Get adds no error entry then.
    failure->clear();
    if (Texture* cached = Find(fileName))
    {
        // Each texture returned by Get or TryGet needs one Release, a hit included.
        ++cached->m_holders;
        return cached;
    }
    const std::string key = StripDirectory(fileName);
    CoreTexture2D::Image image;
    if (!LoadImage(key, srgb, &image, failure))
        return nullptr;
    Texture* texture = nullptr;
    try
    {
        texture = new Texture(key, image, srgb);
    }
    catch (CoreExc e)
    {
        CoreLog::Info("Texture creation failed: %s", e.what());
        delete texture;
        return nullptr;
    }
    // A new texture starts with one holder, the caller.
    Cache[key] = texture;
    return texture;
}

std::string Texture::PathOf(const std::string& key)
{
    return DataPath::Native(TextureFolder + key);
}

bool Texture::ReadImage(const std::string& key, bool srgb, CoreTexture2D::Image* image, std::string* failure)
{
    // The messages name the file as this system sees it. A name that strips to nothing names
    // the folder, which the opening refuses as it refuses a missing file.
    const std::string path = PathOf(key);
    std::ifstream in;
    std::string problem;
    // An open failure is reported with the reason DataFile gives.
    if (!DataFile::Open(in, path, std::ios::binary, &problem))
    {
        *failure = "Could not open texture file: " + path + " (" + problem + ")";
        return false;
    }
    if (CoreTexture2D::Decode(in, srgb, image) != 0)
    {
        CoreLog::Info("%s", CoreTexture2D::NoReader);
        *failure = "Error creating texture. Path: " + path + " (" + ImageFailureReason(path, in) + ")";
        return false;
    }
    return true;
}

bool Texture::LoadImage(const std::string& key, bool srgb, CoreTexture2D::Image* image, std::string* failure)
{
    // The file is read here only when no living prefetch holds this key with this flag.
    if (!TexturePrefetch::Take(key, srgb, image) && !ReadImage(key, srgb, image, failure))
        return false;
    // A card is read at set-up to check it and again when it is due, and a released texture is
    // read again when it is next asked for: the damage is told once.
    static std::set<std::string> told;
    // insert(...).second is true only on a key's first sighting in the process, so later reads of
    // a damaged file log nothing.
    if (!image->damage.empty() && told.insert(key).second)
        CoreLog::Info("Texture %s is damaged, used as decoded: %s", PathOf(key).c_str(), image->damage.c_str());
    return true;
}

Texture::Texture(const std::string& key, CoreTexture2D::Image& image, bool srgb)
{
    const std::string path = PathOf(key);
    // The texture takes the image's pixels; failures here are logged rather than thrown.
    if (Core::CreateTexture2DFromImage(image, srgb, m_texture.Put()) != 0)
        CoreLog::Error("Error creating texture. Path: %s", path.c_str());

    gpu::ShaderResourceViewDesc desc;
    desc.format = m_texture->m_format;
    desc.viewDimension = gpu::SrvDimension::Texture2D;
    desc.mostDetailedMip = 0;
    // The view spans every mip from the top, so GenerateMips can fill all levels below the decoded
    // one.
    desc.mipLevels = m_texture->m_mipLevels;
    if (m_texture->CreateShaderResourceView(&desc, m_shaderResourceView.Put()) != 0)
        CoreLog::Error("Error creating texture. Path: %s", path.c_str());
    Core::Instance->m_device->GenerateMips(m_shaderResourceView);
}

Texture::~Texture() = default;

void Texture::Release(Texture* texture)
{
    // The cache is keyed by name, so the pointer is found by a linear search.
    for (auto it = Cache.begin(); it != Cache.end(); ++it)
    {
        if (it->second != texture)
            continue;
        // Only the last holder erases the entry and deletes the texture.
        if (--texture->m_holders == 0)
        {
            Cache.erase(it);
            delete texture;
        }
        return;
    }
}
