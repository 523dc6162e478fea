#include "core/files/ImageReaders.h"

#include "core/CoreLog.h"
#include "core/files/StreamMark.h"

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdarg>
#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <cstring>
#include <new>
#include <string>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

namespace
{
// What the readers of this thread said last, so that a failure can be explained in the words of
// the reader of the file's format (the readers run on worker threads too).
thread_local std::string t_lastNote;

// An information entry of a reader, remembered as its last word.
void Note(const char* format, ...) CORE_PRINTF_FORMAT(1, 2);
void Note(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    t_lastNote = text;
    CoreLog::Info("%s", text);
}

const char* const kOutOfMemory = "Couldn't load your Texture: OutOfMem";
const char* const kTruncated = "Image file ends before its pixel data, skipping";

ImagePixelFormat EightBitFormat(const ImageSlot& slot)
{
    return slot.srgb ? ImagePixelFormat::R8G8B8A8_UNORM_SRGB : ImagePixelFormat::R8G8B8A8_UNORM;
}

// Refuses a size outside 1..kMaxImageDimension before anything is allocated for it. Sizes come
// in as 64-bit values so a signed or oversized field from a file cannot wrap.
CoreResult CheckRange(int64_t width, int64_t height)
{
    if (width < 1 || height < 1 || width > kMaxImageDimension || height > kMaxImageDimension)
    {
        Note("Image size %lld x %lld is outside 1 to %u, skipping", static_cast<long long>(width),
             static_cast<long long>(height), kMaxImageDimension);
        return CoreResultCode::WrongFormat;
    }
    return CoreResultCode::Success;
}

// The range check, then the comparison with the size the first image fixed.
CoreResult CheckSize(const ImageSlot& slot, int64_t width, int64_t height)
{
    CoreResult result = CheckRange(width, height);
    if (result != CoreResultCode::Success)
        return result;
    if (slot.width != 0 && slot.width != width)
    {
        Note("Width of Image does not match the width of the first image, skipping");
        return CoreResultCode::WrongFormat;
    }
    if (slot.height != 0 && slot.height != height)
    {
        Note("Height of Image does not match the height of the first image, skipping");
        return CoreResultCode::WrongFormat;
    }
    return CoreResultCode::Success;
}

// Bytes of an image already checked by CheckRange (at most 8192² × 8, no overflow).
size_t PixelBytes(uint32_t width, uint32_t height, ImagePixelFormat format)
{
    return static_cast<size_t>(width) * height * ImageBytesPerPixel(format);
}

void Commit(ImageSlot& slot, uint32_t width, uint32_t height, ImagePixelFormat format, std::string damage = {})
{
    slot.width = width;
    slot.height = height;
    slot.format = format;
    slot.damage = std::move(damage);
}

// ---------------------------------------------------------------------------------------------
// BMP and TGA: uncompressed B, G, R(, A) rows after a fixed header.

// Where the packed file rows go: `rows` rows of `fileRowBytes` bytes (padding included) at
// `bytesPerPixel` each, stored bottom row first unless `topDown`.
struct RawLayout
{
    uint32_t width;
    uint32_t rows;
    uint32_t bytesPerPixel; // 3 or 4
    uint32_t fileRowBytes;
    bool topDown;
};

// Reads the rows that follow the header and converts them to top-down RGBA8 (alpha 255 for
// 3-byte pixels), then takes the image into the slot. Returns 0, 7 when memory runs out or 6
// when the file ends early.
CoreResult ReadRawRows(std::istream& in, const RawLayout& layout, ImageSlot& slot, std::unique_ptr<uint8_t[]>& out)
{
    if (StreamMark::Remaining(in) < uint64_t(layout.rows) * layout.fileRowBytes)
    {
        Note("%s", kTruncated);
        return CoreResultCode::WrongFormat;
    }
    std::unique_ptr<uint8_t[]> rgba(
        new (std::nothrow) uint8_t[PixelBytes(layout.width, layout.rows, ImagePixelFormat::R8G8B8A8_UNORM)]);
    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[layout.fileRowBytes]);
    if (!rgba || !row)
    {
        Note("%s", kOutOfMemory);
        return CoreResultCode::OutOfMemory;
    }
    for (uint32_t fileRow = 0; fileRow < layout.rows; ++fileRow)
    {
        if (!StreamMark::ReadExact(in, row.get(), layout.fileRowBytes))
        {
            Note("%s", kTruncated);
            return CoreResultCode::WrongFormat;
        }
        const uint32_t outRow = layout.topDown ? fileRow : layout.rows - 1 - fileRow;
        uint8_t* dst = rgba.get() + static_cast<size_t>(outRow) * layout.width * 4;
        const uint8_t* src = row.get();
        for (uint32_t x = 0; x < layout.width; ++x, src += layout.bytesPerPixel, dst += 4)
        {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            dst[3] = layout.bytesPerPixel == 4 ? src[3] : 255;
        }
    }
    out = std::move(rgba);
    Commit(slot, layout.width, layout.rows, EightBitFormat(slot));
    return CoreResultCode::Success;
}

