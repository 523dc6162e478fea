// PostProcess over the project's "PostProcess.fx" on llvmpipe: the ping-pong bookkeeping of a
// chain (traced through a pass whose output tells which input it read), viewport saving,
// technique indices, the Gaussian weights, full coverage and orientation of a pass, and the
// blended overlay.
#include "tests/core/effect/EffectFixture.h"

#include "core/CoreExc.h"
#include "fullscreen/PostProcess.h"
#include "fullscreen/SlidingBoxBlur.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
// Fixture that builds a PostProcess over the project's real shader folder; each test drives its
// chain, its one-shot Run or its effect variables, and reads the results back as floats.
class PostProcessTest : public EffectFixture
{
protected:
    void SetUp() override
    {
        EffectFixture::SetUp();
        // The real PostProcess.fx is loaded from the source tree; TearDown points the folder back
        // at the fixture's own folder.
        Effect::ShaderFolder = VESK_SOURCE_DIR "/shader/";
        // A CoreExc from construction is turned into a test failure carrying the log, so effect
        // compile messages show up in the failure output.
        try
        {
            m_post = std::make_unique<PostProcess>(Core::Instance);
        }
        catch (const CoreExc& e)
        {
            // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null
            // m_post.
            FAIL() << e.what() << "\n" << m_log;
        }
    }
    void TearDown() override
    {
        // Released before the folder is restored and before the base TearDown, so the PostProcess
        // gives back its effect hold while the fixture is still set up.
        m_post.reset(); // with its hold on the effect
        Effect::ShaderFolder = s_folder.string() + "/";
        EffectFixture::TearDown();
    }

    // A 1x1 float target holding one grey value, with its pair.
    struct Cell
    {
        // Owns the texture and its two views.
        Target target;
        // Names the target's views; the target still owns them.
        TextureViewPair pair;
    };
    void MakeCell(Cell* cell, float value)
    {
        const float texel[4] = {value, value, value, 1};
        // One texel of four floats: grey in RGB, alpha 1.
        MakeTarget(&cell->target, 1, 1, gpu::Format::R32G32B32A32_FLOAT, texel);
        cell->pair = {cell->target.srv, cell->target.rtv};
    }
    // Red channel of the single texel, which holds the grey value.
    static float Value(const Cell& cell) { return ReadFloats(cell.target.texture)[0]; }

    // True when none of the three source texture variables has a resource bound, so no input is
    // left bound after a pass or after End.
    bool SourcesCleared() const
    {
        return !m_post->m_sourceTexture->m_shaderResource->GetResource() &&
               !m_post->m_sourceTextureArray->m_shaderResource->GetResource() &&
               !m_post->m_sourceTextureUint->m_shaderResource->GetResource();
    }

    std::unique_ptr<PostProcess> m_post;
};

// Each case runs the bright pass a number of times and checks which pairs were read and written by
// the values left in S, A and B.
TEST_F(PostProcessTest, ChainsReadWhatThePreviousPassWrote)
{
    // The bright pass maps grey g to g - 1 (g >= 1): from 3, a pass that reads the pair the
    // previous pass wrote gives 2, then 1, then 0.
    struct Case
    {
        bool alternate;
        // Number of bright passes between Begin and End.
        int applies;
        // Grey left in each cell; 9 marks a cell that was never written.
        float s, a, b; // values afterwards
        char result;   // which pair End returns
    };
    // With an alternate, passes write A, B, A and read the previous output: 3 becomes 2 in A, 1 in
    // B, then 0 in A. Without one, the second pass writes back into S: 3 becomes 2 in A, then 1 in
    // S. With no passes, End returns B if there is an alternate and S otherwise.
    const Case cases[] = {
        {true, 3, 3, 0, 1, 'A'},  // reads S, A, B; writes A, B, A
        {false, 2, 1, 2, 9, 'S'}, // reads S, A; writes A, then S
        {true, 0, 3, 9, 9, 'B'},
        {false, 0, 3, 9, 9, 'S'},
    };
    // The scissor covers the single texel.
    const gpu::Rect scissor{0, 0, 1, 1};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "alternate " << c.alternate << ", applies " << c.applies);
        Cell s, a, b;
        MakeCell(&s, 3);
        MakeCell(&a, 9);
        MakeCell(&b, 9);
        // Order is first destination, source, then the optional alternate; the alternate is left
        // out in the cases that test the two-pair chain.
        m_post->Begin(1, 1, &a.pair, &s.pair, c.alternate ? &b.pair : nullptr, false);
        for (int i = 0; i < c.applies; ++i)
        {
            m_post->Apply(PostProcessTechnique::BrightPassFilter, &scissor);
            // Checked after each pass, not just at the end.
            EXPECT_TRUE(SourcesCleared());
        }
        TextureViewPair* result = m_post->End();
        EXPECT_TRUE(SourcesCleared());
        // Compared by address: End hands back one of the caller's pairs.
        EXPECT_EQ(result, c.result == 'A' ? &a.pair : c.result == 'B' ? &b.pair : &s.pair);
        EXPECT_FLOAT_EQ(Value(s), c.s);
        EXPECT_FLOAT_EQ(Value(a), c.a);
        EXPECT_FLOAT_EQ(Value(b), c.b);
    }
}

