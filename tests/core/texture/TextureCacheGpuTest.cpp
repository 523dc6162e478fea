#include "CoreFixture.h"

#include "core/texture/CoreTexture2D.h"
#include "core/texture/Texture.h"
#include "core/texture/TexturePrefetch.h"
#include "tests/core/files/ImageFixtures.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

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

    void WriteFile(const std::string& name, const std::string& bytes)
    {
        std::ofstream(m_root / "textures" / name, std::ios::binary).write(bytes.data(), bytes.size());
    }
    // Every level of the texture's chain, top first.
    std::vector<std::vector<uint8_t>> Levels(const Texture* texture)
    {
        std::vector<std::vector<uint8_t>> levels;
        for (uint32_t level = 0; level < texture->m_texture->m_mipLevels; ++level)
            levels.push_back(Read<uint8_t>(texture->m_texture->m_texture, level));
        return levels;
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
        {"missing.bmp", "Core Error: Could not open texture file: ../textures/missing.bmp (no such file)\n"},
        {"dir\\", "Core Error: Could not open texture file: ../textures/ (it is a directory)\n"},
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
    // The entry says what is wrong with the file, in the words of the reader of its format.
    EXPECT_NE(m_log.find("Core Error: Error creating texture. Path: ../textures/broken.bmp (a BMP file whose data "
                         "is broken: Image file ends before its pixel data, skipping)\n"),
              std::string::npos)
        << m_log;
    EXPECT_TRUE(Texture::Cache.empty());
}

// For an image the caller can do without: the failure comes back instead of ending the process.
TEST_F(TextureCache, TryGetGivesBackTheFailureGetWouldEndWith)
{
    WriteFile("noise.png", std::string("\x12\x34\x02 noise, not a picture"));
    WriteImage("wood.bmp", 9);
    const struct
    {
        const char* name;
        const char* failure; // "": loads
    } cases[] = {
        {"noise.png", "Error creating texture. Path: ../textures/noise.png (not a PNG file: its signature is wrong)"},
        {"missing.png", "Could not open texture file: ../textures/missing.png (no such file)"},
        {"wood.bmp", ""},
    };
    for (const auto& c : cases)
    {
        std::string failure = "left over";
        Texture* texture = Texture::TryGet(c.name, false, &failure);
        EXPECT_EQ(failure, c.failure) << c.name;
        EXPECT_EQ(texture != nullptr, c.failure[0] == '\0') << c.name;
        if (texture)
            Texture::Release(texture);
    }
    EXPECT_TRUE(Texture::Cache.empty());
    EXPECT_EQ(m_log.find("Core Error"), std::string::npos) << m_log;
}
// Images decoded ahead make the same textures as images read by the cache itself; a prefetched
// file that cannot be decoded, or one asked for with another sRGB flag, is read by the cache as
// before.
TEST_F(TextureCache, PrefetchedImagesMakeTheTexturesTheCacheWouldMake)
{
    fixtures::PngSpec png;
    png.width = 12;
    png.height = 10;
    for (uint32_t i = 0; i < png.width * png.height * 3; ++i)
        png.samples.push_back(uint8_t(i * 37 + i / 7));
    WriteFile("rock.png", fixtures::MakePng(png));
    WriteFile("sand.png", fixtures::MakePng(png));
    WriteFile("broken.bmp", "BM but nothing else");

    Texture* read = Texture::Get("rock.png", true);
    ASSERT_NE(read, nullptr) << m_log;
    const std::vector<std::vector<uint8_t>> expected = Levels(read);
    const gpu::Format format = read->m_texture->m_format;
    Texture::Release(read);
    ASSERT_TRUE(Texture::Cache.empty());

    // Each file once; a file that cannot be read or decoded gives no image, and an image not
    // taken goes with its prefetch.
    {
        const TexturePrefetch ahead({"rock.png", "broken.bmp", "missing.png", "rock.png", "sand.png"}, true);
        std::ifstream file(m_root / "textures" / "rock.png", std::ios::binary);
        CoreTexture2D::Image decoded, taken;
        ASSERT_EQ(CoreTexture2D::Decode(file, true, &decoded), 0);
        ASSERT_TRUE(TexturePrefetch::Take("rock.png", true, &taken));
        EXPECT_EQ(taken.format, decoded.format);
        ASSERT_EQ(std::make_pair(taken.width, taken.height), std::make_pair(decoded.width, decoded.height));
        EXPECT_TRUE(
            std::equal(taken.pixels.get(), taken.pixels.get() + taken.width * taken.height * 4, decoded.pixels.get()));
        for (const char* name : {"rock.png", "broken.bmp", "missing.png"})
            EXPECT_FALSE(TexturePrefetch::Take(name, true, &taken)) << name;
    }
    CoreTexture2D::Image gone;
    EXPECT_FALSE(TexturePrefetch::Take("sand.png", true, &gone));

    const TexturePrefetch colour({"rock.png", "broken.bmp"}, true);
    const TexturePrefetch linear({"sand.png"}, false);
    Texture* prefetched = Texture::Get("..\\textures\\rock.png", true);
    ASSERT_NE(prefetched, nullptr) << m_log;
    EXPECT_EQ(prefetched->m_texture->m_format, format);
    EXPECT_EQ(Levels(prefetched), expected);

    Texture* otherFlag = Texture::Get("sand.png", true);
    ASSERT_NE(otherFlag, nullptr) << m_log;
    EXPECT_EQ(otherFlag->m_texture->m_format, format) << "decoded ahead as linear, asked for as sRGB";
    EXPECT_EQ(Levels(otherFlag), expected);

    m_log.clear();
    EXPECT_THROW(Texture::Get("broken.bmp", true), std::runtime_error);
    EXPECT_NE(m_log.find("Core Error: Error creating texture. Path: ../textures/broken.bmp"), std::string::npos)
        << m_log;
    Texture::Release(prefetched);
    Texture::Release(otherFlag);
    EXPECT_TRUE(Texture::Cache.empty());
}

// A damaged image is used as decoded, whether decoded ahead or read by the cache, and one line
// names the file and the damage however often the file is read again (a card is read at set-up
// and again when it is due).
TEST_F(TextureCache, ADamagedImageIsUsedAndNamedOnce)
{
    WriteFile("ahead.jpg", fixtures::DamagedJpeg());
    WriteFile("read.jpg", fixtures::DamagedJpeg());
    {
        const TexturePrefetch ahead({"ahead.jpg"}, true);
        CoreTexture2D::Image image;
        std::string failure;
        ASSERT_TRUE(Texture::LoadImage("ahead.jpg", true, &image, &failure)) << failure;
    }
    for (int i = 0; i < 2; ++i)
        for (const char* name : {"ahead.jpg", "read.jpg"})
        {
            Texture* texture = Texture::Get(name, true);
            ASSERT_NE(texture, nullptr) << m_log;
            EXPECT_EQ(texture->m_texture->m_width, 256u);
            Texture::Release(texture);
        }
    for (const char* name : {"ahead.jpg", "read.jpg"})
    {
        const std::string line = std::string("Core Information: Texture ../textures/") + name +
                                 " is damaged, used as decoded: Corrupt JPEG data: bad Huffman code (and ";
        const size_t at = m_log.find(line);
        EXPECT_NE(at, std::string::npos) << m_log;
        EXPECT_EQ(m_log.find(line, at + 1), std::string::npos) << m_log;
    }
    EXPECT_EQ(m_log.find("Core Error"), std::string::npos) << m_log;
}
} // namespace