// ---------------------------------------------------------------------------------------------
// JPEG through libjpeg. Everything the decoder touches lives in one context in the caller's
// frame, so a long jump out of the library skips only plain data and nothing is lost.

constexpr size_t kJpegBufferSize = 4096;

struct JpegSource
{
    jpeg_source_mgr pub; // first member: the library sees only this part
    std::istream* in;
    JOCTET buffer[kJpegBufferSize];
    uint64_t delivered; // bytes handed to the decoder so far
};

struct JpegErrorManager
{
    jpeg_error_mgr pub; // first member: the library sees only this part
    jmp_buf jump;
    char firstWarning[JMSG_LENGTH_MAX]; // empty until the decoder warns
};

struct JpegContext
{
    jpeg_decompress_struct cinfo;
    JpegErrorManager error;
    JpegSource source;
    uint8_t* pixels; // owned until handed out
    uint32_t width;
    uint32_t height;
};

void JpegNoOutput(j_common_ptr) {}
void JpegInitSource(j_decompress_ptr) {}
void JpegTermSource(j_decompress_ptr) {}

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo)
{
    JpegErrorManager* error = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    // "Not a JPEG file" is the normal answer for the other formats of the chain: no entry.
    if (error->pub.msg_code != JERR_NO_SOI)
    {
        char text[JMSG_LENGTH_MAX];
        (*error->pub.format_message)(cinfo, text);
        Note("%s", text);
    }
    std::longjmp(error->jump, 1);
}

// Damaged data the decoder can go on past (a bad Huffman code, a marker where data should be)
// is a warning, level -1, as often as it meets it: the first is kept in its words and the rest
// are counted (the library counts every one in num_warnings). Trace messages, levels 0 and up,
// are dropped.
void JpegEmitMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    JpegErrorManager* error = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    if (error->pub.num_warnings++ == 0)
        (*error->pub.format_message)(cinfo, error->firstWarning);
}

// What the warnings of a decode say about the file, for ImageSlot::damage.
std::string JpegDamage(const JpegErrorManager& error)
{
    const long more = error.pub.num_warnings - 1;
    if (more < 0)
        return std::string();
    std::string damage = error.firstWarning;
    if (more > 0)
        damage += " (and " + std::to_string(more) + (more == 1 ? " more warning)" : " more warnings)");
    return damage;
}

