// Shared by the grid simulations: one pass writes a whole 64^3 volume as 64 slice quads in one
// draw. The vertex shader keeps each quad's slice index (z · depth), the geometry shader sends
// the quad to that layer of the bound volume and hands the pixel shader the texel centre in
// texture space. A cell's texture v grows with the model's y: v = 0 is the bottom of the box.
//
// Velocities are in cells per second, one cell being one texel; a departure point is
// x + Timestep · v, so Timestep = -dt traces back along the flow.
//
// The quads of a slice wind both ways and the passes run with whatever states the frame left:
// every pass culls nothing and blends nothing (depth is not touched: no depth target is bound).
// The states and LinearClamp come from States.fxh, which the effect includes before this file.

// A technique of one such pass, writing what pixelShader returns for each cell.
#define SLICE_TECHNIQUE(name, pixelShader)                                    \
    technique10 name                                                          \
    {                                                                         \
        pass P0                                                               \
        {                                                                     \
            SetVertexShader(CompileShader(vs_4_0, VSSlice()));                \
            SetGeometryShader(CompileShader(gs_4_0, GSSlice()));              \
            SetPixelShader(CompileShader(ps_4_0, pixelShader()));             \
            SetBlendState(NoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);        \
            SetRasterizerState(CullNone);                                     \
        }                                                                     \
    }

float TextureWidth;
float TextureHeight;
float TextureDepth;
float Timestep;

struct SliceVertex
{
    float4 pos : POSITION;
    float slice : TEXCOORD0;
};

struct SliceFragment
{
    float4 pos : SV_Position;
    float3 tc : TEXCOORD0;
    uint layer : SV_RenderTargetArrayIndex;
};

SliceVertex VSSlice(float3 pos : POSITION)
{
    SliceVertex o;
    o.pos = float4(pos.xy, 0, 1);
    o.slice = pos.z * TextureDepth;
    return o;
}

[maxvertexcount(3)]
void GSSlice(triangle SliceVertex input[3], inout TriangleStream<SliceFragment> stream)
{
    for (int v = 0; v < 3; ++v)
    {
        SliceFragment o;
        uint layer = (uint)(input[v].slice + 0.5);
        o.pos = input[v].pos;
        o.tc = float3(input[v].pos.x * 0.5 + 0.5, 0.5 - input[v].pos.y * 0.5, (layer + 0.5) / TextureDepth);
        o.layer = layer;
        stream.Append(o);
    }
    stream.RestartStrip();
}

float3 GridSize()
{
    return float3(TextureWidth, TextureHeight, TextureDepth);
}

int3 CellOf(SliceFragment i)
{
    return int3(i.pos.xy, (int)(i.tc.z * TextureDepth));
}

// A point sample at a texel's centre reads that texel, a cell beyond an edge reading the edge's,
// and costs llvmpipe less than a Load, which checks every coordinate.
SamplerState PointClamp { Filter = MIN_MAG_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; AddressW = CLAMP; };

// The texel of `cell` in a volume `count` texels across (count: GridSize() or PackCount()).
#define TEXEL(tex, cell, count) tex.SampleLevel(PointClamp, ((cell) + 0.5) / float3(count), 0)
// The pixel's own texel.
#define OWN_TEXEL(tex, i) tex.SampleLevel(PointClamp, (i).tc, 0)

bool Outside(int3 cell)
{
    return any(cell < 0) || any(cell >= int3(GridSize()));
}

// Where the flow at texture position tc came from (or goes to) within one timestep.
float3 Departure(float3 tc, float3 velocity, float timestep)
{
    return tc + timestep * velocity / GridSize();
}

// --- Packed scalar volumes: texel (X, y, z) holds cells 4X .. 4X + 3 of row (y, z) in x, y, z,
// w, so that a pass over one shades a quarter of the pixels and reads one texel per neighbour
// for four cells. A pass writing one draws over 16 x 64 slices; CellOf then names a pack.

static const int CellsPerPack = 4;

int3 PackCount()
{
    return int3(GridSize()) / int3(CellsPerPack, 1, 1);
}

// The pack holding a cell inside the grid, and the cell's value in it.
int3 PackHolding(int3 cell)
{
    return int3(cell.x / CellsPerPack, cell.yz);
}

float ValueIn(float4 pack, int3 cell)
{
    return pack[cell.x % CellsPerPack];
}

// The first of a pack's cells.
int3 FirstCell(int3 pack)
{
    return int3(pack.x * CellsPerPack, pack.yz);
}

// The four values a pass over a packed volume writes for the pack whose first cell is `first`:
// cellValue(cell) for each of its cells in turn.
#define PACK_OF(cellValue, first)                                                                   \
    float4(cellValue(first), cellValue((first) + int3(1, 0, 0)), cellValue((first) + int3(2, 0, 0)), \
           cellValue((first) + int3(3, 0, 0)))

// The values of the cells one step along -x (FromLeft) or +x (FromRight) of a pack's four, from
// the pack and its neighbour that way; `beyond` stands for the cell past the grid's edge.
float4 FromLeft(int3 pack, float4 here, float4 left, float beyond)
{
    return float4(pack.x > 0 ? left.w : beyond, here.xyz);
}

float4 FromRight(int3 pack, float4 here, float4 right, float beyond)
{
    return float4(here.yzw, pack.x < PackCount().x - 1 ? right.x : beyond);
}

// The values of a cell inside the grid and of its neighbours along -x and +x (cells beyond the
// grid repeat the edge cell) in the packed volume tex: two texel reads, the pack holding the
// cell and the one on the side where a neighbour leaves it.
#define PACKED_ROW(tex, cell, left, centre, right)                                                        \
    {                                                                                                     \
        int k_ = (cell).x % CellsPerPack;                                                                 \
        int3 pack_ = int3((cell).x / CellsPerPack, (cell).yz);                                            \
        float4 here_ = TEXEL(tex, pack_, PackCount());                                                    \
        float4 next_ = TEXEL(tex, pack_ + int3(k_ == 0 ? -1 : 1, 0, 0), PackCount());                     \
        centre = here_[k_];                                                                               \
        left = k_ == 0 ? ((cell).x > 0 ? next_.w : centre) : here_[max(k_ - 1, 0)];                       \
        right = k_ == CellsPerPack - 1 ? ((cell).x < int(GridSize().x) - 1 ? next_.x : centre)            \
                                       : here_[min(k_ + 1, CellsPerPack - 1)];                            \
    }

// The lowest and highest of the eight texels that trilinear filtering at tc blends, so that
// a corrected advection never leaves the range its source offers there.
#define POINT_RANGE(tex, tc, lo, hi)                                                  \
    {                                                                                 \
        float3 c0 = floor((tc) * GridSize() - 0.5);                                   \
        lo = TEXEL(tex, c0, GridSize());                                              \
        hi = lo;                                                                      \
        for (int corner = 1; corner < 8; ++corner)                                    \
        {                                                                             \
            float3 c = c0 + float3(corner & 1, (corner >> 1) & 1, (corner >> 2) & 1); \
            float4 s = TEXEL(tex, c, GridSize());                                     \
            lo = min(lo, s);                                                          \
            hi = max(hi, s);                                                          \
        }                                                                             \
    }