// Run sets a viewport for its own size; the last argument decides whether the viewport that was
// set before it comes back afterwards.
TEST_F(PostProcessTest, RunRestoresTheViewportOnlyWhenAsked)
{
    Cell s, d;
    MakeCell(&s, 1);
    MakeCell(&d, 0);
    const gpu::Viewport big{0, 0, 800, 600, 0, 1};
    // Set before Run so a restored viewport can be told apart from the 64x64 one Run sets.
    Device()->RSSetViewports(1, &big);
    gpu::Viewport now;
    // In/out count for RSGetViewports: room for one viewport.
    uint32_t count = 1;
    // Arguments are technique, width, height, destination view, source view and the restore flag.
    m_post->Run(PostProcessTechnique::BoxBlur, 64, 64, d.pair.m_renderTargetView, s.pair.m_shaderResourceView, true);
    Device()->RSGetViewports(&count, &now);
    EXPECT_EQ(now.width, 800.0f);
    EXPECT_EQ(now.height, 600.0f);
    m_post->Run(PostProcessTechnique::BoxBlur, 64, 64, d.pair.m_renderTargetView, s.pair.m_shaderResourceView, false);
    Device()->RSGetViewports(&count, &now);
    // Without restoring, the pass's 64x64 viewport stays set.
    EXPECT_EQ(now.width, 64.0f);
    EXPECT_EQ(now.height, 64.0f);
}

TEST_F(PostProcessTest, TechniqueIndicesMapToTheirNames)
{
    // Listed in enum order, so names[i] is the technique for index i.
    const char* names[PostProcess::TechniqueCount] = {"Const",
                                                      "BoxBlur",
                                                      "BoxBlurArray",
                                                      "Downscale",
                                                      "GaussianBlur",
                                                      "BrightPassFilter",
                                                      "LuminanceDownscaleLog",
                                                      "LuminanceDownscale",
                                                      "LuminanceDownscaleExp",
                                                      "LuminanceAdaption",
                                                      "ToneMapping",
                                                      "BlendTextureTechnique",
                                                      "LuminanceMeasureAdapt",
                                                      "DownscaleBrightPass",
                                                      "LuminanceDownscaleLogBands"};
    for (int i = 0; i < PostProcess::TechniqueCount; ++i)
    {
        CoreEffectTechnique* technique = m_post->GetTechnique(static_cast<PostProcessTechnique>(i));
        ASSERT_NE(technique, nullptr) << i;
        EXPECT_EQ(technique->m_name, names[i]);
    }
    // Valid lookups write nothing to the log.
    EXPECT_TRUE(m_log.empty());
    // One past the last index has no technique: the lookup returns null and logs one information
    // line.
    EXPECT_EQ(m_post->GetTechnique(static_cast<PostProcessTechnique>(PostProcess::TechniqueCount)), nullptr);
    EXPECT_EQ(m_log, "Core Information: Unknown Technique!\n");

    // Applying an unknown index draws nothing and keeps the chain as it was.
    Cell s, a, b;
    MakeCell(&s, 3);
    MakeCell(&a, 9);
    MakeCell(&b, 9);
    const gpu::Rect scissor{0, 0, 1, 1};
    m_post->Begin(1, 1, &a.pair, &s.pair, &b.pair, false);
    // Had the unknown index swapped the chain, the bright pass would read A (9) and write B, and
    // End would return B.
    m_post->Apply(static_cast<PostProcessTechnique>(-1), &scissor);
    m_post->Apply(PostProcessTechnique::BrightPassFilter, &scissor);
    // The bright pass still read S (3) and wrote 2 into A, as the first pass of a fresh chain
    // does.
    EXPECT_EQ(m_post->End(), &a.pair);
    EXPECT_FLOAT_EQ(Value(a), 2.0f);
}