boolean JpegFillInputBuffer(j_decompress_ptr cinfo)
{
    JpegSource* source = reinterpret_cast<JpegSource*>(cinfo->src);
    size_t got = StreamMark::ReadSome(*source->in, source->buffer, kJpegBufferSize);
    if (got == 0)
    {
        // A stream that ends inside the image is damaged. A stream of fewer than two bytes
        // gets an end-of-image marker instead, which the decoder refuses as "not a JPEG".
        if (source->delivered >= 2)
            ERREXIT(cinfo, JERR_INPUT_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        got = 2;
    }
    source->delivered += got;
    source->pub.next_input_byte = source->buffer;
    source->pub.bytes_in_buffer = got;
    return TRUE;
}

void JpegSkipInputData(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    JpegSource* source = reinterpret_cast<JpegSource*>(cinfo->src);
    const size_t skip = static_cast<size_t>(count);
    if (skip < source->pub.bytes_in_buffer)
    {
        source->pub.next_input_byte += skip;
        source->pub.bytes_in_buffer -= skip;
        return;
    }
    // Past the buffer: move the stream on; a stream that ends here fails at the next fill.
    source->in->seekg(static_cast<std::streamoff>(skip - source->pub.bytes_in_buffer), std::ios::cur);
    source->pub.bytes_in_buffer = 0;
}

// Runs the decoder on `ctx`. The only locals are plain values, as a long jump lands here.
CoreResult DecodeJpeg(JpegContext& ctx, const ImageSlot& slot)
{
    j_decompress_ptr cinfo = &ctx.cinfo;
    cinfo->err = jpeg_std_error(&ctx.error.pub);
    ctx.error.pub.error_exit = JpegErrorExit;
    ctx.error.pub.output_message = JpegNoOutput;
    ctx.error.pub.emit_message = JpegEmitMessage;
    if (setjmp(ctx.error.jump))
        return ctx.error.pub.msg_code == JERR_NO_SOI ? CoreResultCode::WrongFormat : CoreResultCode::DeviceFailure;
    jpeg_create_decompress(cinfo);

    ctx.source.pub.init_source = JpegInitSource;
    ctx.source.pub.fill_input_buffer = JpegFillInputBuffer;
    ctx.source.pub.skip_input_data = JpegSkipInputData;
    ctx.source.pub.resync_to_restart = jpeg_resync_to_restart;
    ctx.source.pub.term_source = JpegTermSource;
    ctx.source.pub.bytes_in_buffer = 0;
    ctx.source.pub.next_input_byte = nullptr;
    cinfo->src = &ctx.source.pub;

    jpeg_read_header(cinfo, TRUE);
    // The decoder's own buffers grow with the image: refuse absurd sizes before it starts.
    CoreResult result = CheckRange(cinfo->image_width, cinfo->image_height);
    if (result != CoreResultCode::Success)
        return result;
    jpeg_start_decompress(cinfo);

    if (cinfo->output_components != 3)
    {
        Note("Only 24-bit jpgs are supported.");
        return CoreResultCode::WrongFormat;
    }
    result = CheckSize(slot, cinfo->output_width, cinfo->output_height);
    if (result != CoreResultCode::Success)
        return result;
    ctx.width = cinfo->output_width;
    ctx.height = cinfo->output_height;

    ctx.pixels = new (std::nothrow) uint8_t[PixelBytes(ctx.width, ctx.height, ImagePixelFormat::R8G8B8A8_UNORM)];
    if (!ctx.pixels)
    {
        Note("%s", kOutOfMemory);
        return CoreResultCode::OutOfMemory;
    }
    JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, ctx.width * 3, 1);
    while (cinfo->output_scanline < cinfo->output_height)
    {
        if (jpeg_read_scanlines(cinfo, row, 1) != 1)
            return CoreResultCode::DeviceFailure; // only a suspending source returns no row
        uint8_t* dst = ctx.pixels + static_cast<size_t>(cinfo->output_scanline - 1) * ctx.width * 4;
        const JSAMPLE* src = row[0];
        for (uint32_t x = 0; x < ctx.width; ++x, src += 3, dst += 4)
        {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = 255;
        }
    }
    return CoreResultCode::Success;
}

// ---------------------------------------------------------------------------------------------
// PNG through libpng, with the same discipline as the JPEG decoder.

struct PngContext
{
    std::istream* in;
    png_structp png;
    png_infop info;
    uint8_t* pixels; // owned until handed out
    png_bytep* rows; // owned
    uint32_t width;
    uint32_t height;
    bool sixteenBit;
};

[[noreturn]] void PngError(png_structp png, png_const_charp message)
{
    Note("%s", message);
    png_longjmp(png, 1);
}

