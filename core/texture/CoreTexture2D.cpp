/*
 * Fills a 2D texture's members from explicit arguments, decoded images or an existing device
 * texture, then creates the device texture from those members. Decoding tries the JPEG, PNG, BMP
 * and TGA readers in turn through an ImageSlot, whose size and format are copied back only on
 * success. Init takes a full description with per-slice data; InitFromStream and InitFromImage
 * build one mip-generating image; InitFromStreams builds a one-level array with a slice per
 * stream; InitFromResource adopts an existing texture. Each path that creates a texture ends in
 * CreateResource, which reads only the members, so they must be set before it runs.
 */
#include "core/texture/CoreTexture2D.h"

#include "core/Core.h"
#include "core/CoreLog.h"
#include "core/files/ImageReaders.h"
#include "core/texture/CoreTextureShared.h"
#include "platform/gpu/FormatInfo.h"

namespace
{
const char* const kNoReader = CoreTexture2D::NoReader;

gpu::Format ToFormat(ImagePixelFormat format)
{
    switch (format)
    {
    case ImagePixelFormat::R8G8B8A8_UNORM_SRGB: return gpu::Format::R8G8B8A8_UNORM_SRGB;
    case ImagePixelFormat::R16G16B16A16_UNORM: return gpu::Format::R16G16B16A16_UNORM;
    // Any other decoder format falls back to R8G8B8A8_UNORM.
    default: return gpu::Format::R8G8B8A8_UNORM;
    }
}

using Reader = CoreResult (*)(std::istream&, ImageSlot&, std::unique_ptr<uint8_t[]>&);

// The readers in the order they are tried on a stream.
CoreResult ReadAny(std::istream& in, ImageSlot& slot, std::unique_ptr<uint8_t[]>& pixels)
{
    // The first reader returning 0 wins; if none does, the result is DeviceFailure.
    for (const Reader reader : {ReadJpeg, ReadPng, ReadBmp, ReadTga})
        if (reader(in, slot, pixels) == 0)
            return 0;
    return CoreResultCode::DeviceFailure;
}

// Runs a reader on the texture's size and colour-space fields and takes back what it set
// (damage, when given, receives what the decoder found wrong).
CoreResult RunReader(Reader reader, CoreTexture2D& texture, std::istream& in, std::unique_ptr<uint8_t[]>& pixels,
                     std::string* damage = nullptr)
{
    ImageSlot slot;
    // Readers start from the texture's current size and colour-space flag.
    slot.width = texture.m_width;
    slot.height = texture.m_height;
    slot.srgb = texture.m_sRGB;
    const CoreResult result = reader(in, slot, pixels);
    // A failing reader leaves the members as they were.
    if (result == 0)
    {
        texture.m_width = slot.width;
        texture.m_height = slot.height;
        texture.m_format = ToFormat(slot.format);
        if (damage)
            *damage = std::move(slot.damage);
    }
    return result;
}
} // namespace

CoreResult CoreTexture2D::LoadJpeg(std::istream& in, std::unique_ptr<uint8_t[]>& pixels)
{
    return RunReader(ReadJpeg, *this, in, pixels);
}

CoreResult CoreTexture2D::LoadPng(std::istream& in, std::unique_ptr<uint8_t[]>& pixels)
{
    return RunReader(ReadPng, *this, in, pixels);
}

CoreResult CoreTexture2D::LoadBmp(std::istream& in, std::unique_ptr<uint8_t[]>& pixels)
{
    return RunReader(ReadBmp, *this, in, pixels);
}

CoreResult CoreTexture2D::LoadTga(std::istream& in, std::unique_ptr<uint8_t[]>& pixels)
{
    return RunReader(ReadTga, *this, in, pixels);
}

CoreResult CoreTexture2D::LoadAny(std::istream& in, std::unique_ptr<uint8_t[]>& pixels, std::string* damage)
{
    return RunReader(ReadAny, *this, in, pixels, damage);
}

CoreResult CoreTexture2D::Decode(std::istream& in, bool srgb, Image* image)
{
    ImageSlot slot;
    slot.srgb = srgb;
    // Decode writes only into image, never into the members, and decodes straight into
    // image->pixels.
    const CoreResult result = ReadAny(in, slot, image->pixels);
    if (result == 0)
    {
        image->width = slot.width;
        image->height = slot.height;
        image->format = ToFormat(slot.format);
        image->damage = std::move(slot.damage);
    }
    return result;
}

