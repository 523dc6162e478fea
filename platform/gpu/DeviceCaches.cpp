// GPU device, draw-time application: the framebuffer cache per render-target set, the vertex-
// array cache per input layout, the state cache that skips GL calls whose value is current,
// and the draws that bring them up to date.
#include "platform/gpu/DeviceGl.h"

#include "platform/gpu/FormatInfo.h"

#include <cstring>

namespace gpu
{
using namespace detail;

// ---------------------------------------------------------------------------------------------
// Draw-time application

uint32_t Device::FramebufferFor(RenderTargetView* const* views, uint32_t count, DepthStencilView* depthStencil)
{
    // The key has one id per color slot and the depth-stencil id in the last entry. A null view
    // and a slot at or past count both give 0. count must not exceed kMaxRenderTargets, because
    // the key and drawBuffers are sized to it.
    std::array<uint64_t, kMaxRenderTargets + 1> key{};
    bool any = depthStencil != nullptr;
    for (uint32_t i = 0; i < count; ++i)
    {
        key[i] = views[i] ? views[i]->Id() : 0;
        any = any || views[i];
    }
    key[kMaxRenderTargets] = depthStencil ? depthStencil->Id() : 0;
    // With no color target and no depth-stencil, the shared empty framebuffer is returned and
    // nothing is added to the cache.
    if (!any)
        return m_gl->emptyFramebuffer;
    // A cache hit returns the framebuffer built earlier for the same ids. Completeness is only
    // checked when it is created, so a hit skips that check.
    auto it = m_gl->framebuffers.find(key);
    if (it != m_gl->framebuffers.end())
        return it->second;

    GLuint fbo = 0;
    glCreateFramebuffers(1, &fbo);
    // A layered view, or any view of a non-layered texture, attaches the whole mip level. A
    // single-slice view of an array, 3D or cube texture attaches only its first slice; for
    // example, slice 4 of a 2D array goes through glNamedFramebufferTextureLayer with layer 4.
    auto attach = [fbo](GLenum attachment, const View* v) {
        if (v->Layered() || !IsLayeredTarget(v->GlTarget()))
            glNamedFramebufferTexture(fbo, attachment, v->GlTexture(), v->FirstMip());
        else
            glNamedFramebufferTextureLayer(fbo, attachment, v->GlTexture(), v->FirstMip(), v->FirstSlice());
    };
    // Only the first count entries are filled and passed. A null slot maps to GL_NONE so shader
    // output i still pairs with attachment i: views {A, null, C} give {ATT0, NONE, ATT2}.
    GLenum drawBuffers[kMaxRenderTargets];
    for (uint32_t i = 0; i < count; ++i)
    {
        drawBuffers[i] = views[i] ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
        if (views[i])
            attach(GL_COLOR_ATTACHMENT0 + i, views[i]);
    }
    // A depth-only set (count 0) selects no draw buffer at all.
    if (count)
        glNamedFramebufferDrawBuffers(fbo, count, drawBuffers);
    else
        glNamedFramebufferDrawBuffer(fbo, GL_NONE);
    glNamedFramebufferReadBuffer(fbo, GL_NONE);
    if (depthStencil)
    {
        // The storage format, not the view, decides the attachment point: a format with stencil
        // bits binds both depth and stencil, otherwise only depth.
        const FormatInfo* info = GetFormatInfo(depthStencil->GetResource()->StorageFormat());
        attach(info->stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, depthStencil);
    }
    // An incomplete framebuffer only records m_lastReason; it is still cached and returned, and
    // the draw goes ahead with it.
    const GLenum status = glCheckNamedFramebufferStatus(fbo, GL_DRAW_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        m_lastReason = "render targets do not form a complete framebuffer (status " + std::to_string(status) + ")";
    m_gl->framebuffers.emplace(key, fbo);
    return fbo;
}

// The result is None when the view's resource is not bound for output. It is OtherSubresources
// when a bound target shares the resource without overlapping, and SameSubresources when one
// overlaps. Scanning stops at SameSubresources, the strongest answer.
Device::TargetUse Device::TargetUseOf(const View& view) const
{
    TargetUse use = TargetUse::None;
    auto check = [&](const View* target) {
        if (!target || target->GetResource() != view.GetResource())
            return;
        // Because the loop stops on SameSubresources, use is None or OtherSubresources here, and
        // std::max relies on None ordering below OtherSubresources so a later miss never
        // downgrades it.
        use = target->Overlaps(view) ? TargetUse::SameSubresources : std::max(use, TargetUse::OtherSubresources);
    };
    for (uint32_t i = 0; i < m_renderTargetCount && use != TargetUse::SameSubresources; ++i)
        check(m_renderTargets[i]);
    if (use != TargetUse::SameSubresources)
        check(m_depthStencil);
    return use;
}

void Device::ApplyFramebuffer()
{
    // drawFramebuffer set to kUnknownName forces a lookup and rebind even when the targets did not
    // change, as FinishDraw arranges after an atlas draw.
    if (!m_framebufferDirty && m_gl->drawFramebuffer != kUnknownName)
        return;
    const GLuint fbo = FramebufferFor(m_renderTargets, m_renderTargetCount, m_depthStencil);
    if (m_gl->drawFramebuffer != fbo)
    {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        m_gl->drawFramebuffer = fbo;
    }
    // The flag clears even when the framebuffer was incomplete, so a retry happens only after the
    // targets change.
    m_framebufferDirty = false;
}

void Device::ApplyStates()
{
    // Each state group is compared by object id against the last applied id. A null object has id
    // 0 and applies its default-constructed desc, and any change reissues the whole group.
    Impl& gl = *m_gl;
    const uint64_t blendId = m_blendState ? m_blendState->Id() : 0;
    if (gl.blendState != blendId)
    {
        static const BlendDesc kDefault;
        const BlendDesc& d = m_blendState ? m_blendState->m_desc : kDefault;
        // Enable and write mask are set per draw buffer for all kMaxRenderTargets slots. The blend
        // factors and equations that follow are single values shared by every buffer.
        for (GLuint i = 0; i < kMaxRenderTargets; ++i)
        {
            if (d.blendEnable[i])
                glEnablei(GL_BLEND, i);
            else
                glDisablei(GL_BLEND, i);
            const uint8_t m = d.renderTargetWriteMask[i];
            glColorMaski(i, (m & ColorWrite::Red) != 0, (m & ColorWrite::Green) != 0, (m & ColorWrite::Blue) != 0,
                         (m & ColorWrite::Alpha) != 0);
        }
        glBlendFuncSeparate(ToGl(d.srcBlend), ToGl(d.destBlend), ToGl(d.srcBlendAlpha), ToGl(d.destBlendAlpha));
        glBlendEquationSeparate(ToGl(d.blendOp), ToGl(d.blendOpAlpha));
        if (d.alphaToCoverageEnable)
            glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        else
            glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        gl.blendState = blendId;
    }
    // The blend factor is compared bytewise, separately from the blend state, because it is set on
    // its own and not through the state object.
    if (std::memcmp(gl.blendFactor, m_blendFactor, sizeof m_blendFactor) != 0)
    {
        glBlendColor(m_blendFactor[0], m_blendFactor[1], m_blendFactor[2], m_blendFactor[3]);
        std::memcpy(gl.blendFactor, m_blendFactor, sizeof m_blendFactor);
    }

    const uint64_t depthId = m_depthStencilState ? m_depthStencilState->Id() : 0;
    // The stencil reference is an argument of glStencilFuncSeparate, so a reference change alone
    // reissues the whole depth-stencil group.
    if (gl.depthStencilState != depthId || gl.stencilRef != m_stencilRef)
    {
        static const DepthStencilDesc kDefault;
        const DepthStencilDesc& d = m_depthStencilState ? m_depthStencilState->m_desc : kDefault;
        if (d.depthEnable)
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
        glDepthMask(d.depthWriteMask == DepthWriteMask::All ? GL_TRUE : GL_FALSE);
        glDepthFunc(ToGl(d.depthFunc));
        if (d.stencilEnable)
            glEnable(GL_STENCIL_TEST);
        else
            glDisable(GL_STENCIL_TEST);
        const DepthStencilOpDesc* faces[2] = {&d.frontFace, &d.backFace};
        const GLenum glFaces[2] = {GL_FRONT, GL_BACK};
        for (int f = 0; f < 2; ++f)
        {
            // Comparison and operations differ per face, while the reference and read mask are the
            // same for both faces.
            glStencilFuncSeparate(glFaces[f], ToGl(faces[f]->stencilFunc), static_cast<GLint>(m_stencilRef),
                                  d.stencilReadMask);
            glStencilOpSeparate(glFaces[f], ToGl(faces[f]->stencilFailOp), ToGl(faces[f]->stencilDepthFailOp),
                                ToGl(faces[f]->stencilPassOp));
        }
        // One write mask covers both faces.
        glStencilMask(d.stencilWriteMask);
        gl.depthStencilState = depthId;
        gl.stencilRef = m_stencilRef;
    }

    const uint64_t rasterId = m_rasterizerState ? m_rasterizerState->Id() : 0;
    if (gl.rasterizerState != rasterId)
    {
        static const RasterizerDesc kDefault;
        const RasterizerDesc& d = m_rasterizerState ? m_rasterizerState->m_desc : kDefault;
        glPolygonMode(GL_FRONT_AND_BACK, d.fillMode == FillMode::Wireframe ? GL_LINE : GL_FILL);
        if (d.cullMode == CullMode::None)
            glDisable(GL_CULL_FACE);
        else
        {
            glEnable(GL_CULL_FACE);
            glCullFace(d.cullMode == CullMode::Front ? GL_FRONT : GL_BACK);
        }
        // Under the upper-left origin GL negates the facing sign, so Direct3D's clockwise front
        // faces are GL_CW here (measured on llvmpipe; the culling test keeps it honest).
        glFrontFace(d.frontCounterClockwise ? GL_CCW : GL_CW);
        // Either bias value enables the offset for filled and line polygons; depthBias 0 with
        // slope 1.5 gives glPolygonOffset(1.5, 0). Point offset is never enabled.
        const bool bias = d.depthBias != 0 || d.slopeScaledDepthBias != 0.0f;
        if (bias)
        {
            glEnable(GL_POLYGON_OFFSET_FILL);
            glEnable(GL_POLYGON_OFFSET_LINE);
            glPolygonOffset(d.slopeScaledDepthBias, static_cast<float>(d.depthBias));
        }
        else
        {
            glDisable(GL_POLYGON_OFFSET_FILL);
            glDisable(GL_POLYGON_OFFSET_LINE);
        }
        // Disabling depth clip is expressed as enabling depth clamp, so the two flags are inverse.
        if (d.depthClipEnable)
            glDisable(GL_DEPTH_CLAMP);
        else
            glEnable(GL_DEPTH_CLAMP);
        if (d.scissorEnable)
            glEnable(GL_SCISSOR_TEST);
        else
            glDisable(GL_SCISSOR_TEST);
        if (d.antialiasedLineEnable)
            glEnable(GL_LINE_SMOOTH);
        else
            glDisable(GL_LINE_SMOOTH);
        gl.rasterizerState = rasterId;
    }
}

void Device::ApplyInput()
{
    Impl& gl = *m_gl;
    // Each layout id gets one vertex array, created on first use; no layout uses key 0 and an
    // array with no attributes. Formats and bindings are set once at creation, and later draws
    // only update the buffer bindings.
    const uint64_t key = m_layout ? m_layout->Id() : 0;
    auto it = gl.vertexArrays.find(key);
    if (it == gl.vertexArrays.end())
    {
        Impl::VertexArray entry;
        glCreateVertexArrays(1, &entry.name);
        if (m_layout)
        {
            for (const InputLayout::Attribute& a : m_layout->Attributes())
            {
                const FormatInfo* info = GetFormatInfo(a.format);
                glEnableVertexArrayAttrib(entry.name, a.location);
                if (info->integer)
                    glVertexArrayAttribIFormat(entry.name, a.location, info->components, info->vertexType, a.offset);
                else
                    glVertexArrayAttribFormat(entry.name, a.location, info->components, info->vertexType,
                                              info->normalized, a.offset);
                // The divisor belongs to the binding slot, not the attribute, so when several
                // attributes share a slot the last one in the list decides its step. Per-vertex
                // data uses divisor 0.
                glVertexArrayAttribBinding(entry.name, a.location, a.slot);
                // A per-instance step rate of 0 repeats one element for every instance.
                glVertexArrayBindingDivisor(entry.name, a.slot,
                                            a.perInstance ? (a.stepRate ? a.stepRate : 0xFFFFFFFFu) : 0);
            }
        }
        // The entry is stored in the map and it is repointed, so vao below refers to the stored
        // copy whose records persist.
        it = gl.vertexArrays.emplace(key, entry).first;
    }
    Impl::VertexArray& vao = it->second;
    if (gl.vertexArray != vao.name)
    {
        glBindVertexArray(vao.name);
        gl.vertexArray = vao.name;
    }
    // Only slots the layout uses are bound; with slot 3 used, bit 8 of the mask is set. Other
    // slots keep whatever this vertex array held.
    const uint32_t mask = m_layout ? m_layout->SlotMask() : 0;
    for (uint32_t slot = 0; slot < kMaxVertexBuffers; ++slot)
    {
        if (!(mask & (1u << slot)))
            continue;
        Buffer* b = m_vertexBuffers[slot];
        const uint64_t id = b ? b->Id() : 0;
        // Buffer bindings are vertex-array state, so the id, stride and offset last set are kept
        // per array and compared before rebinding. A null buffer binds name 0.
        if (vao.buffers[slot] != id || vao.strides[slot] != m_strides[slot] || vao.offsets[slot] != m_offsets[slot])
        {
            glVertexArrayVertexBuffer(vao.name, slot, b ? b->GlName() : 0, m_offsets[slot], m_strides[slot]);
            vao.buffers[slot] = id;
            vao.strides[slot] = m_strides[slot];
            vao.offsets[slot] = m_offsets[slot];
        }
    }
    const uint64_t indexId = m_indexBuffer ? m_indexBuffer->Id() : 0;
    // The element buffer is also vertex-array state and is tracked per array in the same way.
    if (vao.indexBuffer != indexId)
    {
        glVertexArrayElementBuffer(vao.name, m_indexBuffer ? m_indexBuffer->GlName() : 0);
        vao.indexBuffer = indexId;
    }
}

void Device::ApplyShaderResources()
{
    if (!m_resourcesDirty)
        return;
    Impl& gl = *m_gl;
    // Units run to the larger of the two ends, so units that lost a view or sampler since the last
    // apply are still reset to 0. An end of 3 with a sampler end of 5 walks units 0 to 4.
    const uint32_t end = std::max(m_shaderResourceEnd, gl.samplerEnd);
    bool barrier = false;
    for (uint32_t unit = 0; unit < end; ++unit)
    {
        ShaderResourceView* view = m_shaderResources[unit];
        // Direct3D unbinds a shader input that sees subresources bound for output; GL would
        // sample a feedback loop instead. Other subresources of a target's texture stay bound,
        // behind a barrier that makes earlier draws into them visible.
        const TargetUse use = view ? TargetUseOf(*view) : TargetUse::None;
        if (use == TargetUse::SameSubresources)
        {
            // The overlapping view is cleared from the device's own binding table, not only for
            // this draw, so it stays unbound until set again.
            m_shaderResources[unit] = nullptr;
            view = nullptr;
        }
        barrier = barrier || use == TargetUse::OtherSubresources;
        const GLuint texture = view ? view->GlTexture() : 0;
        if (gl.textures[unit] != texture)
        {
            glBindTextureUnit(unit, texture);
            gl.textures[unit] = texture;
        }
        SamplerState* sampler = m_samplers[unit];
        GLuint samplerName = sampler ? sampler->GlName() : 0;
        // Integer and stencil textures are incomplete under linear filtering; their own point
        // sampling applies instead.
        if (view && sampler && FiltersLinearly(sampler->m_desc))
        {
            const FormatInfo* info = GetFormatInfo(view->ViewFormat());
            if (info && (info->integer || info->stencilView))
                samplerName = 0;
        }
        if (gl.samplers[unit] != samplerName)
        {
            glBindSampler(unit, samplerName);
            gl.samplers[unit] = samplerName;
        }
    }
    // The barrier is issued once, after every unit is bound, however many units sample a target's
    // texture.
    if (barrier)
        glTextureBarrier();
    // A barrier is needed before every draw while a target's texture is sampled.
    m_resourcesDirty = barrier;
}

// The order is: make the context current, bind the program, then the atlas or the framebuffer,
// then states, input and shader resources. With no program it returns false before any state is
// applied, and the calling draw does nothing.
bool Device::PrepareDraw()
{
    MakeCurrent();
    if (m_program == 0)
        return false;
    if (m_gl->program != m_program)
    {
        glUseProgram(m_program);
        m_gl->program = m_program;
    }
    const bool hooked = m_gl->atlas.IsHooked(m_program);
    const bool scissor = m_rasterizerState && m_rasterizerState->m_desc.scissorEnable;
    // The atlas path needs a program the atlas hooks, at least one viewport, and the atlas
    // agreeing to serve these targets, the depth-stencil presence, scissor and the first viewport.
    m_atlasDraw = hooked && m_viewportCount > 0 &&
                  m_gl->atlas.Serves(m_renderTargets, m_renderTargetCount, m_depthStencil != nullptr, scissor,
                                     m_viewportCount, m_viewports[0]);
    if (m_atlasDraw)
    {
        m_gl->atlas.Begin(m_program, m_renderTargets, m_renderTargetCount, m_viewports[0]);
        ++m_layerAtlasDraws;
    }
    else
    {
        // A hooked program that is not served this time is turned off before the ordinary
        // framebuffer is bound.
        if (hooked)
            m_gl->atlas.TurnOff(m_program);
        ApplyFramebuffer();
    }
    ApplyStates();
    ApplyInput();
    ApplyShaderResources();
    return true;
}

void Device::FinishDraw()
{
    // An atlas draw ends the atlas, resets viewport 0 to the device's first viewport and returns
    // without marking any resource as written.
    if (m_atlasDraw)
    {
        m_gl->atlas.End(m_renderTargets, m_renderTargetCount);
        const Viewport& v = m_viewports[0];
        glViewportIndexedf(0, v.topLeftX, v.topLeftY, v.width, v.height);
        // The atlas framebuffer may die with its view while the cache would still take it for
        // bound; the next draw binds its own.
        m_gl->drawFramebuffer = kUnknownName;
        m_atlasDraw = false;
        return;
    }
    // After an ordinary draw, every bound color target and the depth-stencil resource are marked
    // as written.
    for (uint32_t i = 0; i < m_renderTargetCount; ++i)
        if (m_renderTargets[i])
            m_renderTargets[i]->GetResource()->MarkWritten();
    if (m_depthStencil)
        m_depthStencil->GetResource()->MarkWritten();
}

void Device::Draw(uint32_t vertexCount, uint32_t startVertex)
{
    if (!PrepareDraw())
        return;
    // glDrawArrays takes the first vertex before the count, the reverse of this method's
    // parameters.
    glDrawArrays(ToGl(m_topology), startVertex, vertexCount);
    FinishDraw();
}

void Device::DrawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertex,
                           uint32_t startInstance)
{
    if (!PrepareDraw())
        return;
    glDrawArraysInstancedBaseInstance(ToGl(m_topology), startVertex, vertexCountPerInstance, instanceCount,
                                      startInstance);
    FinishDraw();
}

void Device::DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex)
{
    // Draws a single instance starting at instance 0.
    DrawIndexedInstanced(indexCount, 1, startIndex, baseVertex, 0);
}

void Device::DrawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndex,
                                  int32_t baseVertex, uint32_t startInstance)
{
    // Without an index buffer nothing is drawn, and the check comes before PrepareDraw so no state
    // is applied either.
    if (!m_indexBuffer || !PrepareDraw())
        return;
    const bool shortIndices = m_indexFormat == Format::R16_UINT;
    // The byte offset is 2 bytes per index for R16_UINT and 4 for any other format. An index
    // offset of 64 with start index 10 and 16-bit indices gives 84.
    const uintptr_t offset = m_indexOffset + static_cast<uintptr_t>(startIndex) * (shortIndices ? 2 : 4);
    // The byte offset is passed as a pointer, which GL reads as an offset into the element buffer
    // bound in the vertex array.
    glDrawElementsInstancedBaseVertexBaseInstance(
        ToGl(m_topology), indexCountPerInstance, shortIndices ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
        reinterpret_cast<const void*>(offset), instanceCount, baseVertex, startInstance);
    FinishDraw();
}
} // namespace gpu
