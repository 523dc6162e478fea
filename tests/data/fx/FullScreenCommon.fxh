// Shared pieces of the full-screen benchmark fixture.
struct FullScreenVertex
{
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
};

// One triangle that covers the screen, built from the vertex index.
FullScreenVertex VSFullScreen(uint id : SV_VertexID)
{
    FullScreenVertex o;
    float2 corner = float2((id << 1) & 2, id & 2);
    o.pos = float4(corner * float2(2, -2) + float2(-1, 1), 0, 1);
    o.uv = corner;
    return o;
}

float Luminance(float3 c) { return dot(c, float3(0.2126, 0.7152, 0.0722)); }
float SafeLog(float l) { return (l >= 0 && l < 1e30) ? log(1e-4 + l) : 0; }
float4 Finite(float v) { return (v >= 0 && v < 1e30) ? v : 0; }
