// The two views of one render texture, owned, with the TextureViewPair over them that the
// full-screen passes take: the HDR targets, the shadow map's slices and the like.
//
// Rules of its use:
// - It takes over one reference to each view it is given (either may be null) and releases
//   them when destroyed or assigned over: the render-target view first, then the
//   shader-resource view. It owns no texture: the views hold their resource, and an owner that
//   keeps the texture as well declares it before the pair, so the views go first.
// - The pair always reads the views held: both are set together, here, and cannot be changed
//   apart. Take a new owner to hold other views.
// - Pair() is the address of the pair inside this owner and stays good as long as the owner
//   stays where it is: hand it out from owners that do not move (a deque as it grows, a vector
//   that is no longer filled).
// - Moves only: moving hands both references and the pair on and leaves the source empty
//   (both views null); a copy would be a second owner of the same views.
#pragma once

#include "fullscreen/TextureViewPair.h"
#include "platform/gpu/Ref.h"

#include <utility>

class OwnedViewPair
{
public:
    OwnedViewPair() = default;
    OwnedViewPair(gpu::Ref<gpu::ShaderResourceView> shaderResourceView,
                  gpu::Ref<gpu::RenderTargetView> renderTargetView)
        : m_shaderResourceView(std::move(shaderResourceView)),
          m_renderTargetView(std::move(renderTargetView)),
          m_pair{m_shaderResourceView, m_renderTargetView}
    {
    }
    OwnedViewPair(OwnedViewPair&& other) noexcept
        : m_shaderResourceView(std::move(other.m_shaderResourceView)),
          m_renderTargetView(std::move(other.m_renderTargetView)),
          m_pair(std::exchange(other.m_pair, TextureViewPair{}))
    {
    }
    // The views held before are released when the moved-from temporary goes, after the swap.
    OwnedViewPair& operator=(OwnedViewPair&& other) noexcept
    {
        OwnedViewPair taken(std::move(other));
        std::swap(m_shaderResourceView, taken.m_shaderResourceView);
        std::swap(m_renderTargetView, taken.m_renderTargetView);
        std::swap(m_pair, taken.m_pair);
        return *this;
    }
    OwnedViewPair(const OwnedViewPair&) = delete;
    OwnedViewPair& operator=(const OwnedViewPair&) = delete;

    TextureViewPair* Pair() { return &m_pair; }
    const TextureViewPair* Pair() const { return &m_pair; }

private:
    // Released in the opposite order: the render-target view first.
    gpu::Ref<gpu::ShaderResourceView> m_shaderResourceView;
    gpu::Ref<gpu::RenderTargetView> m_renderTargetView;
    TextureViewPair m_pair;
};
