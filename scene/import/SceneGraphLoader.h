// Reads FBX scene files through the scene-file layer and turns their node trees into scene
// graphs: every mesh node becomes a model (made by ModelParser) that nests under the nearest
// model above it in the file, or at the top of the graph. Axes are converted to up +Y, front
// +Z, right-handed, and units to centimetres, when the file differs. One loader serves every
// file; each Load starts from an empty scene.
#pragma once

#include "core/math/Matrix.h"
#include "scene/import/ModelParser.h"

#include <memory>
#include <string>

class CandleFlameRenderer;
class Core;
class Model;
class SceneGraph;

namespace fbxio
{
class Importer;
class Node;
class Scene;
} // namespace fbxio

class SceneGraphLoader
{
public:
    explicit SceneGraphLoader(Core* core);
    virtual ~SceneGraphLoader();
    SceneGraphLoader(const SceneGraphLoader&) = delete;
    SceneGraphLoader& operator=(const SceneGraphLoader&) = delete;

    void Init();
    // Adds the file's models to graph, or to a new graph when graph is null; the graph, or
    // null on failure (a graph passed in is then left as it was). CoreExc raised while a model
    // is made leaves here (the models attached before stay in the graph). The flame renderer
    // is not used: the flame factory holds the renderer its flames draw with.
    SceneGraph* Load(const char* fileName, CandleFlameRenderer* flames, SceneGraph* graph);

    // Makes the models of "flame..." nodes; without it such nodes are skipped (logged).
    void SetFlameFactory(FlameFactory factory) { m_flameFactory = std::move(factory); }

    // The scene of the last Load (valid until the next), for inspection.
    const fbxio::Scene* GetScene() const { return m_scene.get(); }

private:
    bool LoadScene(const char* fileName);
    void ConvertNurbsAndPatches(fbxio::Node* node);
    void BuildSceneGraph(SceneGraph* graph);
    void TraverseNode(SceneGraph* graph, fbxio::Node* node, const Matrix* parentTransform, Model* parentModel);
    Model* LoadMesh(fbxio::Node* node, const Matrix* parentTransform, Model* parentModel, SceneGraph* graph);

    Core* m_core;
    bool m_initialised = false;
    std::unique_ptr<fbxio::Scene> m_scene;
    FlameFactory m_flameFactory;
};
