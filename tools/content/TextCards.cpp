/*
 * Renders the show's text cards as PNG files. Each Write function opens FreeType faces through
 * Typesetter and sets lines of text, and sometimes the ornament rule, into coverage Planes of card
 * size. It then composites them onto a float RGBA Canvas with TextStyle layers: a dark halo, a
 * coloured glow and a vertical colour band for the fill. The loading and end cards first fill the
 * canvas with a noisy sea-blue vignette and save without alpha. The others start fully transparent
 * and save RGBA, so only the text, halo and glow show. Each function returns false when a font
 * cannot be opened; otherwise it returns the PNG write's result.
 */
#include "tools/content/TextCards.h"

#include "tools/content/ImageIO.h"
#include "tools/content/Noise.h"
#include "tools/content/Plane.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{

struct Rgb
{
    float r, g, b;
};

// Linear blend where t = 0 gives a and t = 1 gives b; t is not clamped here, so callers pass it
// already in 0..1.
Rgb Mix(Rgb a, Rgb b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Clamps to 0..1, then rounds to nearest: 0.5 gives 0.5 * 255 + 0.5 = 128.0, so 128, and
// out-of-range values saturate at 0 or 255.
uint8_t ToByte(float v)
{
    return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Reads each lead byte's class to know how many continuation bytes follow (below 0x80 none, below
// 0xE0 one, below 0xF0 two, otherwise three), then shifts in six bits per continuation byte. For
// the bytes C3 A9, extra is 1, cp starts as 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
std::vector<char32_t> DecodeUtf8(const std::string& text)
{
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size();)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        // If the text ends inside a sequence, the loop stops early and the code point read so far
        // is still pushed.
        for (int k = 1; k <= extra && i + k < text.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(cp);
        // Advances past the whole sequence: the lead byte plus its continuation bytes.
        i += size_t(extra) + 1;
    }
    return out;
}

// One font face at one pixel size; sets lines of text into coverage planes.
class Typesetter
{
public:
    // Opens the library and the face at path, sized in pixels with a zero width so the width
    // follows the height. When the face cannot be opened, face stays null: Ok() reports false,
    // Layout returns 0 and nothing is drawn.
    Typesetter(const char* path, int pixelSize)
    {
        if (FT_Init_FreeType(&library) != 0)
            return;
        if (FT_New_Face(library, path, 0, &face) != 0)
        {
            fprintf(stderr, "vesk_content: cannot open font %s\n", path);
            face = nullptr;
            return;
        }
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSize));
    }
    // Releases the face before the library it was created from.
    ~Typesetter()
    {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
    // Copying is deleted because the destructor frees the face and library handles, and two copies
    // would release them twice.
    Typesetter(const Typesetter&) = delete;
    Typesetter& operator=(const Typesetter&) = delete;

    bool Ok() const { return face != nullptr; }

    // Width in pixels of the line with extra spacing (pixels) between letters.
    float Measure(const std::string& text, float tracking) const { return Layout(text, tracking, nullptr, 0, 0); }

    // Adds the line's coverage with its left end at x and its baseline at y.
    void Draw(Plane& plane, const std::string& text, float x, float y, float tracking) const
    {
        // Draw and Measure share Layout, so a measured width matches exactly the pen travel of the
        // drawn line.
        Layout(text, tracking, &plane, x, y);
    }

    // Draws the line centred on cx.
    void DrawCentred(Plane& plane, const std::string& text, float cx, float y, float tracking) const
    {
        // Starts the line half its measured width left of cx: a 400-pixel line centred on 640
        // starts at x = 440.
        Draw(plane, text, cx - Measure(text, tracking) * 0.5f, y, tracking);
    }

    // Height of the capital H in pixels, from 26.6 fixed-point metrics divided by 64. Returns 0
    // when there is no face or H cannot be loaded. The cards use it as the top of the colour band
    // above the baseline.
    float CapHeight() const
    {
        if (!face || FT_Load_Char(face, 'H', FT_LOAD_DEFAULT) != 0)
            return 0.0f;
        return float(face->glyph->metrics.height) / 64.0f;
    }

private:
    // Walks the decoded characters once, moving a pen by kerning, advance and tracking. With a
    // plane it renders each glyph and writes its coverage; without one it only loads metrics.
    // Returns the pen position after the last glyph, which is the line's width.
    float Layout(const std::string& text, float tracking, Plane* plane, float x0, float y0) const
    {
        if (!face)
            return 0.0f;
        float pen = 0.0f;
        FT_UInt previous = 0;
        const std::vector<char32_t> chars = DecodeUtf8(text);
        for (size_t i = 0; i < chars.size(); ++i)
        {
            const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(chars[i]));
            // Kerning applies only between two found glyphs (index 0 means the face has no glyph
            // for the character) and only if the face has kerning; the 26.6 value is divided by
            // 64.
            if (previous && index && FT_HAS_KERNING(face))
            {
                FT_Vector kern;
                FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &kern);
                pen += float(kern.x) / 64.0f;
            }
            // Rendering is requested only when drawing. A glyph that fails to load is skipped
            // entirely: it adds no advance and does not become the previous glyph for kerning.
            if (FT_Load_Glyph(face, index, plane ? FT_LOAD_RENDER : FT_LOAD_DEFAULT) != 0)
                continue;
            const FT_GlyphSlot g = face->glyph;
            if (plane)
            {
                // bitmap_left offsets the bitmap from the pen. bitmap_top is measured upwards from
                // the baseline, so it is subtracted, because plane rows grow downwards.
                const int left = int(std::lround(x0 + pen)) + g->bitmap_left;
                const int top = int(std::lround(y0)) - g->bitmap_top;
                for (unsigned row = 0; row < g->bitmap.rows; ++row)
                {
                    for (unsigned col = 0; col < g->bitmap.width; ++col)
                    {
                        const int px = left + int(col), py = top + int(row);
                        if (px < 0 || py < 0 || px >= plane->width || py >= plane->height)
                            continue;
                        const float c = g->bitmap.buffer[row * unsigned(g->bitmap.pitch) + col] / 255.0f;
                        // Takes the maximum rather than adding, so overlapping glyph edges never
                        // push coverage above 1.
                        plane->At(px, py) = std::max(plane->At(px, py), c);
                    }
                }
            }
            // Tracking goes between letters only. With advances 50 and 40 and tracking 28, the
            // width is 50 + 28 + 40 = 118.
            pen += float(g->advance.x) / 64.0f + (i + 1 < chars.size() ? tracking : 0.0f);
            previous = index;
        }
        return pen;
    }

    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

