/*
 * Imports a scene file into a scene graph. Init must run first: it makes the one scene every Load
 * refills, and until then LoadScene and Load fail. Load clears that scene and has LoadScene open
 * the file, report on it and import it. It then starts decoding the textures the materials name,
 * makes or takes a graph, and converts axes and units where they differ. Finally it walks the node
 * tree: each mesh node becomes a model through ModelParser, hung under the model of its nearest
 * mesh ancestor or, lacking one, added to the graph's top level.
 */
#include "scene/import/SceneGraphLoader.h"

#include "core/CoreExc.h"
#include "core/CoreLog.h"
#include "core/files/DataFile.h"
#include "core/files/DataPath.h"
#include "core/texture/Texture.h"
#include "core/texture/TexturePrefetch.h"
#include "platform/fbx/Importer.h"
#include "platform/fbx/Scene.h"
#include "scene/Model.h"
#include "scene/SceneGraph.h"

#include <memory>
#include <string>
#include <vector>

namespace
{
// Import options of the SDK, set for every FBX file in this order.
const char* const kImportOptions[] = {
    "Import|AdvOptGrp|FileFormat|Fbx|Material",
    "Import|AdvOptGrp|FileFormat|Fbx|Texture",
    "Import|AdvOptGrp|FileFormat|Fbx|Link",
    "Import|AdvOptGrp|FileFormat|Fbx|Shape",
    "Import|AdvOptGrp|FileFormat|Fbx|Gobo",
    "Import|AdvOptGrp|FileFormat|Fbx|Animation",
    "Import|AdvOptGrp|FileFormat|Fbx|Global_Settings",
};
// The image files the node's materials and those below it name: colour maps and normal maps
// apart, as they are loaded with different sRGB flags.
void CollectTextures(const fbxio::Node* node, std::vector<std::string>* colour, std::vector<std::string>* normal)
{
    // Each material adds one name to each list, so both lists stay the same length; names repeated
    // across materials are kept.
    for (int i = 0; i < node->GetMaterialCount(); ++i)
        if (const fbxio::Material* material = node->GetMaterial(i))
        {
            colour->push_back(Texture::StripDirectory(material->diffuseTexture));
            normal->push_back(Texture::StripDirectory(material->normalMapTexture));
        }
    // Recurses depth first over the whole subtree.
    for (int i = 0; i < node->GetChildCount(); ++i)
        CollectTextures(node->GetChild(i), colour, normal);
}

// Decodes the scene's images ahead while it is built.
class ScenePrefetch
{
public:
    // Both prefetchers start here and live as long as this object does.
    explicit ScenePrefetch(const fbxio::Node* root)
    {
        std::vector<std::string> colour, normal;
        CollectTextures(root, &colour, &normal);
        m_colour = std::make_unique<TexturePrefetch>(colour, true);
        m_normal = std::make_unique<TexturePrefetch>(normal, false);
    }

private:
    std::unique_ptr<TexturePrefetch> m_colour, m_normal;
};
} // namespace

// Does no work: Load refuses to run until Init has made the scene.
SceneGraphLoader::SceneGraphLoader(Core* core) : m_core(core) {}

SceneGraphLoader::~SceneGraphLoader() = default;

// Calling this again swaps in a fresh scene and destroys the old one, so any pointer taken from
// GetScene goes stale.
void SceneGraphLoader::Init()
{
    // The reader needs no plug-ins; the scene is the one every file is imported into.
    m_scene = std::make_unique<fbxio::Scene>();
    m_initialised = true;
}

// Returns false after logging why; when it returns true, m_scene holds the imported file.
bool SceneGraphLoader::LoadScene(const char* fileName)
{
    if (!m_initialised)
    {
        CoreLog::Info("SdkManager not initialized");
        return false;
    }
    const fbxio::Version sdk = fbxio::Importer::GetSdkVersion();
    fbxio::Importer importer;
    // The file version is read whether or not opening worked, so a version error can report it.
    const bool initialised = importer.Initialize(DataPath::Native(fileName));
    const fbxio::Version file = importer.GetFileVersion();
    if (!initialised)
    {
        CoreLog::Info("Call to KFbxImporter::Initialize() failed.");
        // The importer only says it cannot open the file; the file system says why.
        const std::string problem =
            importer.GetLastErrorCode() == fbxio::kFileNotReadable ? DataFile::Problem(fileName) : "";
        // The temporary made by ": " + problem lives until the call returns, so its c_str stays
        // valid for the log.
        CoreLog::Info("Error returned: %s (file %s%s)", importer.GetLastErrorString().c_str(), fileName,
                      problem.empty() ? "" : (": " + problem).c_str());
        const int code = importer.GetLastErrorCode();
        // Only a version error prints both versions, so the mismatch can be seen.
        if (code == fbxio::kVersionTooNew || code == fbxio::kVersionTooOld)
        {
            CoreLog::Info("FBX version number for this FBX SDK is %d.%d.%d", sdk.major, sdk.minor, sdk.revision);
            CoreLog::Info("FBX version number for file %s is %d.%d.%d", fileName, file.major, file.minor,
                          file.revision);
        }
        return false;
    }
    CoreLog::Info("FBX version number for this FBX SDK is %d.%d.%d", sdk.major, sdk.minor, sdk.revision);
    // Take details are logged and the import options set only for FBX-format files; any other
    // format is imported with the importer's defaults.
    if (importer.IsFbx())
    {
        CoreLog::Info("FBX version number for file %s is %d.%d.%d", fileName, file.major, file.minor, file.revision);
        CoreLog::Info("Take Information ");
        CoreLog::Info("    Number of takes: %d", importer.GetTakeCount());
        CoreLog::Info("    Current take: \"%s\"", importer.GetCurrentTakeName().c_str());
        for (int i = 0; i < importer.GetTakeCount(); ++i)
        {
            const fbxio::TakeInfo take = importer.GetTakeInfo(i);
            CoreLog::Info("    Take %d", i);
            CoreLog::Info("         Name: \"%s\"", take.name.c_str());
            CoreLog::Info("         Description: \"%s\"", take.description.c_str());
            CoreLog::Info("         Import Name: \"%s\"", take.importName.c_str());
            CoreLog::Info("         Import State: %d", take.importState ? 1 : 0);
        }
        // Every option in the table is switched on, in table order, before Import runs.
        for (const char* option : kImportOptions)
            importer.SetOption(option, true);
    }
    CoreLog::Info("Importing scene...");
    const bool imported = importer.Import(m_scene.get());
    if (!imported)
        CoreLog::Info("Error importing scene: %s (file %s)", importer.GetLastErrorString().c_str(), fileName);
    return imported;
}

