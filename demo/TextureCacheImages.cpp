#include "demo/TextureCacheImages.h"

#include "core/texture/Texture.h"

gpu::ShaderResourceView* TextureCacheImages::Acquire(const std::string& fileName)
{
    Texture* texture = Texture::Get(fileName, true);
    return texture ? texture->m_shaderResourceView.Get() : nullptr;
}

void TextureCacheImages::Release(gpu::ShaderResourceView* view)
{
    // Each cached texture has its own view, so the view names the texture.
    for (const auto& cached : Texture::Cache)
    {
        if (cached.second->m_shaderResourceView == view)
        {
            Texture::Release(cached.second);
            return;
        }
    }
}