// Warnings go nowhere, as the JPEG decoder's do; libpng would otherwise print them itself.
void PngWarning(png_structp, png_const_charp) {}

void PngReadData(png_structp png, png_bytep data, size_t length)
{
    PngContext* ctx = static_cast<PngContext*>(png_get_io_ptr(png));
    if (!StreamMark::ReadExact(*ctx->in, data, length))
        png_error(png, "Read Error");
}

CoreResult DecodePng(PngContext& ctx, const ImageSlot& slot)
{
    png_structp png = ctx.png;
    png_infop info = ctx.info;
    if (setjmp(png_jmpbuf(png)))
        return CoreResultCode::DeviceFailure;

    png_set_read_fn(png, &ctx, PngReadData);
    png_set_sig_bytes(png, 8);
    png_set_user_limits(png, kMaxImageDimension, kMaxImageDimension);
    png_read_info(png, info);

    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // The added alpha is opaque at either depth; the file's big-endian 16-bit samples are
    // swapped to the host order the 16-bit texture format is read in.
    if (png_get_channels(png, info) < 4)
        png_set_add_alpha(png, bitDepth == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (bitDepth == 16)
        png_set_swap(png);
#endif
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    ctx.sixteenBit = png_get_bit_depth(png, info) == 16;
    const ImagePixelFormat format = ctx.sixteenBit ? ImagePixelFormat::R16G16B16A16_UNORM : EightBitFormat(slot);
    CoreResult result = CheckSize(slot, png_get_image_width(png, info), png_get_image_height(png, info));
    if (result != CoreResultCode::Success)
        return result;
    ctx.width = png_get_image_width(png, info);
    ctx.height = png_get_image_height(png, info);
    const size_t rowBytes = static_cast<size_t>(ctx.width) * ImageBytesPerPixel(format);
    if (png_get_rowbytes(png, info) != rowBytes)
        png_error(png, "Unexpected row size after the RGBA transforms");

    ctx.pixels = new (std::nothrow) uint8_t[rowBytes * ctx.height];
    ctx.rows = new (std::nothrow) png_bytep[ctx.height];
    if (!ctx.pixels || !ctx.rows)
        return CoreResultCode::OutOfMemory;
    for (uint32_t i = 0; i < ctx.height; ++i)
        ctx.rows[i] = ctx.pixels + rowBytes * i;
    png_read_image(png, ctx.rows);
    png_read_end(png, nullptr);
    return CoreResultCode::Success;
}
} // namespace

CoreResult ReadBmp(std::istream& in, ImageSlot& slot, std::unique_ptr<uint8_t[]>& pixels)
{
    StreamMark mark(in);
    // File header (14 bytes) and the first 40 bytes of the information header, whose fields sit
    // at the same places in every later header version.
    uint8_t header[54];
    if (!StreamMark::ReadExact(in, header, 14) || StreamMark::U16(header) != 19778)
    {
        mark.Restore();
        return CoreResultCode::WrongFormat;
    }
    if (!StreamMark::ReadExact(in, header + 14, 40))
    {
        Note("%s", kTruncated);
        mark.Restore();
        return CoreResultCode::WrongFormat;
    }
    const uint32_t pixelOffset = StreamMark::U32(header + 10);
    const int64_t width = static_cast<int32_t>(StreamMark::U32(header + 18));
    const int64_t height = static_cast<int32_t>(StreamMark::U32(header + 22));
    const uint32_t bitsPerPixel = StreamMark::U16(header + 28);
    const uint32_t compression = StreamMark::U32(header + 30);

    CoreResult result = CoreResultCode::Success;
    if (compression != 0)
    {
        Note("Compressed Bitmaps aren't supported!");
        result = CoreResultCode::DeviceFailure;
    }
    else if (bitsPerPixel != 24 && bitsPerPixel != 32)
    {
        Note("Only 32bit and 24bit Bitmaps are supported!");
        result = CoreResultCode::Unsupported;
    }
    else
    {
        // A negative height marks rows stored top row first.
        result = CheckSize(slot, width, height < 0 ? -height : height);
    }
    // The pixels start where the file header says (after any longer header version).
    if (result == CoreResultCode::Success && pixelOffset > sizeof(header) &&
        !StreamMark::Skip(in, pixelOffset - sizeof(header)))
    {
        Note("%s", kTruncated);
        result = CoreResultCode::WrongFormat;
    }
    if (result == CoreResultCode::Success)
    {
        const uint32_t w = static_cast<uint32_t>(width);
        const uint32_t rows = static_cast<uint32_t>(height < 0 ? -height : height);
        // Rows are padded to a multiple of 4 bytes.
        const RawLayout layout{w, rows, bitsPerPixel / 8, (w * bitsPerPixel + 31) / 32 * 4, height < 0};
        result = ReadRawRows(in, layout, slot, pixels);
    }
    if (result != CoreResultCode::Success)
        mark.Restore();
    return result;
}

