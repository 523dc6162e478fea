// The GPU device: Direct3D 10 semantics on OpenGL 4.5 core. It owns the GL context made on the
// window, creates resources, views and state objects, and runs the pipeline calls (input
// assembler, programs and their inputs, rasterizer, output merger, draws, clears, copies).
//
// Conventions fixed here for everything above: clip control is upper-left with depth 0..1, so
// row 0 of every render target and texture is the top, viewports and scissors take Direct3D's
// top-left rectangles unchanged and clockwise triangles are front faces unless a rasterizer
// state says otherwise. All rendering goes into framebuffer objects; the swap chain's back
// buffer is a texture that Present blits, flipped, to the window.
//
// Direct3D behaviour emulated: clears ignore scissor and write masks; a shader input that sees
// a mip level and slice bound as a render or depth target is unbound at draw time (other
// slices or levels of that texture stay readable); sRGB targets convert on write; a stencil view
// (X24_TYPELESS_G8_UINT) reads the stencil in green, as Direct3D does, and also in red; state
// objects left null mean their descriptors' defaults.
//
// Bindings are weak: an object destroyed while bound is unbound and evicted from every cache
// (framebuffers per render-target set, vertex arrays per input layout), keyed by object ids.
// A state cache skips GL calls whose value is already current. Not offered: multisampling,
// stream output, staging resources and Map/Unmap.
#pragma once

#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/Object.h"
#include "platform/gpu/Resources.h"
#include "platform/gpu/States.h"
#include "platform/gpu/Views.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct SDL_Window;

namespace gpu
{
class SwapChain;

class Device : public Object
{
public:
    // Makes the GL context on the window (which must have been created OpenGL-capable), the
    // device and a swap chain whose back buffer has desc's size and format. On failure both
    // outputs are null and reason (if given) says why.
    static Result CreateDeviceAndSwapChain(SDL_Window* window, const SwapChainDesc& desc, Device** device,
                                           SwapChain** swapChain, std::string* reason = nullptr);

    // --- Creation. Initial data: one entry per subresource (mip + slice × mip levels); a null
    // sysMem leaves that subresource zero-filled. Without initial data textures start zeroed.
    Result CreateBuffer(const BufferDesc& desc, const SubresourceData* initialData, Buffer** buffer);
    Result CreateTexture1D(const Texture1DDesc& desc, const SubresourceData* initialData, Texture1D** texture);
    Result CreateTexture2D(const Texture2DDesc& desc, const SubresourceData* initialData, Texture2D** texture);
    Result CreateTexture3D(const Texture3DDesc& desc, const SubresourceData* initialData, Texture3D** texture);
    // A null desc views the whole resource in its own format.
    Result CreateShaderResourceView(Resource* resource, const ShaderResourceViewDesc* desc, ShaderResourceView** view);
    Result CreateRenderTargetView(Resource* resource, const RenderTargetViewDesc* desc, RenderTargetView** view);
    Result CreateDepthStencilView(Resource* resource, const DepthStencilViewDesc* desc, DepthStencilView** view);
    Result CreateBlendState(const BlendDesc& desc, BlendState** state);
    Result CreateDepthStencilState(const DepthStencilDesc& desc, DepthStencilState** state);
    Result CreateRasterizerState(const RasterizerDesc& desc, RasterizerState** state);
    Result CreateSamplerState(const SamplerDesc& desc, SamplerState** state);
    // Matches the elements to a vertex program's signature by semantic name (case-insensitive)
    // and index. Every signature entry must be fed; elements the program does not read are
    // ignored. Fails with kInvalidArg, naming the missing input, as Direct3D does.
    Result CreateInputLayout(const InputElementDesc* elements, uint32_t elementCount, const SignatureElement* signature,
                             uint32_t signatureCount, InputLayout** layout);

    // --- Input assembler. The index-buffer offset is kept with the binding and added at draws.
    void IASetInputLayout(InputLayout* layout);
    void IASetVertexBuffers(uint32_t startSlot, uint32_t count, Buffer* const* buffers, const uint32_t* strides,
                            const uint32_t* offsets);
    void IASetIndexBuffer(Buffer* buffer, Format format, uint32_t offset);
    void IASetPrimitiveTopology(PrimitiveTopology topology);

