// Writes the fuzzers' starting corpus: small valid files of every format and variant the
// readers take, one folder per reader under the folder given on the command line.
#include "tests/core/files/ImageFixtures.h"
#include "tests/scene/import/ImportFixtures.h"
#include "tools/fbx/FbxWriter.h"

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace fixtures;

namespace
{
// Creates the folder on every call, which does nothing if it already exists. Binary mode keeps the
// bytes free of newline translation.
void Write(const std::filesystem::path& dir, const char* name, const std::string& bytes)
{
    std::filesystem::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << bytes;
}

// The bytes wrap modulo 256: i = 0, 1, 6, 7 give 0, 37, 222 and 3 (259 - 256).
Bytes Ramp(size_t count)
{
    Bytes out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>(i * 37);
    return out;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];

    // 16 × 8 pixels with 3 channels need 384 samples; the grey image needs 8 × 8 × 1 = 64.
    Write(root / "jpeg", "rgb.jpg", MakeJpeg(16, 8, 3, Ramp(16 * 8 * 3)));
    Write(root / "jpeg", "grey.jpg", MakeJpeg(8, 8, 1, Ramp(64)));

    PngSpec png;
    png.width = 3;
    png.height = 3;
    // 27 samples are 3 × 3 pixels of three bytes each.
    png.samples = Ramp(27);
    Write(root / "png", "rgb.png", MakePng(png));
    // The interlaced seed reuses the same spec, so it differs from rgb.png only in interlacing.
    png.interlaced = true;
    Write(root / "png", "interlaced.png", MakePng(png));
    PngSpec palette;
    palette.width = 4;
    palette.height = 2;
    palette.colorType = PNG_COLOR_TYPE_PALETTE;
    // 12 palette bytes give four three-byte entries, enough for sample indices 0 to 3. trns gives
    // transparency to the first two entries only.
    palette.palette = Ramp(12);
    palette.trns = {0, 128};
    palette.samples = {0, 1, 2, 3, 3, 2, 1, 0};
    Write(root / "png", "palette.png", MakePng(palette));
    PngSpec grey16;
    grey16.width = 2;
    grey16.height = 2;
    grey16.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    grey16.bitDepth = 16;
    // 2 × 2 pixels with grey and alpha at 16 bits each take 4 × 2 × 2 = 16 bytes.
    grey16.samples = Ramp(16);
    Write(root / "png", "grey-alpha16.png", MakePng(grey16));

    BmpSpec bmp;
    bmp.width = 3;
    bmp.height = 2;
    bmp.pixels = Ramp(24); // rows of 9 bytes padded to 12
    Write(root / "bmp", "rgb24.bmp", MakeBmp(bmp));
    // A negative BMP height stores rows top-down. At 32 bits a row is 3 × 4 = 12 bytes with no
    // padding, so the same 24 bytes fit.
    bmp.height = -2;
    bmp.bitsPerPixel = 32;
    Write(root / "bmp", "topdown32.bmp", MakeBmp(bmp));

    TgaSpec tga;
    tga.width = 3;
    tga.height = 2;
    // 3 × 2 pixels at 3 bytes each are 18 bytes; the 32-bit variant needs 3 × 2 × 4 = 24.
    tga.pixels = Ramp(18);
    Write(root / "tga", "rgb24.tga", MakeTga(tga));
    tga.bitsPerPixel = 32;
    tga.descriptor = 0x28;
    // A non-zero ID length makes the reader skip an image ID field before the pixels.
    tga.idLength = 3;
    tga.pixels = Ramp(24);
    Write(root / "tga", "topleft32.tga", MakeTga(tga));

    // The three sizes multiply to 2 × 4 × 3 = 24, one value per entry in the list.
    Write(root / "dat", "small.dat", MakeDat(2, 4, 3, {1,  2,  3,  4,  4095, 4096, 7,  8,  9,  10, 11, 12,
                                                       13, 14, 15, 16, 17,   18,   19, 20, 21, 22, 23, 24}));

    Write(root / "config", "windowed.txt", "800 600 0\n");
    // The short config holds a single number, so the parser's end-of-input path is covered.
    Write(root / "config", "short.txt", "1024");
    Write(root / "keys", "two.txt", "0 1 2 3 4 5 6 0 1 0\n10 11 12 13 14 15 16 0 1 0\n");
    // Signs, an exponent, a leading dot and trailing tab and newline exercise the number reader's
    // forms.
    Write(root / "keys", "signs.txt", "-8 -1.5e2 +3 .5 4 5 6 0 1 0 \t\n");