CoreResult ReadTga(std::istream& in, ImageSlot& slot, std::unique_ptr<uint8_t[]>& pixels)
{
    StreamMark mark(in);
    uint8_t header[18];
    // Only uncompressed true colour (image type 2) is read; anything else is not ours.
    if (!StreamMark::ReadExact(in, header, sizeof(header)) || header[2] != 2)
    {
        mark.Restore();
        return CoreResultCode::WrongFormat;
    }
    const uint32_t idLength = header[0];
    const uint32_t colorMapType = header[1];
    const uint32_t colorMapLength = StreamMark::U16(header + 5);
    const uint32_t colorMapEntryBits = header[7];
    const uint32_t width = StreamMark::U16(header + 12);
    const uint32_t height = StreamMark::U16(header + 14);
    const uint32_t bitsPerPixel = header[16];
    const bool topDown = (header[17] & 0x20) != 0; // image origin at the top left

    CoreResult result = CoreResultCode::Success;
    if (bitsPerPixel != 24 && bitsPerPixel != 32)
    {
        Note("The Format of your TGA is unsupported");
        result = CoreResultCode::WrongFormat;
    }
    else
    {
        result = CheckSize(slot, width, height);
    }
    // The image ID and an (unused) colour map sit between the header and the pixels.
    const uint64_t skip = idLength + (colorMapType == 1 ? uint64_t(colorMapLength) * ((colorMapEntryBits + 7) / 8) : 0);
    if (result == CoreResultCode::Success && !StreamMark::Skip(in, skip))
    {
        Note("%s", kTruncated);
        result = CoreResultCode::WrongFormat;
    }
    if (result == CoreResultCode::Success)
    {
        const RawLayout layout{width, height, bitsPerPixel / 8, width * (bitsPerPixel / 8), topDown};
        result = ReadRawRows(in, layout, slot, pixels);
    }
    if (result != CoreResultCode::Success)
        mark.Restore();
    return result;
}

CoreResult ReadJpeg(std::istream& in, ImageSlot& slot, std::unique_ptr<uint8_t[]>& pixels)
{
    StreamMark mark(in);
    // The context is large (the decoder state and the input buffer) and plain: keep it off the
    // stack and zeroed.
    std::unique_ptr<JpegContext> ctx(new (std::nothrow) JpegContext());
    if (!ctx)
    {
        Note("%s", kOutOfMemory);
        return CoreResultCode::OutOfMemory;
    }
    ctx->source.in = &in;
    const CoreResult result = DecodeJpeg(*ctx, slot);
    // Destroying frees all the decoder holds, whether it finished, failed or never started.
    jpeg_destroy_decompress(&ctx->cinfo);
    if (result != CoreResultCode::Success)
    {
        delete[] ctx->pixels;
        mark.Restore();
        return result;
    }
    Commit(slot, ctx->width, ctx->height, EightBitFormat(slot), JpegDamage(ctx->error));
    pixels.reset(ctx->pixels);
    return CoreResultCode::Success;
}