    // --- Programs and their inputs, for the effect runtime. The program is a linked GL program
    // (0: none); its uniform blocks read the constant-buffer slots, its samplers the texture
    // units. A sampler slot left null samples with Direct3D's default sampler state.
    // clipDistances: how many clip distances (SV_ClipDistance) its last vertex stage writes;
    // Direct3D always clips by them, GL only by those enabled.
    void UseProgram(uint32_t glProgram, uint32_t clipDistances = 0);
    uint32_t CurrentProgram() const { return m_program; }
    void SetConstantBuffers(uint32_t startSlot, uint32_t count, Buffer* const* buffers);
    void SetShaderResources(uint32_t startUnit, uint32_t count, ShaderResourceView* const* views);
    void GetShaderResources(uint32_t startUnit, uint32_t count, ShaderResourceView** views) const; // no AddRef
    void SetSamplers(uint32_t startUnit, uint32_t count, SamplerState* const* samplers);

    // --- Rasterizer. The bound viewports (count included) are kept for RSGetViewports.
    void RSSetState(RasterizerState* state);
    void RSSetViewports(uint32_t count, const Viewport* viewports);
    // With viewports null, *count receives the number bound; otherwise up to *count are copied.
    void RSGetViewports(uint32_t* count, Viewport* viewports) const;
    void RSSetScissorRects(uint32_t count, const Rect* rects);
    void RSGetScissorRects(uint32_t* count, Rect* rects) const;

    // --- Output merger. 3D and array views of several slices bind layered: a geometry shader
    // picks the slice through gl_Layer. Small 3D targets may be drawn through a 2D atlas
    // instead, unseen by the caller (LayerAtlas.h).
    void OMSetRenderTargets(uint32_t count, RenderTargetView* const* views, DepthStencilView* depthStencil);
    // Adds a reference to each view returned, as Direct3D does.
    void OMGetRenderTargets(uint32_t count, RenderTargetView** views, DepthStencilView** depthStencil) const;
    void OMSetBlendState(BlendState* state, const float blendFactor[4], uint32_t sampleMask);
    void OMSetDepthStencilState(DepthStencilState* state, uint32_t stencilRef);

    // --- Draws.
    void Draw(uint32_t vertexCount, uint32_t startVertex);
    void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex);
    void DrawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertex,
                       uint32_t startInstance);
    void DrawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndex,
                              int32_t baseVertex, uint32_t startInstance);

    // --- Clears (every slice of a layered view; scissor and write masks do not apply).
    void ClearRenderTargetView(RenderTargetView* view, const float color[4]);
    void ClearDepthStencilView(DepthStencilView* view, uint32_t clearFlags, float depth, uint8_t stencil);

    // --- Copies, uploads, mips.
    void UpdateSubresource(Resource* resource, uint32_t subresource, const Box* box, const void* data,
                           uint32_t rowPitch, uint32_t depthPitch);
    void CopyResource(Resource* destination, Resource* source);
    void CopySubresourceRegion(Resource* destination, uint32_t destinationSubresource, uint32_t x, uint32_t y,
                               uint32_t z, Resource* source, uint32_t sourceSubresource, const Box* sourceBox);
    // Fills the mips below the view's most detailed one, for the view's slices.
    void GenerateMips(ShaderResourceView* view);
    // The same where only the texels of region (in the most detailed level) changed: the texels
    // of the levels below that depend on it are made again, the others kept.
    void GenerateMips(ShaderResourceView* view, const Rect& region);
    // Compares two single-slice views of the same size and format bit for bit in their most
    // detailed level: *differing becomes a rectangle (whole 4x4 blocks, cut at the edges) holding
    // every texel that differs, empty where none does. False (nothing compared) for views that
    // cannot be. Waits for the draws before it that write either texture.
    bool CompareTexels(ShaderResourceView* a, ShaderResourceView* b, Rect* differing);

    // Unbinds everything and returns every state to its default.
    void ClearState();
    void Flush();

    // Reads one subresource back in its transfer form (depth as 32-bit floats, depth-stencil as
    // packed 24/8 words). Tests and tools only; it waits for the GPU.
    Result ReadSubresource(Resource* resource, uint32_t subresource, std::vector<uint8_t>* data);

    // Draws that went through the layer atlas so far (tests and benchmarks).
    uint64_t LayerAtlasDraws() const { return m_layerAtlasDraws; }

    // Reason of the last failure of this device's calls, for the caller's log.
    const std::string& LastReason() const { return m_lastReason; }
    // Code of that failure (kOk before any): kOutOfMemory tells a caller that memory ran out.
    Result LastFailure() const { return m_lastFailure; }
    // Objects made on this device and still alive.
    uint32_t LiveObjectCount() const { return m_liveChildren; }
    // Devices alive in the process (a device lives while any object made on it does).
    static uint32_t LiveDeviceCount();
    // After raw GL calls that change bindings or pipeline state, forget what the cache knows.
    void InvalidateStateCache();

    // Tests: with capturing on, devices created afterwards turn on GL's debug output and keep
    // every GL error it reports (debug builds also print them); TakeGlErrors hands over and
    // clears what was kept since the last call.
    static void CaptureGlErrors(bool on);
    static std::vector<std::string> TakeGlErrors();

    // Tests: every creation call, and the swap chain's GetBuffer and ResizeBuffers, asks the
    // hook (with its name, e.g. "CreateDepthStencilView") and fails with kFail when it answers
    // true. Null removes the hook.
    static void SetFailureHook(std::function<bool(const char* call)> hook);

    // --- For the objects of this layer.
    void MakeCurrent();
    void ChildCreated() { ++m_liveChildren; }
    void ChildDestroyed() { --m_liveChildren; }
    void Forget(Object* object);
    // Programs linked with the layer atlas's hooks, and their deletion.
    void SetLayerHooks(uint32_t glProgram, bool hooked);

