// The placement and camera that effects drawing in the scene's space share: "World" set per draw
// by the model, "View" and "Projection" by the scene graph's broadcast to every effect. Effects
// that take "WorldViewProjection" in their place, or keep these in cbuffers of their own, declare
// them themselves.

float4x4 World;
float4x4 View;
float4x4 Projection;
