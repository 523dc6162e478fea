// The two views of one render texture: how a full-screen pass reads it and how it writes it.
// Either may be null when the pair is only written or only read. The pair owns nothing: an
// OwnedViewPair holds the views of one and releases them.
#pragma once

#include "platform/gpu/Views.h"

struct TextureViewPair
{
    gpu::ShaderResourceView* m_shaderResourceView = nullptr;
    gpu::RenderTargetView* m_renderTargetView = nullptr;
};