TEST_F(PostProcessTest, GaussianWeightsAreTheNormalisedKernel)
{
    // The caller owns the returned array of 11 weights and frees it with delete[] through
    // unique_ptr<float[]>.
    std::unique_ptr<float[]> w(PostProcess::ComputeGaussianBlurWeights());
    // Weights by distance from the centre tap, index 5; the centre alone is about 0.686.
    const float expected[6] = {0.6857819f, 0.0910333f, 0.0351258f, 0.0172789f, 0.0089486f, 0.0047224f};
    float sum = 0;
    for (int i = 0; i < 11; ++i)
    {
        sum += w[i];
        // Symmetric: tap i equals tap 10 - i.
        EXPECT_EQ(w[i], w[10 - i]) << i;
        // Index 5 - 5 = 0 gives the centre weight; indices 0 and 10 give the outermost.
        EXPECT_NEAR(w[i], expected[std::abs(i - 5)], 2e-7f) << i;
    }
    // Normalised: the weights sum to 1 within float rounding.
    EXPECT_NEAR(sum, 1.0f, 3e-7f);
}

// With one sample and a zero blur direction, the box blur reads only the texel itself and copies
// the source. A pass that missed texels or flipped rows would show up as a mismatch.
TEST_F(PostProcessTest, PassesCoverEveryTexelWithRowZeroOnTop)
{
    PostProcess::SetInt(m_post->m_blurSamples, 1);
    PostProcess::Set(m_post->m_blurDimension, 0, 0, 0);
    // One texel, an odd size and a full-HD size.
    for (const auto& [w, h] : std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}, {3, 2}, {1280, 720}})
    {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        std::vector<float> texels(size_t(w) * h * 4);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
            {
                float* t = &texels[(size_t(y) * w + x) * 4];
                // Row 0 is red and every other row is blue, so a vertically flipped output puts
                // blue in row 0.
                t[0] = y == 0 ? 1.0f : 0.0f;
                t[2] = y == 0 ? 0.0f : 1.0f;
                t[3] = 1;
            }
        Target source, destination;
        MakeTarget(&source, w, h, gpu::Format::R32G32B32A32_FLOAT, texels.data());
        MakeTarget(&destination, w, h);
        m_post->Run(PostProcessTechnique::BoxBlur, w, h, destination.rtv, source.srv, false);
        // Linear filtering at interpolated texel centres is exact to within rounding.
        const std::vector<float> got = ReadFloats(destination.texture);
        ASSERT_EQ(got.size(), texels.size());
        size_t wrong = 0;
        for (size_t i = 0; i < got.size(); ++i)
            wrong += std::fabs(got[i] - texels[i]) > 1e-3f;
        EXPECT_EQ(wrong, 0u);
    }
}

// Checks BoxBlurArray against a mean computed on the CPU, for many box sizes and both axes.
TEST_F(PostProcessTest, ArrayBoxBlurIsTheMeanOfItsBoxAlongEitherAxis)
{
    // An odd box covers whole texels; an even one sits between texels, so its end texels count
    // half. Texels past the border repeat the edge. Rows and columns of random values.
    const uint32_t w = 37, h = 29;
    std::vector<float> texels(size_t(w) * h * 4);
    // Fixed-seed linear congruential generator, so every run uses the same texels.
    uint32_t state = 12345;
    for (float& t : texels)
    {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits of the state, scaled into [0, 1).
        t = float(state >> 8) / float(1u << 24);
    }
    Target source, destination;
    MakeTarget(&source, w, h, gpu::Format::R32G32B32A32_FLOAT, texels.data(), 2);
    MakeTarget(&destination, w, h);
    // Reads a texel with coordinates clamped to the edge, matching the pass's border rule.
    const auto at = [&](int x, int y, int c) {
        x = std::clamp(x, 0, int(w) - 1);
        y = std::clamp(y, 0, int(h) - 1);
        return texels[(size_t(y) * w + x) * 4 + c];
    };
    // Includes 65, one past the widest box the pass takes.
    for (int taps : {1, 2, 3, 4, 7, 8, 33, 64, 65})
        for (bool alongX : {true, false})
        {
            SCOPED_TRACE(testing::Message() << taps << (alongX ? " along x" : " along y"));
            PostProcess::SetInt(m_post->m_blurSamples, taps);
            PostProcess::Set(m_post->m_blurDimension, alongX ? 1.0f : 0.0f, alongX ? 0.0f : 1.0f, 0);
            m_post->Run(PostProcessTechnique::BoxBlurArray, w, h, destination.rtv, source.srv, false);
            const std::vector<float> got = ReadFloats(destination.texture);
            ASSERT_EQ(got.size(), texels.size());
            // The pass clamps its box to 64 taps, so 65 is expected to behave like 64.
            const int box = std::min(taps, 64);
            // For box 4, reach is 2: taps at -2..2 weigh 0.5, 1, 1, 1, 0.5, which sums to 4. For
            // box 7, reach is 3 and the seven taps weigh 1 each.
            const int reach = box / 2;
            size_t wrong = 0;
            float worst = 0;
            for (int y = 0; y < int(h); ++y)
                for (int x = 0; x < int(w); ++x)
                    for (int c = 0; c < 4; ++c)
                    {
                        double sum = 0;
                        for (int k = -reach; k <= reach; ++k)
                        {
                            const double weight = box % 2 == 0 && std::abs(k) == reach ? 0.5 : 1.0;
                            sum += weight * (alongX ? at(x + k, y, c) : at(x, y + k, c));
                        }
                        // The weights always sum to box, so dividing by box gives the mean.
                        const float error = std::fabs(got[(size_t(y) * w + x) * 4 + c] - float(sum / box));
                        worst = std::max(worst, error);
                        wrong += error > 2e-3f;
                    }
            EXPECT_EQ(wrong, 0u) << "worst error " << worst;
        }
}