CoreResult ReadPng(std::istream& in, ImageSlot& slot, std::unique_ptr<uint8_t[]>& pixels)
{
    StreamMark mark(in);
    uint8_t signature[8];
    if (!StreamMark::ReadExact(in, signature, sizeof(signature)) || png_sig_cmp(signature, 0, sizeof(signature)) != 0)
    {
        mark.Restore();
        return CoreResultCode::WrongFormat;
    }
    PngContext ctx{};
    ctx.in = &in;
    ctx.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, PngError, PngWarning);
    if (ctx.png)
        ctx.info = png_create_info_struct(ctx.png);
    CoreResult result = CoreResultCode::OutOfMemory;
    if (ctx.png && ctx.info)
        result = DecodePng(ctx, slot);
    if (ctx.png)
        png_destroy_read_struct(&ctx.png, ctx.info ? &ctx.info : nullptr, nullptr);
    delete[] ctx.rows;
    if (result != CoreResultCode::Success)
    {
        delete[] ctx.pixels;
        mark.Restore();
        return result;
    }
    Commit(slot, ctx.width, ctx.height, ctx.sixteenBit ? ImagePixelFormat::R16G16B16A16_UNORM : EightBitFormat(slot));
    pixels.reset(ctx.pixels);
    return CoreResultCode::Success;
}

namespace
{
struct ImageFormat
{
    const char* name;
    const char* extensions[2];
    CoreResult (*reader)(std::istream&, ImageSlot&, std::unique_ptr<uint8_t[]>&);
    // Whether the first bytes are this format's (TGA has no signature: its image type byte).
    bool (*signature)(const uint8_t* bytes, size_t count);
};

bool IsJpeg(const uint8_t* b, size_t n)
{
    return n >= 2 && b[0] == 0xFF && b[1] == 0xD8;
}
bool IsPng(const uint8_t* b, size_t n)
{
    return n >= 8 && png_sig_cmp(b, 0, 8) == 0;
}
bool IsBmp(const uint8_t* b, size_t n)
{
    return n >= 2 && b[0] == 'B' && b[1] == 'M';
}
bool IsTga(const uint8_t* b, size_t n)
{
    return n >= 3 && b[2] == 2;
}

const ImageFormat kFormats[] = {
    {"JPEG", {".jpg", ".jpeg"}, ReadJpeg, IsJpeg},
    {"PNG", {".png", nullptr}, ReadPng, IsPng},
    {"BMP", {".bmp", nullptr}, ReadBmp, IsBmp},
    {"TGA", {".tga", nullptr}, ReadTga, IsTga},
};

bool EndsWith(const std::string& name, const char* ending)
{
    const size_t n = std::strlen(ending);
    if (name.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != ending[i])
            return false;
    return true;
}
} // namespace

std::string ImageFailureReason(const std::string& fileName, std::istream& in)
{
    StreamMark mark(in);
    uint8_t bytes[8] = {};
    const size_t count = StreamMark::ReadSome(in, bytes, sizeof(bytes));
    mark.Restore();
    const ImageFormat* named = nullptr;
    const ImageFormat* bySignature = nullptr;
    for (const ImageFormat& format : kFormats)
    {
        if (!named && std::any_of(std::begin(format.extensions), std::end(format.extensions),
                                  [&](const char* e) { return e && EndsWith(fileName, e); }))
            named = &format;
        if (!bySignature && format.signature(bytes, count))
            bySignature = &format;
    }
    const ImageFormat* format = named ? named : bySignature;
    if (count == 0)
        return "the file is empty";
    if (!format)
        return "not an image of a type this program reads (JPEG, PNG, BMP or TGA)";
    if (!format->signature(bytes, count))
        return std::string("not a ") + format->name + " file: its signature is wrong";
    // The reader of that format once more, for its own words on what is wrong.
    t_lastNote.clear();
    ImageSlot slot;
    std::unique_ptr<uint8_t[]> pixels;
    format->reader(in, slot, pixels);
    mark.Restore();
    return std::string("a ") + format->name + " file whose data is broken" +
           (t_lastNote.empty() ? std::string() : ": " + t_lastNote);
}