// Returns null while Init has not run or when the file fails to load, and in both cases touches no
// graph.
SceneGraph* SceneGraphLoader::Load(const char* fileName, CandleFlameRenderer*, SceneGraph* graph)
{
    if (!m_initialised)
        return nullptr;
    // Cleared first, so nodes of the previous file never mix with this one's.
    m_scene->Clear();
    if (!LoadScene(fileName))
        return nullptr;
    // Made before the graph is built so the images decode while models are created; it is
    // destroyed when Load returns or throws.
    const ScenePrefetch prefetch(m_scene->GetRootNode());
    // A graph made here is the caller's only once it is whole: a throw below deletes it. One
    // passed in keeps what it got.
    std::unique_ptr<SceneGraph> ownGraph;
    if (!graph)
    {
        // Only a CoreExc from the constructor is caught here; other exceptions pass to the caller.
        try
        {
            ownGraph = std::make_unique<SceneGraph>(m_core);
        }
        catch (const CoreExc& e)
        {
            CoreLog::Info("Error loading scene graph %s", e.what());
            return nullptr;
        }
        graph = ownGraph.get();
    }
    // Conversion runs only when the file's axes differ from the preset.
    if (m_scene->GetAxisSystem() != fbxio::AxisSystem::Preset())
        m_scene->ConvertAxisSystem();
    // The compare is exact: any factor other than 1.0 triggers ConvertUnit.
    if (m_scene->GetUnitScaleFactor() != 1.0)
        m_scene->ConvertUnit();
    CoreLog::Info("Convert Nurbs and Patches");
    ConvertNurbsAndPatches(m_scene->GetRootNode());
    BuildSceneGraph(graph);
    return ownGraph ? ownGraph.release() : graph;
}

void SceneGraphLoader::ConvertNurbsAndPatches(fbxio::Node* node)
{
    // The reader delivers polygon meshes only: NURBS and patch geometry never reaches here.
    for (int i = 0; i < node->GetChildCount(); ++i)
        ConvertNurbsAndPatches(node->GetChild(i));
}

// The root node itself never becomes a model; its children start at the identity with no parent
// model.
void SceneGraphLoader::BuildSceneGraph(SceneGraph* graph)
{
    const Matrix identity = Matrix::Identity();
    fbxio::Node* root = m_scene->GetRootNode();
    for (int i = 0; i < root->GetChildCount(); ++i)
        TraverseNode(graph, root->GetChild(i), &identity, nullptr);
}

void SceneGraphLoader::TraverseNode(SceneGraph* graph, fbxio::Node* node, const Matrix* parentTransform,
                                    Model* parentModel)
{
    // The parent's matrix passes down unchanged, so every node reached from BuildSceneGraph sees
    // the identity.
    const Matrix transform = *parentTransform;
    Model* model = nullptr;
    if (node->GetMesh())
        model = LoadMesh(node, &transform, parentModel, graph);
    for (int i = 0; i < node->GetChildCount(); ++i)
        TraverseNode(graph, node->GetChild(i), &transform, model ? model : parentModel);
}

Model* SceneGraphLoader::LoadMesh(fbxio::Node* node, const Matrix* parentTransform, Model* parentModel,
                                  SceneGraph* graph)
{
    ModelParser parser(m_core, m_flameFactory);
    Model* model = parser.CreateModel(node, parentTransform);
    if (!model)
    {
        // A flame node without a factory was skipped on purpose, and said so.
        if (!(ModelParser::IsFlameNode(node->GetName()) && !m_flameFactory))
            CoreLog::Info("Error loading mesh.");
        return nullptr;
    }
    // A child goes under its parent model and not onto the graph's top level, but every model is
    // registered with the graph.
    if (parentModel)
        parentModel->AddChild(model);
    if (graph)
    {
        if (!parentModel)
            graph->AddModel(model);
        graph->RegisterModel(model);
    }
    return model;
}