// A text layer: fill colours from top to bottom of the glyph band, a dark halo that keeps the
// text readable over any frame, and an optional coloured glow.
struct TextStyle
{
    Rgb top;
    Rgb bottom;
    // bandTop and bandBottom are pixel rows where the fill runs from top to bottom colour; above
    // the band the fill is top, below it the fill is bottom.
    float bandTop;
    float bandBottom;
    // Halo blur radius (truncated to whole pixels) and opacity; an opacity of 0 turns the halo
    // off.
    float haloRadius;
    float haloAlpha;
    Rgb glow;
    // Glow blur radius and the gain applied to the blurred coverage; a strength of 0 turns the
    // glow off.
    float glowRadius;
    float glowStrength;
};

// Composites coverage planes over an RGBA float canvas (straight alpha).
class Canvas
{
public:
    // Every channel starts at 0, fully transparent, which the overlay cards keep wherever there is
    // no text.
    Canvas(int w, int h) : rgba(size_t(w) * h * 4, 0.0f), width(w), height(h) {}

    // Copies one colour per pixel, row-major as SeaBackground builds them, and makes every pixel
    // opaque. After this each Over keeps alpha at 1, since a + 1 * (1 - a) = 1.
    void Fill(const std::vector<Rgb>& colours)
    {
        for (size_t i = 0; i < colours.size(); ++i)
        {
            rgba[i * 4] = colours[i].r;
            rgba[i * 4 + 1] = colours[i].g;
            rgba[i * 4 + 2] = colours[i].b;
            rgba[i * 4 + 3] = 1.0f;
        }
    }

    // Source-over of a colour with per-pixel coverage.
    void Over(size_t i, Rgb c, float a)
    {
        if (a <= 0.0f)
            return;
        float* d = &rgba[i * 4];
        // Straight-alpha source-over: outA = a + dA(1 - a), and the colour is the alpha-weighted
        // mix divided by outA. Over an opaque pixel with a = 0.5, outA is 1 and the result is half
        // source, half destination. Over a transparent pixel, outA = a and the colour is c
        // unchanged.
        const float outA = a + d[3] * (1 - a);
        if (outA <= 0.0f)
            return;
        d[0] = (c.r * a + d[0] * d[3] * (1 - a)) / outA;
        d[1] = (c.g * a + d[1] * d[3] * (1 - a)) / outA;
        d[2] = (c.b * a + d[2] * d[3] * (1 - a)) / outA;
        d[3] = outA;
    }