private:
    friend class SwapChain;
    Device(SDL_Window* window, void* context);
    ~Device() override;

    struct Impl;
    Result Fail(Result code, const std::string& reason);
    void ForgetRasterizerState(); // after raw changes to the scissor test
    bool InjectedFailure(const char* call);
    void InitGl();
    Result MakeTextureStorage(Resource* resource, uint32_t target, Format format, uint32_t width, uint32_t height,
                              uint32_t depthOrSlices, uint32_t mipLevels, const SubresourceData* initialData);
    Result FillViewRange(View* view, Format viewFormat, uint32_t target, uint32_t firstMip, uint32_t mipCount,
                         uint32_t firstSlice, uint32_t sliceCount, bool attachment);
    Result CreateTargetView(View* view, Resource* resource, Format format, bool texture3DDimension, bool arrayDimension,
                            uint32_t mipSlice, uint32_t firstSlice, uint32_t sliceCount);
    Result Upload(Resource* resource, uint32_t subresource, const Box* box, const void* data, uint32_t rowPitch,
                  uint32_t depthPitch);
    bool PrepareDraw();
    void GenerateMips(ShaderResourceView* view, const Rect* region); // region null: every texel
    void FinishDraw();
    void ApplyFramebuffer();
    void ApplyStates();
    void ApplyInput();
    void ApplyShaderResources();
    uint32_t FramebufferFor(RenderTargetView* const* views, uint32_t count, DepthStencilView* depthStencil);
    uint32_t ClearFramebufferFor(RenderTargetView* target, DepthStencilView* depthStencil, int32_t* drawBuffer);
    enum class TargetUse
    {
        None,
        OtherSubresources, // the view's texture is a target, but not in the subresources it reads
        SameSubresources,
    };
    TargetUse TargetUseOf(const View& view) const;

    SDL_Window* m_window;
    void* m_context;
    std::string m_lastReason;
    Result m_lastFailure = kOk;
    uint32_t m_liveChildren = 0;
    std::unique_ptr<Impl> m_gl; // GL shadow state and caches

    // What the caller has bound (weak pointers, cleared when an object dies).
    InputLayout* m_layout = nullptr;
    Buffer* m_vertexBuffers[kMaxVertexBuffers] = {};
    uint32_t m_strides[kMaxVertexBuffers] = {};
    uint32_t m_offsets[kMaxVertexBuffers] = {};
    Buffer* m_indexBuffer = nullptr;
    Format m_indexFormat = Format::R32_UINT;
    uint32_t m_indexOffset = 0;
    PrimitiveTopology m_topology = PrimitiveTopology::Undefined;
    uint32_t m_program = 0;
    Buffer* m_constantBuffers[kMaxConstantBuffers] = {};
    ShaderResourceView* m_shaderResources[kMaxShaderResources] = {};
    uint32_t m_shaderResourceEnd = 0; // one past the highest unit ever set
    SamplerState* m_samplers[kMaxSamplers] = {};
    RenderTargetView* m_renderTargets[kMaxRenderTargets] = {};
    uint32_t m_renderTargetCount = 0;
    DepthStencilView* m_depthStencil = nullptr;
    BlendState* m_blendState = nullptr;
    float m_blendFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    DepthStencilState* m_depthStencilState = nullptr;
    uint32_t m_stencilRef = 0;
    RasterizerState* m_rasterizerState = nullptr;
    Viewport m_viewports[kMaxViewports] = {};
    uint32_t m_viewportCount = 0;
    Rect m_scissors[kMaxViewports] = {};
    uint32_t m_scissorCount = 0;
    bool m_framebufferDirty = true;
    bool m_resourcesDirty = true;
    bool m_atlasDraw = false; // the draw being made goes through the layer atlas
    uint64_t m_layerAtlasDraws = 0;
};
} // namespace gpu