TEST_F(PostProcessTest, SlidingBoxBlurTakesTheSameBoxesAsTheTwoArrayPasses)
{
    // Sizes that are no multiple of the runs and pairs a pixel slides (45), a multiple of both
    // (32) and one texel; boxes odd and even, of one texel, the fixed box along y and along
    // both, wider than the texture and past the widest. Slice 0 is blurred, slice 1 is the
    // two-pass blur's scratch, as in a shadow map.
    for (const int size : {45, 32, 1})
    {
        SCOPED_TRACE(testing::Message() << "size " << size);
        const size_t texels = size_t(size) * size;
        // Two channels per texel, sized for two slices.
        std::vector<float> input(texels * 2 * 2);
        uint32_t state = 777;
        for (float& t : input)
        {
            state = state * 1664525u + 1013904223u;
            t = float(state >> 8) / float(1u << 24);
        }
        // Create returns null on failure and explains why in the log.
        std::unique_ptr<SlidingBoxBlur> sliding(SlidingBoxBlur::Create(Device(), m_post.get(), size));
        ASSERT_NE(sliding, nullptr) << m_log;
        // The exact 2-D box mean in double, with half-weight ends for even boxes and edge
        // clamping.
        const auto exact = [&](int x, int y, int c, int boxX, int boxY) {
            const auto weight = [](int box, int k) {
                return box % 2 == 0 && std::abs(k) == box / 2 ? 0.5 : 1.0;
            };
            double sum = 0;
            for (int j = -(boxY / 2); j <= boxY / 2; ++j)
                for (int i = -(boxX / 2); i <= boxX / 2; ++i)
                {
                    const int u = std::clamp(x + i, 0, size - 1), v = std::clamp(y + j, 0, size - 1);
                    sum += weight(boxX, i) * weight(boxY, j) * input[(size_t(v) * size + u) * 2 + c];
                }
            // The weights along each axis sum to that box size, so the product normalises the sum.
            return sum / (double(boxX) * boxY);
        };
        // The sliding passes' own arithmetic in float, in their order: per run of eight outputs a
        // starting sum, then one box step per output. The passes must give exactly this.
        const auto slide = [&](const std::vector<float>& from, bool columns, int box) {
            std::vector<float> to(from.size());
            // Box 80 becomes 64 taps; a box of 1 gives reach 0.
            const int taps = std::clamp(box, 1, 64), reach = taps / 2;
            // Even boxes weigh their two end taps by half.
            const float ends = (taps % 2 == 1 || reach == 0) ? 1.0f : 0.5f;
            for (int line = 0; line < size; ++line)
                for (int c = 0; c < 2; ++c)
                {
                    const auto at = [&](int along) -> size_t {
                        along = std::clamp(along, 0, size - 1);
                        return (columns ? size_t(along) * size + line : size_t(line) * size + along) * 2 + c;
                    };
                    for (int first = 0; first < size; first += SlidingBoxBlur::Run)
                    {
                        // With reach 0 both end taps are the texel at first, so the sum is twice
                        // its value; the halving below brings it back to one texel.
                        float sum = ends * (from[at(first - reach)] + from[at(first + reach)]);
                        for (int k = 1 - reach; k < reach; ++k)
                            sum += from[at(first + k)];
                        if (reach == 0)
                            sum *= 0.5f;
                        for (int j = 0; j < SlidingBoxBlur::Run && first + j < size; ++j)
                        {
                            // Output j steps from the window at first + j - 1 to the next one.
                            if (j > 0)
                            {
                                const int x = first + j - 1;
                                // Adds the new far end and drops the old near end. For taps 4 at x
                                // the window is 0.5f[x-2]+f[x-1]+f[x]+f[x+1]+0.5f[x+2], so the
                                // step adds 0.5(f[x+3]-f[x-2]).
                                sum += ends * (from[at(x + reach + 1)] - from[at(x - reach)]);
                                // An even box also shifts its half weights: f[x+2] goes from 0.5
                                // to 1 and f[x-1] from 1 to 0.5, which this line adds.
                                if (ends < 1.0f)
                                    sum += 0.5f * (from[at(x + reach)] - from[at(x - reach + 1)]);
                            }
                            // Divided by taps to make the sum a mean.
                            to[at(first + j)] = sum / float(taps);
                        }
                    }
                }
            return to;
        };
        const struct
        {
            int x, y;
        } boxes[] = {{1, 1}, {2, 5}, {5, 5}, {7, 8}, {33, 64}, {64, 10}, {80, 3}};
        for (const auto& box : boxes)
        {
            SCOPED_TRACE(testing::Message() << "boxes " << box.x << " x " << box.y);
            std::vector<float> results[2];
            // Path 0 runs the sliding blur in place on slice 0; path 1 runs two BoxBlurArray
            // passes that ping-pong through slice 1.
            for (int path = 0; path < 2; ++path)
            {
                gpu::Texture2D* texture = nullptr;
                gpu::Texture2DDesc desc;
                desc.width = desc.height = size;
                desc.arraySize = 2;
                desc.format = gpu::Format::R32G32_FLOAT;
                desc.bindFlags = gpu::Bind::RenderTarget | gpu::Bind::ShaderResource;
                // Both slices are filled from the start of input, with a row pitch of size * 8
                // bytes: two 4-byte floats per texel.
                const gpu::SubresourceData data[2] = {{input.data(), size * 8u, 0}, {input.data(), size * 8u, 0}};
                ASSERT_EQ(Device()->CreateTexture2D(desc, data, &texture), gpu::kOk);
                // One view pair per slice, each a one-slice array view, so a pass reads and writes
                // whole slices.
                TextureViewPair slices[2];
                for (uint32_t i = 0; i < 2; ++i)
                {
                    gpu::RenderTargetViewDesc target;
                    target.format = desc.format;
                    target.viewDimension = gpu::RtvDimension::Texture2DArray;
                    target.firstArraySlice = i;
                    target.arraySize = 1;
                    gpu::ShaderResourceViewDesc view;
                    view.format = desc.format;
                    view.viewDimension = gpu::SrvDimension::Texture2DArray;
                    view.mipLevels = 1;
                    view.firstArraySlice = i;
                    view.arraySize = 1;
                    ASSERT_EQ(Device()->CreateRenderTargetView(texture, &target, &slices[i].m_renderTargetView),
                              gpu::kOk);
                    ASSERT_EQ(Device()->CreateShaderResourceView(texture, &view, &slices[i].m_shaderResourceView),
                              gpu::kOk);
                }
                if (path == 0)
                    sliding->Blur(&slices[0], &slices[0], box.x, box.y);
                else
                {
                    const gpu::Rect all{0, 0, size, size};
                    // Without an alternate, the first pass reads slice 0 and writes slice 1, and
                    // the second pass reads slice 1 and writes back to slice 0.
                    m_post->Begin(size, size, &slices[1], &slices[0], nullptr, false);
                    // The vertical pass runs first, with box.y samples.
                    PostProcess::Set(m_post->m_blurDimension, 0.0f, 1.0f, 0.0f);
                    PostProcess::SetInt(m_post->m_blurSamples, box.y);
                    m_post->Apply(PostProcessTechnique::BoxBlurArray, &all);
                    // Then the horizontal pass, with box.x samples.
                    PostProcess::Set(m_post->m_blurDimension, 1.0f, 0.0f, 0.0f);
                    PostProcess::SetInt(m_post->m_blurSamples, box.x);
                    m_post->Apply(PostProcessTechnique::BoxBlurArray, &all);
                    m_post->End();
                }
                // Reads the whole texture; slice 0 comes first, as the size checks below require.
                results[path] = ReadFloats(texture);
                for (TextureViewPair& pair : slices)
                {
                    // These views and the texture were created in this loop, so they are released
                    // here.
                    gpu::SafeRelease(pair.m_renderTargetView);
                    gpu::SafeRelease(pair.m_shaderResourceView);
                }
                gpu::SafeRelease(texture);
            }
            ASSERT_GE(results[0].size(), texels * 2);
            ASSERT_GE(results[1].size(), texels * 2);
            // The data slice 0 started from.
            const std::vector<float> slice0(input.begin(), input.begin() + std::ptrdiff_t(texels * 2));
            // Rows first, with box.x, then columns, with box.y, in float, as the sliding passes
            // run.
            const std::vector<float> slid = slide(slide(slice0, false, box.x), true, box.y);
            float worstExact = 0, worstPaths = 0, worstSlid = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    for (int c = 0; c < 2; ++c)
                    {
                        const size_t i = (size_t(y) * size + x) * 2 + c;
                        // Boxes are clamped to 64 as the passes do.
                        const double want = exact(x, y, c, std::min(box.x, 64), std::min(box.y, 64));
                        worstExact = std::max(worstExact, float(std::fabs(results[0][i] - want)));
                        worstPaths = std::max(worstPaths, std::fabs(results[0][i] - results[1][i]));
                        worstSlid = std::max(worstSlid, std::fabs(results[0][i] - slid[i]));
                    }
            // Both blurs are separable box means, so the sliding result must be close to exact and
            // close to the two-pass result.
            EXPECT_LT(worstExact, 1e-5f);
            EXPECT_LT(worstPaths, 1.0f / 255.0f);
            // The sliding passes must match the float emulation bit for bit.
            EXPECT_EQ(worstSlid, 0.0f);
        }
    }
}

