/*
 * Overlay images served by the texture cache. Acquire fetches a texture by file name and returns
 * its view. Release looks through the cache for the texture that owns a view and hands that
 * texture back. Expect notes file names, and CheckExpected later reads each noted image that is
 * not yet cached, logging the cache's failure message for any that cannot be read.
 */
#include "demo/TextureCacheImages.h"

#include "core/CoreLog.h"
#include "core/texture/Texture.h"
#include "core/texture/TexturePrefetch.h"

#include <algorithm>

gpu::ShaderResourceView* TextureCacheImages::Acquire(const std::string& fileName)
{
    Texture* texture = Texture::Get(fileName, true);
    // A null texture yields a null view for the caller.
    return texture ? texture->m_shaderResourceView.Get() : nullptr;
}

void TextureCacheImages::Release(gpu::ShaderResourceView* view)
{
    // Each cached texture has its own view, so the view names the texture.
    for (const auto& cached : Texture::Cache)
    {
        // A view that no cached texture owns is ignored.
        if (cached.second->m_shaderResourceView == view)
        {
            Texture::Release(cached.second);
            return;
        }
    }
}

void TextureCacheImages::Expect(const std::string& fileName)
{
    m_expected.push_back(Texture::StripDirectory(fileName));
}

void TextureCacheImages::CheckExpected()
{
    // Keys already in the cache or already listed are skipped, so each missing file is read once.
    std::vector<std::string> keys;
    for (const std::string& key : m_expected)
        if (!Texture::Find(key) && std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(key);
    m_expected.clear();
    // The prefetcher over all keys lives until the loop ends, so the reads below run while it is
    // alive.
    const TexturePrefetch ahead(keys, true);
    for (const std::string& key : keys)
    {
        CoreTexture2D::Image image;
        std::string failure;
        // The image is decoded only to check it; it goes out of scope at the end of each pass, so
        // nothing is kept.
        if (!Texture::LoadImage(key, true, &image, &failure))
            CoreLog::Error("%s", failure.c_str());
    }
}
