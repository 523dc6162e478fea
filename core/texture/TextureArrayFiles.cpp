/*
 * Builds one 2D texture array from numbered frame files, with a view over all its slices. Load
 * opens frames 1 to count as binary files and keeps them open while Core::CreateTexture2DArray
 * reads them. Each frame's path, with its open failure if any, goes along for the messages. Then
 * the files are closed and a Texture2DArray view over count slices of the top mip is created.
 * Failures throw CoreDirectXExc; the outputs are written only on full success.
 */
#include "core/texture/TextureArrayFiles.h"

#include "core/Core.h"
#include "core/CoreExc.h"
#include "core/CoreLog.h"
#include "core/files/DataFile.h"
#include "core/files/DataPath.h"
#include "core/texture/CoreTexture2D.h"

#include <fstream>
#include <memory>
#include <vector>

std::string TextureArrayFiles::FrameName(const std::string& prefix, int n, const std::string& suffix)
{
    return prefix + std::to_string(n) + suffix;
}

void TextureArrayFiles::Load(Core* core, const std::string& prefix, int count, const std::string& suffix,
                             const char* arrayError, const char* viewError, CoreTexture2D** texture,
                             gpu::ShaderResourceView** view)
{
    *texture = nullptr;
    *view = nullptr;
    // The streams are held by unique_ptr so the raw pointers in streams stay valid as the vector
    // grows.
    std::vector<std::unique_ptr<std::ifstream>> files;
    std::vector<std::istream*> streams;
    // Each frame's file, and why it could not be opened, for the messages about it.
    std::vector<std::string> names;
    const std::string shown = DataPath::Native(prefix); // the frames as the messages name them
    for (int n = 1; n <= count; ++n)
    {
        const std::string path = FrameName(shown, n, suffix);
        files.push_back(std::make_unique<std::ifstream>());
        std::string reason;
        // A failed open still adds its stream, so slice n-1 always belongs to frame n, and that
        // frame's name carries the reason.
        names.push_back(DataFile::Open(*files.back(), path, std::ios::binary, &reason)
                            ? "(" + path + ")"
                            : "(" + path + ": " + reason + ")");
        streams.push_back(files.back().get());
    }
    CoreTexture2D* array = nullptr;
    // A null core, a nonzero result or a null array all throw, naming the first and last frame
    // files.
    if (!core || core->CreateTexture2DArray(streams, &array, &names) != 0 || !array)
        throw CoreDirectXExc(std::string(arrayError) + " (frames " + FrameName(shown, 1, suffix) + " to " +
                             FrameName(shown, count, suffix) + ")");
    // Once the array exists its source files are no longer needed.
    files.clear();

    gpu::ShaderResourceViewDesc desc;
    desc.format = array->m_format;
    desc.viewDimension = gpu::SrvDimension::Texture2DArray;
    desc.mostDetailedMip = 0;
    desc.mipLevels = 1;
    desc.firstArraySlice = 0;
    // One view slice per frame, matching the streams handed to the array.
    desc.arraySize = static_cast<uint32_t>(count);
    gpu::ShaderResourceView* created = nullptr;
    const gpu::Result hr = core->m_device->CreateShaderResourceView(array->m_texture, &desc, &created);
    if (gpu::Failed(hr) || !created)
    {
        CoreLog::Info("Could not create Shader Resource View, HRESULT = %x", static_cast<unsigned>(hr));
        // The array is released before throwing, so the outputs stay null and no texture is left
        // behind.
        array->Release();
        throw CoreDirectXExc(viewError);
    }
    *texture = array;
    *view = created;
}
