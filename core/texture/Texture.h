// The image files of the texture folder as the scene and the director hold them: a 2D texture
// with a shader-resource view over its generated mip chain. One process-wide cache keyed by the
// file name without its directory shares each image among all who ask for that name; a count
// of holders keeps an image alive until the last of them releases it.
#pragma once

#include "platform/gpu/Device.h"
#include "platform/gpu/Ref.h"

#include <map>
#include <string>

class CoreTexture2D;

class Texture
{
public:
    static std::string TextureFolder;             // "..\textures\"
    static std::map<std::string, Texture*> Cache; // stripped file name → texture

    // The cached texture of that file name (whatever sRGB flag it was loaded with), else loads
    // it. A file that cannot be opened or decoded ends the process with an error entry.
    static Texture* Get(const std::string& fileName, bool srgb);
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

    Texture(const std::string& key, bool srgb);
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