CoreResult CoreTexture2D::Init(Core* core, const void* const* sliceData, uint32_t width, uint32_t height,
                               uint32_t arraySize, uint32_t mipLevels, gpu::Format format, uint32_t cpuAccessFlags,
                               uint32_t miscFlags, gpu::Usage usage, uint32_t bindFlags, uint32_t sampleCount,
                               uint32_t sampleQuality)
{
    m_core = core;
    m_width = width;
    m_height = height;
    m_arraySize = arraySize;
    m_mipLevels = mipLevels;
    m_format = format;
    m_cpuAccessFlags = cpuAccessFlags;
    m_miscFlags = miscFlags;
    m_usage = usage;
    m_bindFlags = bindFlags;
    m_sampleCount = sampleCount;
    m_sampleQuality = sampleQuality;
    if (!sliceData)
        return CreateResource(nullptr);
    // sliceData must hold arraySize pointers; null entries are logged and passed on as they are.
    std::vector<const void*> copy(sliceData, sliceData + arraySize);
    for (uint32_t i = 0; i < arraySize; ++i)
        if (!copy[i])
            CoreLog::Info("Data[%d] == NULL , skipping!", static_cast<int>(i));
    return CreateResource(copy.data());
}

CoreResult CoreTexture2D::CreateResource(const void* const* slices)
{
    // Without a device there is no texture to make: a failure, not an empty success.
    if (!m_core || !m_core->m_device)
        return CoreResultCode::InvalidParameter;
    gpu::Device* device = m_core->m_device;
    gpu::Texture2DDesc desc;
    desc.width = m_width;
    desc.height = m_height;
    desc.mipLevels = m_mipLevels;
    desc.arraySize = m_arraySize;
    desc.format = m_format;
    desc.sampleCount = m_sampleCount;
    desc.sampleQuality = m_sampleQuality;
    desc.usage = m_usage;
    desc.bindFlags = m_bindFlags;
    desc.cpuAccessFlags = m_cpuAccessFlags;
    desc.miscFlags = m_miscFlags;
    // Row pitches come from the format's own texel size; a format without one takes no data.
    const uint32_t texelBytes = gpu::BytesPerTexel(m_format);
    if (slices && texelBytes == 0)
        return RefuseInitialData(m_format);
    // A 4-byte texel at width 512 gives a row pitch of 2048.
    const uint32_t rowPitch = texelBytes * m_width;

    // With 0 levels and GenerateMips, the texture is created without initial data and the top
    // levels are uploaded after creation.
    if (m_mipLevels == 0 && (m_miscFlags & gpu::Misc::GenerateMips))
    {
        const gpu::Result hr = device->CreateTexture2D(desc, nullptr, m_texture.Put());
        if (gpu::Failed(hr))
        {
            CoreLog::Info("Couldn't create D3D Texture, HRESULT = %x!", static_cast<unsigned>(hr));
            return CoreResultCode::DeviceFailure;
        }
        // The level count is read back from the created texture, because the subresource index of
        // each slice depends on it.
        m_mipLevels = m_texture->Desc().mipLevels;
        for (uint32_t i = 0; slices && i < m_arraySize; ++i)
            if (slices[i])
                device->UpdateSubresource(m_texture, i * m_mipLevels, nullptr, slices[i], rowPitch, 0);
        return 0;
    }

    // One entry per subresource: the slices fill the top mip, lower mips start empty.
    std::vector<gpu::SubresourceData> initial;
    if (slices)
    {
        // With 0 levels (here without GenerateMips), FullMipCount of width and height sizes the
        // subresource table.
        const uint32_t levels = m_mipLevels ? m_mipLevels : gpu::FullMipCount(m_width, m_height);
        initial.resize(size_t(levels) * m_arraySize);
        for (uint32_t i = 0; i < m_arraySize; ++i)
            initial[gpu::CalcSubresource(0, i, levels)] = {slices[i], rowPitch, 0};
    }
    const gpu::Result hr = device->CreateTexture2D(desc, slices ? initial.data() : nullptr, m_texture.Put());
    if (gpu::Failed(hr))
    {
        CoreLog::Info("Couldn't create D3D Texture, HRESULT = %x!", static_cast<unsigned>(hr));
        return CoreResultCode::DeviceFailure;
    }
    return 0;
}

CoreResult CoreTexture2D::InitFromStream(Core* core, std::istream& in, bool srgb)
{
    // A stream that has already failed is refused before any reader runs.
    if (!in.good())
    {
        CoreLog::Info("in[%d] is not good, skipping!", 0);
        return CoreResultCode::DeviceFailure;
    }
    Image image;
    if (Decode(in, srgb, &image) != 0)
    {
        CoreLog::Info("%s", kNoReader);
        return CoreResultCode::DeviceFailure;
    }
    return InitFromImage(core, image, srgb);
}

