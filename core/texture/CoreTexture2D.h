// A 2D texture of the engine (render targets, depth, images, image arrays, the back buffer):
// the device texture and its description, reference-counted. Images are decoded by the file
// readers, tried in the order JPEG, PNG, BMP, TGA on the same stream.
#pragma once

#include "core/CoreResult.h"
#include "core/ICoreBase.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Ref.h"

#include <istream>
#include <memory>
#include <vector>

class Core;

class CoreTexture2D : public ICoreBase
{
public:
    // An image decoded from a file and not yet a texture. Decoding needs no device, so it may
    // run on any thread.
    struct Image
    {
        uint32_t width = 0;
        uint32_t height = 0;
        gpu::Format format = gpu::Format::UNKNOWN;
        std::unique_ptr<uint8_t[]> pixels;
        std::string damage; // what the decoder found wrong yet decoded past (ImageSlot::damage)
    };
    // The readers in turn on one stream: 0 and the image, or nonzero with the stream restored.
    static CoreResult Decode(std::istream& in, bool srgb, Image* image);
    // The entry logged when no reader takes a stream.
    static constexpr const char* NoReader = "Couldn't load your image (supported types are: *.jpg *.png *.bmp *.tga)";

    CoreTexture2D() = default;

    // Stores the description and creates the texture; sliceData (or null) holds one pixel
    // pointer per array slice for the top mip. A null slice is logged and left zero-filled.
    CoreResult Init(Core* core, const void* const* sliceData, uint32_t width, uint32_t height, uint32_t arraySize,
                    uint32_t mipLevels, gpu::Format format, uint32_t cpuAccessFlags, uint32_t miscFlags,
                    gpu::Usage usage, uint32_t bindFlags, uint32_t sampleCount, uint32_t sampleQuality);
    // One image with a full mip chain (only the top mip filled; the user generates the rest).
    CoreResult InitFromStream(Core* core, std::istream& in, bool srgb);
    // The same from an image decoded before (its pixels are taken).
    CoreResult InitFromImage(Core* core, Image& image, bool srgb);
    // One array slice per stream, one mip; slices that do not load stay empty (zero), a slice
    // whose image is damaged is used as decoded and logged. names, when given, holds for each
    // stream the file it came from, added to the messages.
    CoreResult InitFromStreams(Core* core, const std::vector<std::istream*>& streams,
                               const std::vector<std::string>* names = nullptr);
    // Wraps an existing texture, holding one reference to it.
    CoreResult InitFromResource(Core* core, gpu::Texture2D* texture);
    CoreResult CreateResource(const void* const* slices);
    CoreResult CreateRenderTargetView(const gpu::RenderTargetViewDesc* desc, gpu::RenderTargetView** view);
    CoreResult CreateShaderResourceView(const gpu::ShaderResourceViewDesc* desc, gpu::ShaderResourceView** view);

    // The image readers: 0 and the pixels of the image, or nonzero with the stream restored.
    // The first image sets width and height (and the format); later ones must match them.
    CoreResult LoadJpeg(std::istream& in, std::unique_ptr<uint8_t[]>& pixels);
    CoreResult LoadPng(std::istream& in, std::unique_ptr<uint8_t[]>& pixels);
    CoreResult LoadBmp(std::istream& in, std::unique_ptr<uint8_t[]>& pixels);
    CoreResult LoadTga(std::istream& in, std::unique_ptr<uint8_t[]>& pixels);

    gpu::Ref<gpu::Texture2D> m_texture; // reads as the raw pointer where it is passed
    Core* m_core = nullptr;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_mipLevels = 0;
    uint32_t m_sampleCount = 0;
    uint32_t m_sampleQuality = 0;
    uint32_t m_arraySize = 0;
    uint32_t m_cpuAccessFlags = 0;
    uint32_t m_miscFlags = 0;
    gpu::Usage m_usage = gpu::Usage::Default;
    uint32_t m_bindFlags = 0;
    gpu::Format m_format = gpu::Format::UNKNOWN;
    bool m_sRGB = false;

protected:
    void Destroy() override;

private:
    // The readers in turn, as the array's slice; damage receives ImageSlot::damage.
    CoreResult LoadAny(std::istream& in, std::unique_ptr<uint8_t[]>& pixels, std::string* damage);
};
