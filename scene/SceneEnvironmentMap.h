// What a scene graph needs of an environment map it holds: a render of the graph from the
// map's own cameras that leaves one model out, and deletion through the graph. The
// environment-map renderer in the effects layer implements it, so the graph stays below it.
#pragma once

class Model;
class SHLighting;

class SceneEnvironmentMap
{
public:
    virtual ~SceneEnvironmentMap() = default;
    // Renders the map's faces, with skipModel (may be null) left out.
    virtual void Render(SHLighting* lighting, float dt, float time, Model* skipModel) = 0;
};