// The overlay pass blends its source onto what the destination already holds, weighted by the
// blend factor.
TEST_F(PostProcessTest, OverlaysBlendByTheirFactor)
{
    const float image[4] = {1, 0, 0, 1};
    const float under[4] = {0, 0, 1, 1};
    Target overlay, frame;
    MakeTarget(&overlay, 1, 1, gpu::Format::R32G32B32A32_FLOAT, image);
    MakeTarget(&frame, 1, 1, gpu::Format::R32G32B32A32_FLOAT, under);
    // With factor 0.25, red 1 over blue 1 gives 0.25 red and 0.75 blue.
    PostProcess::Set(m_post->m_blendFactor, 0.25f);
    // The frame is the destination and the overlay is the source.
    m_post->Run(PostProcessTechnique::BlendTextureTechnique, 1, 1, frame.rtv, overlay.srv, false);
    const std::vector<float> texel = ReadFloats(frame.texture);
    EXPECT_FLOAT_EQ(texel[0], 0.25f);
    EXPECT_FLOAT_EQ(texel[2], 0.75f);
}

TEST_F(PostProcessTest, AMissingEffectFailsTheConstructor)
{
    // Drops the fixture's instance so its effect hold does not count in the registry check below.
    m_post.reset();
    // The fixture's folder has no PostProcess.fx at first, so construction has to throw.
    Effect::ShaderFolder = s_folder.string() + "/";
    EXPECT_THROW(PostProcess{Core::Instance}, CoreDirectXExc);
    // The effect compiles but has only the Const technique; the prefix supplies FullScreenVertex
    // and VSFull.
    WriteShader("PostProcess.fx", std::string(kFullScreenHlsl) +
                                      "float4 PS(FullScreenVertex i) : SV_Target { return 1; }\n"
                                      "technique10 Const { pass P0 { SetVertexShader(CompileShader(vs_4_0, VSFull())); "
                                      "SetPixelShader(CompileShader(ps_4_0, PS())); } }\n");
    // An effect that lacks the other techniques also fails construction.
    EXPECT_THROW(PostProcess{Core::Instance}, CoreDirectXExc);
    EXPECT_TRUE(Effect::Registry.empty()) << "a constructor that fails gives its hold back";
    // Removed so the file does not stay in the fixture's folder after this test.
    std::filesystem::remove(s_folder / "PostProcess.fx");
}
} // namespace