    // Composites three passes in fixed order, each over the last: the dark halo, the coloured
    // glow, then the fill. Coverage is read with the canvas index y * width + x, so the plane must
    // have the canvas's size, as every caller builds it.
    void DrawText(const Plane& coverage, const TextStyle& style)
    {
        if (style.haloAlpha > 0.0f)
        {
            // The halo is the blurred coverage boosted 2.5 times, capped at 1 and scaled by
            // haloAlpha. A blurred value of 0.2 with haloAlpha 0.6 gives min(1, 0.5) * 0.6 = 0.3
            // of a near-black colour.
            Plane halo = coverage;
            halo.Blur(int(style.haloRadius));
            for (size_t i = 0; i < halo.values.size(); ++i)
                Over(i, {0.0f, 0.01f, 0.02f}, std::min(1.0f, halo.values[i] * 2.5f) * style.haloAlpha);
        }
        if (style.glowStrength > 0.0f)
        {
            // The glow blurs its own copy of the coverage and lays the glow colour at opacity
            // min(1, blurred * glowStrength).
            Plane glow = coverage;
            glow.Blur(int(style.glowRadius));
            for (size_t i = 0; i < glow.values.size(); ++i)
                Over(i, style.glow, std::min(1.0f, glow.values[i] * style.glowStrength));
        }
        for (int y = 0; y < height; ++y)
        {
            // Places the row within the band, clamped to 0..1. The denominator is at least 1, so a
            // zero-height band cannot divide by zero. With the 0..1 band used for single-colour
            // layers, t is 1 from row 1 on, so the bottom colour applies.
            const float t =
                std::clamp((y - style.bandTop) / std::max(1.0f, style.bandBottom - style.bandTop), 0.0f, 1.0f);
            const Rgb c = Mix(style.top, style.bottom, t);
            for (int x = 0; x < width; ++x)
            {
                const size_t i = size_t(y) * width + x;
                Over(i, c, coverage.values[i]);
            }
        }
    }

    // Converts to bytes. The opaque form keeps only r, g, b of each pixel; otherwise the straight,
    // unpremultiplied alpha is written too, which is the form PNG stores.
    bool Save(const std::string& path, bool opaque) const
    {
        Image image(width, height, opaque ? 3 : 4);
        for (size_t i = 0; i < size_t(width) * height; ++i)
            for (int c = 0; c < image.channels; ++c)
                image.pixels[i * image.channels + c] = ToByte(rgba[i * 4 + c]);
        return ImageIO::WritePng(path, image);
    }

    std::vector<float> rgba;
    int width;
    int height;
};

// A thin horizontal rule that fades out towards both ends, with a small diamond in its middle.
void DrawOrnament(Plane& plane, float cx, float cy, float halfWidth)
{
    // Scans the 17 rows around cy, enough to hold the diamond, whose coverage reaches 0 at an L1
    // distance of 7.5 pixels from the centre.
    for (int y = int(cy) - 8; y <= int(cy) + 8; ++y)
    {
        for (int x = int(cx - halfWidth); x <= int(cx + halfWidth); ++x)
        {
            if (x < 0 || y < 0 || x >= plane.width || y >= plane.height)
                continue;
            const float dx = std::fabs(x + 0.5f - cx), dy = std::fabs(y + 0.5f - cy);
            // Quadratic falloff along the rule: 1 at the centre, 0.75 at half of halfWidth, 0 at
            // the ends.
            const float fade = 1.0f - std::pow(dx / halfWidth, 2.0f);
            // The rule is about one pixel thick: full coverage for rows whose centre lies within
            // 0.2 of cy, falling to 0 at 1.2. It is cut away within 14 pixels of the centre so the
            // diamond stands free.
            const float rule = std::clamp(1.2f - dy, 0.0f, 1.0f) * fade * (dx > 14 ? 1.0f : 0.0f);
            // Diamond coverage from the L1 distance dx + dy: full up to 6.5, falling linearly to 0
            // at 7.5.
            const float diamond = std::clamp(7.0f - (dx + dy) + 0.5f, 0.0f, 1.0f);
            // Combines with existing coverage by maximum, as glyphs do, so an ornament and text
            // can share a plane.
            plane.At(x, y) = std::max(plane.At(x, y), std::max(rule, diamond));
        }
    }
}

