// The state objects the effect files share, one meaning to a name. Every effect file includes
// this first; a state only one file needs, or one that means something else there, is declared
// in that file under a name of its own.

SamplerState LinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; AddressW = CLAMP; };
SamplerState LinearWrap { Filter = MIN_MAG_MIP_LINEAR; AddressU = WRAP; AddressV = WRAP; };

BlendState NoBlending { BlendEnable[0] = FALSE; RenderTargetWriteMask[0] = 0x0F; };

DepthStencilState DepthOn { DepthEnable = TRUE; DepthWriteMask = ALL; DepthFunc = LESS; StencilEnable = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };

RasterizerState CullBack { FillMode = SOLID; CullMode = BACK; FrontCounterClockwise = FALSE; DepthClipEnable = TRUE; };
RasterizerState CullNone { FillMode = SOLID; CullMode = NONE; DepthClipEnable = TRUE; };
