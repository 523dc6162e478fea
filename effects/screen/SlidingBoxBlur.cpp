#include "effects/screen/SlidingBoxBlur.h"

#include "core/CoreLog.h"
#include "core/effect/CoreEffect.h"
#include "core/effect/Effect.h"
#include "effects/screen/PostProcess.h"
#include "platform/gpu/Device.h"

SlidingBoxBlur::SlidingBoxBlur(gpu::Device* device, PostProcess* post, int size)
    : m_device(device),
      m_post(post),
      m_size(static_cast<uint32_t>(size)),
      m_rowBlocks((static_cast<uint32_t>(size) + 2 * Run - 1) / (2 * Run)),
      m_blocks((static_cast<uint32_t>(size) + Run - 1) / Run),
      m_pairs((static_cast<uint32_t>(size) + 1) / 2)
{
}

SlidingBoxBlur* SlidingBoxBlur::Create(gpu::Device* device, PostProcess* post, int size)
{
    if (!device || !post || !post->m_effect || size < 1)
        return nullptr;
    SlidingBoxBlur* blur = new SlidingBoxBlur(device, post, size);
    if (blur->Init())
        return blur;
    delete blur;
    return nullptr;
}

SlidingBoxBlur::~SlidingBoxBlur()
{
    for (auto& targets : m_targets)
        for (gpu::RenderTargetView*& target : targets)
            gpu::SafeRelease(target);
}

bool SlidingBoxBlur::Init()
{
    CoreEffect& effect = *m_post->m_effect->m_effect;
    const char* const names[5] = {"BoxSlideRows", "BoxSlideColumns", "BoxSlideGather", "BoxSlideRows5",
                                  "BoxSlideColumns5"};
    for (int i = 0; i < 5; ++i)
    {
        m_techniques[i] = effect.GetTechniqueByName(names[i]);
        if (!m_techniques[i] || m_techniques[i]->m_passCount == 0)
        {
            CoreLog::Info("The sliding box blur lacks the technique %s", names[i]);
            return false;
        }
    }
    const uint32_t widths[2] = {m_rowBlocks, m_pairs}, heights[2] = {m_size, m_blocks};
    for (int i = 0; i < 2; ++i)
    {
        gpu::Texture2DDesc desc;
        desc.width = widths[i];
        desc.height = heights[i];
        desc.arraySize = Targets;
        desc.format = gpu::Format::R32G32B32A32_FLOAT;
        desc.bindFlags = gpu::Bind::ShaderResource | gpu::Bind::RenderTarget;
        bool made = !gpu::Failed(m_device->CreateTexture2D(desc, nullptr, m_textures[i].Put())) &&
                    !gpu::Failed(m_device->CreateShaderResourceView(m_textures[i], nullptr, m_views[i].Put()));
        for (int k = 0; k < Targets && made; ++k)
        {
            gpu::RenderTargetViewDesc target;
            target.format = desc.format;
            target.viewDimension = gpu::RtvDimension::Texture2DArray;
            target.firstArraySlice = static_cast<uint32_t>(k);
            target.arraySize = 1;
            made = !gpu::Failed(m_device->CreateRenderTargetView(m_textures[i], &target, &m_targets[i][k]));
        }
        if (!made)
        {
            CoreLog::Info("The sliding box blur's scratch could not be made: %s", m_device->LastReason().c_str());
            return false;
        }
    }
    return true;
}

void SlidingBoxBlur::Blur(TextureViewPair* texture, int boxX, int boxY)
{
    PostProcess& post = *m_post;
    PostProcess::Set(post.m_sourceSize, static_cast<float>(m_size), static_cast<float>(m_size), 0.0f);
    PostProcess::SetInt(post.m_blurSamples, boxX);
    post.DrawInto(m_techniques[boxX == FixedBox ? 3 : 0], m_targets[0], Targets, m_rowBlocks, m_size,
                  texture->m_shaderResourceView);
    PostProcess::SetInt(post.m_blurSamples, boxY);
    post.DrawInto(m_techniques[boxY == FixedBox ? 4 : 1], m_targets[1], Targets, m_pairs, m_blocks, m_views[0]);
    post.DrawInto(m_techniques[2], &texture->m_renderTargetView, 1, m_size, m_size, m_views[1]);
}