CoreResult CoreTexture2D::InitFromImage(Core* core, Image& image, bool srgb)
{
    m_core = core;
    // 0 levels with GenerateMips takes CreateResource's first branch: the texture is created
    // empty, then the decoded pixels fill the top level.
    m_mipLevels = 0;
    m_sampleCount = 1;
    m_sampleQuality = 0;
    m_arraySize = 1;
    m_usage = gpu::Usage::Default;
    m_cpuAccessFlags = 0;
    m_bindFlags = gpu::Bind::ShaderResource | gpu::Bind::RenderTarget;
    m_miscFlags = gpu::Misc::GenerateMips;
    m_sRGB = srgb;
    m_width = image.width;
    m_height = image.height;
    m_format = image.format;
    // The pixels are moved out of image, so image->pixels is empty afterwards; they live until
    // this method returns, after CreateResource has used them.
    const std::unique_ptr<uint8_t[]> pixels = std::move(image.pixels);
    const void* slice = pixels.get();
    return CreateResource(&slice);
}

CoreResult CoreTexture2D::InitFromStreams(Core* core, const std::vector<std::istream*>& streams,
                                          const std::vector<std::string>* names)
{
    m_core = core;
    m_mipLevels = 1;
    m_sampleCount = 1;
    m_sampleQuality = 0;
    // One slice per stream, including streams that fail; those slices stay null.
    m_arraySize = static_cast<uint32_t>(streams.size());
    m_usage = gpu::Usage::Default;
    m_cpuAccessFlags = 0;
    m_bindFlags = gpu::Bind::ShaderResource;
    m_miscFlags = 0;
    m_sRGB = false;
    std::vector<std::unique_ptr<uint8_t[]>> pixels(streams.size());
    bool anyLoaded = false;
    gpu::Format first = gpu::Format::UNKNOWN;
    for (size_t j = 0; j < streams.size(); ++j)
    {
        // names may be null or shorter than streams; a missing name logs as nothing.
        const std::string name = names && j < names->size() ? " " + (*names)[j] : std::string();
        if (!streams[j] || !streams[j]->good())
        {
            CoreLog::Info("in[%d] is not good, skipping!%s", static_cast<int>(j), name.c_str());
            continue;
        }
        std::string damage;
        // On success LoadAny overwrites m_width, m_height and m_format.
        if (LoadAny(*streams[j], pixels[j], &damage) != 0)
        {
            CoreLog::Info("%s%s", kNoReader, name.c_str());
            continue;
        }
        // Slices of another texel size would be read at the wrong pitch: the first image's
        // format holds for the array.
        if (anyLoaded && m_format != first)
        {
            CoreLog::Info("Format of Image does not match the format of the first image, skipping");
            pixels[j].reset();
            // Restores the format that the rejected image overwrote.
            m_format = first;
            continue;
        }
        anyLoaded = true;
        first = m_format;
        if (!damage.empty())
            CoreLog::Info("Image is damaged, used as decoded: %s%s", damage.c_str(), name.c_str());
    }
    // With no decoded slice, no texture is created.
    if (!anyLoaded)
        return CoreResultCode::DeviceFailure;
    // pixels keeps every buffer alive until CreateResource returns; skipped slices pass null.
    std::vector<const void*> slices(streams.size());
    for (size_t j = 0; j < streams.size(); ++j)
        slices[j] = pixels[j].get();
    return CreateResource(slices.data());
}

CoreResult CoreTexture2D::InitFromResource(Core* core, gpu::Texture2D* texture)
{
    // A null texture leaves every member untouched.
    if (!texture)
        return CoreResultCode::InvalidParameter;
    m_core = core;
    // The whole description, format and usage included, so the wrapper describes what it holds.
    const gpu::Texture2DDesc& desc = texture->Desc();
    m_width = desc.width;
    m_height = desc.height;
    m_mipLevels = desc.mipLevels;
    m_arraySize = desc.arraySize;
    m_sampleCount = desc.sampleCount;
    m_sampleQuality = desc.sampleQuality;
    m_cpuAccessFlags = desc.cpuAccessFlags;
    m_bindFlags = desc.bindFlags;
    m_format = desc.format;
    m_usage = desc.usage;
    m_miscFlags = desc.miscFlags;
    m_texture = gpu::Ref<gpu::Texture2D>::Share(texture);
    return 0;
}

CoreResult CoreTexture2D::CreateRenderTargetView(const gpu::RenderTargetViewDesc* desc, gpu::RenderTargetView** view)
{
    return CreateTextureRenderTargetView(m_texture.Get(), desc, view);
}

CoreResult CoreTexture2D::CreateShaderResourceView(const gpu::ShaderResourceViewDesc* desc,
                                                   gpu::ShaderResourceView** view)
{
    return CreateTextureShaderResourceView(m_texture.Get(), desc, view);
}

void CoreTexture2D::Destroy()
{
    // Only the reference is dropped; the description members keep their values.
    m_texture = nullptr;
}