    // Sphere cache: sphere count and subdivisions as 32-bit little-endian integers, then
    // centre and radius of each sphere as four floats.
    std::string cache;
    // Writes v least significant byte first, whatever the host's byte order.
    auto put32 = [&cache](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            cache.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    put32(2);
    put32(60);
    // Eight floats are two spheres of centre and radius, so the file totals 8 + 32 = 40 bytes, the
    // size the fuzzer's check expects.
    for (float f : {1.0f, 2.0f, 3.0f, 0.5f, -1.0f, 0.0f, 4.0f, 2.0f})
    {
        uint32_t bits;
        // memcpy takes the float's bit pattern without breaking aliasing rules.
        std::memcpy(&bits, &f, 4);
        put32(bits);
    }
    Write(root / "sph", "two.sph", cache);

    // The include name doesn't start with 'x', so the fuzzer's fixed include callback resolves it.
    // Each state-block kind and a technique with every Set call appear once.
    Write(root / "effect", "small.fx",
          "#include \"Common.fxh\"\n"
          "float4x4 World;\nTexture2D Tex;\n"
          "SamplerState Linear { Filter = MIN_MAG_MIP_LINEAR; AddressU = Wrap; AddressV = Clamp; };\n"
          "BlendState Add { BlendEnable[0] = TRUE; SrcBlend = ONE; DestBlend = ONE; };\n"
          "DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };\n"
          "RasterizerState NoCull { CullMode = NONE; FillMode = SOLID; };\n"
          "float4 VS(float4 p : POSITION) : SV_Position { return mul(p, World); }\n"
          "float4 PS(float4 p : SV_Position) : SV_Target { return Tex.Sample(Linear, p.xy); }\n"
          "technique10 Draw { pass P0 {\n"
          "  SetVertexShader(CompileShader(vs_4_0, VS())); SetGeometryShader(NULL);\n"
          "  SetPixelShader(CompileShader(ps_4_0, PS()));\n"
          "  SetBlendState(Add, float4(0, 0, 0, 0), 0xFFFFFFFF); SetDepthStencilState(NoDepth, 0);\n"
          "  SetRasterizerState(NoCull); } }\n");
    // A function-like macro spread over continued lines, then undefined, exercises the
    // preprocessor's expansion and #undef.
    Write(root / "effect", "macros.fx",
          "#define TAPS 4\n#define OPAQUE BlendEnable[0] = FALSE\n"
          "#define ONE_PASS(name, ps) technique10 name \\\n"
          "  { pass P0 { SetPixelShader(CompileShader(ps_4_0, ps()));\\\n"
          "  SetBlendState(Opaque, float4(0, 0, 0, 0), 1); } }\n"
          "float Weights[TAPS];\nBlendState Opaque { OPAQUE; };\n"
          "float4 PS() : SV_Target { return Weights[0]; }\n"
          "ONE_PASS(First, PS)\n#undef ONE_PASS\n");

    // Transfer function: colour and alpha key counts, then the keys (position, r, g, b) and
    // (position, alpha), all 32-bit little-endian.
    std::string btf;
    auto putBtf = [&btf](const void* p, size_t n) {
        btf.append(static_cast<const char*>(p), n);
    };
    const uint32_t counts[2] = {2, 1};
    // The counts {2, 1} come first, then 16 bytes per colour key and 8 per alpha key, giving 48
    // bytes.
    putBtf(counts, 8);
    for (const int32_t position : {0, 1200})
    {
        const float color[3] = {0.25f, 0.5f, 1.0f};
        putBtf(&position, 4);
        putBtf(color, 12);
    }
    const int32_t alphaAt = 2000;
    const float alpha = 0.75f;
    putBtf(&alphaAt, 4);
    putBtf(&alpha, 4);
    Write(root / "btf", "three-keys.btf", btf);
    // Eight zero bytes declare no colour keys and no alpha keys.
    Write(root / "btf", "empty.btf", std::string(8, '\0'));

    // Scene files as the show's writer makes them, in text and in binary.
    const std::string small = fixtures::SmallSceneText();
    const std::string box = fbx::FbxWriter().Write(fixtures::BoxScene("Box"));
    Write(root / "fbx", "small.fbx", small);
    Write(root / "fbx", "box.fbx", box);
    // Each scene also goes in binary form, so the binary reader gets seeds with the same content.
    Write(root / "fbx", "small-binary.fbx", fixtures::ToBinary(small));
    Write(root / "fbx", "box-binary.fbx", fixtures::ToBinary(box));
    return 0;
}
