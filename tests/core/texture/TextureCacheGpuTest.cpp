#include "CoreFixture.h"

#include "core/texture/CoreTexture2D.h"
#include "core/texture/Texture.h"
#include "tests/core/files/ImageFixtures.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace
{
namespace fs = std::filesystem;

// Runs in a fresh folder one level below a "textures" folder, as the show does.
class TextureCache : public CoreFixture
{
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        m_previous = fs::current_path();
        m_root = fs::temp_directory_path() /
                 ("vesk-textures-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_root / "run");
        fs::create_directories(m_root / "textures");
        fs::current_path(m_root / "run");
        CoreLog::Init();
        CoreLog::SetExitHook([this](int code) -> void { throw std::runtime_error(m_log); });
    }
    void TearDown() override
    {
        CoreLog::SetExitHook(nullptr);
        CoreLog::Stop();
        fs::current_path(m_previous);
        fs::remove_all(m_root);
        CoreFixture::TearDown();
    }
    void WriteImage(const std::string& name, uint8_t level)
    {
        fixtures::BmpSpec spec;
        spec.width = 6;
        spec.height = 4;
        spec.pixels.assign(24 * 4, level);
        const std::string bytes = fixtures::MakeBmp(spec);
        std::ofstream(m_root / "textures" / name, std::ios::binary).write(bytes.data(), bytes.size());
    }

    fs::path m_previous, m_root;
};

TEST_F(TextureCache, NamesShareOneEntryUntilTheLastHolderReleases)
{
    WriteImage("wood.bmp", 200);
    Texture* first = Texture::Get("C:\\art\\maps\\wood.bmp", false);
    ASSERT_NE(first, nullptr) << m_log;
    EXPECT_EQ(Texture::Get("maps/wood.bmp", true), first) << "the sRGB flag is not part of the key";
    EXPECT_EQ(Texture::Get("wood.bmp", true), first);
    EXPECT_EQ(first->m_texture->m_format, gpu::Format::R8G8B8A8_UNORM);
    EXPECT_EQ(Texture::Cache.count("wood.bmp"), 1u);

    // The view covers the generated chain: its smallest mip holds the image's colour.
    gpu::ShaderResourceViewDesc desc;
    first->m_shaderResourceView->GetDesc(&desc);
    EXPECT_EQ(first->m_texture->m_mipLevels, 3u);
    EXPECT_EQ(desc.mipLevels, 3u);
    EXPECT_EQ(Read<uint8_t>(first->m_texture->m_texture, 2)[0], 200);

    Texture::Release(first);
    Texture::Release(first);
    EXPECT_EQ(Texture::Find("wood.bmp"), first) << "one holder still uses it";
    Texture::Release(reinterpret_cast<Texture*>(0x10)); // not in the cache: ignored
    Texture::Release(first);
    EXPECT_EQ(Texture::Find("wood.bmp"), nullptr);
    Texture::Release(first); // already gone: ignored

    Texture* again = Texture::Get("wood.bmp", false);
    ASSERT_NE(again, nullptr);
    Texture::Release(again);
    EXPECT_TRUE(Texture::Cache.empty());
}

TEST_F(TextureCache, MissingFilesAndFoldersEndTheProcess)
{
    const struct
    {
        const char* name;
        const char* entry;
    } cases[] = {
        {"missing.bmp", "Core Error: Could not open texture file: ../textures/missing.bmp"},
        {"dir\\", "Core Error: Could not open texture file: ../textures/"},
    };
    for (const auto& c : cases)
    {
        m_log.clear();
        try
        {
            Texture::Get(c.name, false);
            ADD_FAILURE() << c.name << " loaded";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_NE(std::string(e.what()).find(c.entry), std::string::npos) << e.what();
        }
    }
    std::ofstream(m_root / "textures" / "broken.bmp") << "BM but nothing else";
    m_log.clear();
    EXPECT_THROW(Texture::Get("broken.bmp", false), std::runtime_error);
    EXPECT_NE(m_log.find("Core Error: Error creating texture. Path: ../textures/broken.bmp"), std::string::npos)
        << m_log;
    EXPECT_TRUE(Texture::Cache.empty());
}
} // namespace
