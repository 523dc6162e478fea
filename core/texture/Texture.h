// The image files of the texture folder as the scene and the director hold them: a 2D texture
// with a shader-resource view over its generated mip chain. One process-wide cache keyed by the
// file name without its directory shares each image among all who ask for that name; a count
// of holders keeps an image alive until the last of them releases it.
#pragma once

#include "core/texture/CoreTexture2D.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Ref.h"

#include <map>
#include <string>

class Texture
{
public:
    static std::string TextureFolder;             // "..\textures\"
    static std::map<std::string, Texture*> Cache; // stripped file name → texture

    // The cached texture of that file name (whatever sRGB flag it was loaded with), else loads
    // it. A file that cannot be opened or decoded ends the process with an error entry that
    // names it and says why.
    static Texture* Get(const std::string& fileName, bool srgb);
    // The same for an image that can be done without: a file that cannot be opened or decoded
    // gives null, and failure holds the text Get would end the process with.
    static Texture* TryGet(const std::string& fileName, bool srgb, std::string* failure);
    // Reads and decodes the image file of a stripped name as Get does; on failure false, and
    // failure holds the text that names the file and says why ("Could not open texture file:
    // <path> (no such file)", "Error creating texture. Path: <path> (not a PNG file: ...)").
    static bool ReadImage(const std::string& key, bool srgb, CoreTexture2D::Image* image, std::string* failure);
    // The image of a stripped name as Get has it: taken from a living TexturePrefetch, else
    // read by ReadImage (failure as there). An image whose decoder found damage is used as
    // decoded, and one line names the file and the damage ("Texture <path> is damaged, used as
    // decoded: Corrupt JPEG data: ..."), once per file however often the file is read again.
    static bool LoadImage(const std::string& key, bool srgb, CoreTexture2D::Image* image, std::string* failure);
    static Texture* Find(const std::string& fileName);
    // The part after the last "\" or "/", whichever comes later; the whole name without either.
    static std::string StripDirectory(const std::string& fileName);
    // Where the file of a stripped name lies, as this system names it.
    static std::string PathOf(const std::string& key);
    // Gives back one holder's use; the last one destroys the texture and removes it from the
    // cache. A pointer not in the cache is ignored.
    static void Release(Texture* texture);
    // The same for this holder, so an owning gpu::Ref can hold a texture.
    void Release() { Release(this); }

    // Makes the texture of a decoded image (its pixels are taken).
    Texture(const std::string& key, CoreTexture2D::Image& image, bool srgb);
    virtual ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // Both read as raw pointers where they are passed. The view is declared after the texture
    // it sees, so it is released first.
    gpu::Ref<CoreTexture2D> m_texture;
    gpu::Ref<gpu::ShaderResourceView> m_shaderResourceView;

private:
    uint32_t m_holders = 1;
};