// Colours shared by the card styles, with components in 0..1.
const Rgb Ivory{0.93f, 0.90f, 0.80f};
const Rgb PaleSea{0.62f, 0.80f, 0.72f};
const Rgb GhostGreen{0.35f, 0.95f, 0.65f};

// Joins with a single '/' without checking whether dir already ends in one.
std::string Join(const std::string& dir, const std::string& name)
{
    return dir + "/" + name;
}

// Dark, faintly moving sea-blue background for the opaque cards.
std::vector<Rgb> SeaBackground(Rgb deep, Rgb light, uint32_t seed)
{
    // One colour per pixel in row-major order, the layout Canvas::Fill reads.
    std::vector<Rgb> colours(size_t(TextCards::Width) * TextCards::Height);
    for (int y = 0; y < TextCards::Height; ++y)
    {
        for (int x = 0; x < TextCards::Width; ++x)
        {
            const float u = (x + 0.5f) / TextCards::Width, v = (y + 0.5f) / TextCards::Height;
            // dy is scaled by 720 / 1280 = 0.5625 so the vignette is round in pixels; its centre
            // sits at 55% of the height.
            const float dx = u - 0.5f, dy = (v - 0.55f) * 0.5625f;
            // Falls as 1 - 2.2 r squared. A top corner has r squared of about 0.25 + 0.096, so it
            // keeps about 0.24.
            const float vignette = std::clamp(1.0f - 2.2f * (dx * dx + dy * dy), 0.0f, 1.0f);
            // Noise is sampled 3 units across and 9 down, so its pattern is stretched
            // horizontally; the seed gives each card its own pattern.
            const float swell = 0.5f + 0.5f * Noise::Fbm(u * 3.0f, v * 9.0f, 0.5f, 4, 0.5f, seed);
            // The (1 - 0.35v) term darkens towards the bottom, to 0.65 at the last row; t then
            // picks between the deep and light colours.
            const float t = std::clamp(vignette * (0.55f + 0.45f * swell) * (1.0f - 0.35f * v), 0.0f, 1.0f);
            colours[size_t(y) * TextCards::Width + x] = Mix(deep, light, t);
        }
    }
    return colours;
}

} // namespace

// Opaque loading screen: the title in the large face, an ornament and an italic line beneath, over
// the sea background.
bool TextCards::WriteLoading(const std::string& textureDir)
{
    Typesetter title(VESK_FONT_TITLE, 96);
    Typesetter line(VESK_FONT_ITALIC, 44);
    if (!title.Ok() || !line.Ok())
        return false;
    Canvas canvas(Width, Height);
    canvas.Fill(SeaBackground({0.005f, 0.02f, 0.04f}, {0.03f, 0.11f, 0.17f}, 11));
    // The ornament and the loading line share one plane and so one style; the title has its own
    // plane for its ivory-to-sea band.
    Plane big(Width, Height), small(Width, Height);
    title.DrawCentred(big, "VESK", Width * 0.5f, Height * 0.47f, 28.0f);
    DrawOrnament(small, Width * 0.5f, Height * 0.53f, 150.0f);
    line.DrawCentred(small, "Loading\xE2\x80\xA6", Width * 0.5f, Height * 0.62f, 2.0f);
    // The band runs from 38% of the height to the baseline at 47%, so the gradient spans the
    // letters; there is no halo, only a green glow.
    canvas.DrawText(big, {Ivory, PaleSea, Height * 0.38f, Height * 0.47f, 0, 0, GhostGreen, 18, 0.35f});
    canvas.DrawText(small, {PaleSea, PaleSea, 0, 1, 0, 0, GhostGreen, 6, 0.2f});
    return canvas.Save(Join(textureDir, "loading.png"), true);
}

// Transparent overlay of a role line above a name, both aligned to the left or the right margin.
bool TextCards::WriteCredit(const std::string& textureDir, const std::string& fileName, const char* role,
                            const char* name, bool rightSide)
{
    Typesetter roleFont(VESK_FONT_ITALIC, 54);
    Typesetter nameFont(VESK_FONT_REGULAR, 84);
    if (!roleFont.Ok() || !nameFont.Ok())
        return false;
    Canvas canvas(Width, Height);
    Plane roleText(Width, Height), nameText(Width, Height);
    const float margin = 110.0f;
    const float nameWidth = nameFont.Measure(name, 1.0f);
    const float roleWidth = roleFont.Measure(role, 3.0f);
    // On the right side each line ends at Width - margin, placed by its measured width; on the
    // left side the role is indented 4 pixels.
    const float nameX = rightSide ? Width - margin - nameWidth : margin;
    const float roleX = rightSide ? Width - margin - roleWidth : margin + 4.0f;
    const float baseline = Height * 0.80f;
    // The role's baseline is 92 pixels above the name's.
    roleFont.Draw(roleText, role, roleX, baseline - 92.0f, 3.0f);
    nameFont.Draw(nameText, name, nameX, baseline, 1.0f);
    canvas.DrawText(roleText, {PaleSea, PaleSea, 0, 1, 10, 0.55f, GhostGreen, 0, 0.0f});
    // The name's band covers the 60 pixels above its baseline, fading from ivory to a duller
    // ivory.
    canvas.DrawText(nameText, {Ivory, {0.80f, 0.78f, 0.68f}, baseline - 60, baseline, 14, 0.6f, GhostGreen, 12, 0.25f});
    return canvas.Save(Join(textureDir, fileName), false);
}

bool TextCards::WriteTitle(const std::string& textureDir)
{
    Typesetter font(VESK_FONT_TITLE, 300);
    if (!font.Ok())
        return false;
    Canvas canvas(Width, Height);
    Plane text(Width, Height), rule(Width, Height);
    const float baseline = Height * 0.52f;
    font.DrawCentred(text, "VESK", Width * 0.5f, baseline, 40.0f);
    DrawOrnament(rule, Width * 0.5f, baseline + 45.0f, 330.0f);
    // The cap height makes the band span exactly the capitals, from their top down to the
    // baseline.
    const float cap = font.CapHeight();
    canvas.DrawText(
        text,
        {{0.97f, 0.96f, 0.88f}, {0.55f, 0.78f, 0.66f}, baseline - cap, baseline, 22, 0.7f, GhostGreen, 34, 0.55f});
    canvas.DrawText(rule, {PaleSea, PaleSea, 0, 1, 6, 0.5f, GhostGreen, 8, 0.4f});
    return canvas.Save(Join(textureDir, "vesk.png"), false);
}

bool TextCards::WriteSubtitle(const std::string& textureDir)
{
    Typesetter font(VESK_FONT_ITALIC, 72);
    if (!font.Ok())
        return false;
    Canvas canvas(Width, Height);
    Plane text(Width, Height);
    font.DrawCentred(text, "a pirate adventure", Width * 0.5f, Height * 0.70f, 3.0f);
    canvas.DrawText(text, {Ivory, PaleSea, Height * 0.64f, Height * 0.70f, 12, 0.65f, GhostGreen, 14, 0.3f});
    return canvas.Save(Join(textureDir, "adventure.png"), false);
}

bool TextCards::WriteFin(const std::string& textureDir)
{
    Typesetter font(VESK_FONT_TITLE, 210);
    if (!font.Ok())
        return false;
    Canvas canvas(Width, Height);
    // The end card's background runs from black to a very dark blue-grey, with its own noise seed.
    canvas.Fill(SeaBackground({0.0f, 0.0f, 0.0f}, {0.02f, 0.05f, 0.07f}, 23));
    Plane text(Width, Height), rule(Width, Height);
    const float baseline = Height * 0.56f;
    font.DrawCentred(text, "FIN", Width * 0.5f, baseline, 30.0f);
    DrawOrnament(rule, Width * 0.5f, baseline + 50.0f, 220.0f);
    canvas.DrawText(text,
                    {Ivory, {0.70f, 0.66f, 0.55f}, baseline - font.CapHeight(), baseline, 0, 0, GhostGreen, 26, 0.25f});
    canvas.DrawText(rule, {PaleSea, PaleSea, 0, 1, 0, 0, GhostGreen, 6, 0.2f});
    return canvas.Save(Join(textureDir, "fin.png"), true);
}
