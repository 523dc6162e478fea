// FBX 7.4 ASCII output. Object ids are handed out in a fixed order, numbers use shortest
// round-trip forms, and the connections follow the node order, which is the child order the
// readers report.
#include "tools/fbx/FbxWriter.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <utility>

#include "tools/fbx/FbxNumber.h"

namespace fbx
{

namespace
{

// Small helper around the output text: indentation and array blocks.
class Text
{
public:
    // The whole file text, built by appending; Document reserves 1 MiB of it up front.
    std::string out;

    // Indents with one tab per depth level and ends the line with a newline.
    void Line(int depth, const std::string& line)
    {
        out.append(static_cast<size_t>(depth), '\t');
        out += line;
        out += '\n';
    }

    void Open(int depth, const std::string& head) { Line(depth, head + " {"); }
    void Close(int depth) { Line(depth, "}"); }

    // Writes an FBX array. The header gives the number of values, not of tuples, so two points
    // give *6. Then comes one a: list with a line break after every 24 values: for 50 values the
    // breaks fall before values 24 and 48. An empty vector yields *0 and an empty a: line.
    template <typename T, typename Append>
    void Array(int depth, const std::string& name, const std::vector<T>& values, Append append)
    {
        out.append(static_cast<size_t>(depth), '\t');
        out += name + ": *" + std::to_string(values.size()) + " {\n";
        out.append(static_cast<size_t>(depth + 1), '\t');
        out += "a: ";
        for (size_t i = 0; i < values.size(); ++i)
        {
            if (i > 0)
                out += (i % 24 == 0) ? ",\n" : ",";
            append(out, values[i]);
        }
        out += '\n';
        Close(depth);
    }

    // Doubles keep full double precision for matrices and weights; Floats narrow each value to
    // float first for geometry and key values; Ints writes integers.
    void Doubles(int depth, const std::string& name, const std::vector<double>& values)
    {
        Array(depth, name, values, [](std::string& o, double v) { AppendNumber(o, v); });
    }
    void Floats(int depth, const std::string& name, const std::vector<double>& values)
    {
        Array(depth, name, values, [](std::string& o, double v) { AppendFloat(o, v); });
    }
    void Ints(int depth, const std::string& name, const std::vector<int64_t>& values)
    {
        Array(depth, name, values, [](std::string& o, int64_t v) { AppendInteger(o, v); });
    }

    // The value follows the comma unquoted, so string values must bring their own quotes.
    void Property(int depth, const fbx::Property& p)
    {
        Line(depth,
             "P: \"" + p.name + "\", \"" + p.type + "\", \"" + p.dataType + "\", \"" + p.flags + "\"," + p.value);
    }
};

std::string Num(double v)
{
    std::string s;
    AppendNumber(s, v);
    return s;
}

std::string Vec(const Vec3d& v)
{
    return Num(v.x) + "," + Num(v.y) + "," + Num(v.z);
}

// Vector properties such as colours, with flags A and no data type.
fbx::Property VectorProperty(const std::string& name, const std::string& type, const Vec3d& v)
{
    return {name, type, "", "A", Vec(v)};
}

// A failed check throws, so Validate stops at the first problem and nothing is written.
void Require(bool condition, const std::string& what)
{
    if (!condition)
        throw std::invalid_argument("FBX scene: " + what);
}

bool Finite(const Vec3d& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Names and texts are written between double quotes, which the format cannot escape.
bool PlainText(const std::string& s)
{
    for (char c : s)
        if (c == '"' || c == '\n' || c == '\r')
            return false;
    return true;
}

// Checks every index and length the writer relies on before any text exists. It covers parent
// order, mesh and material indices, per-corner and per-polygon array lengths, finite numbers, and
// names without quotes or line breaks. It also checks skins, clusters and curves on existing
// nodes, a positive frame rate and a finite unit scale.
void Validate(const Scene& scene)
{
    const int nodeCount = static_cast<int>(scene.nodes.size());
    for (int i = 0; i < nodeCount; ++i)
    {
        const Node& n = scene.nodes[i];
        // parent must be -1 or an earlier index, so the first node is always a root and no cycle
        // can form.
        Require(n.parent >= -1 && n.parent < i, "node \"" + n.name + "\" must follow its parent");
        Require(PlainText(n.name), "node name with a quote or line break");
        for (const fbx::Property& p : n.properties)
            Require(PlainText(p.name) && PlainText(p.type) && PlainText(p.dataType) && PlainText(p.flags),
                    "property of \"" + n.name + "\" with a quote or line break");
        Require(Finite(n.translation) && Finite(n.rotation) && Finite(n.scaling),
                "node \"" + n.name + "\" has a non-finite transform");
        if (n.type == NodeType::Mesh)
            Require(n.mesh >= 0 && n.mesh < static_cast<int>(scene.meshes.size()),
                    "mesh node \"" + n.name + "\" has no mesh");
        for (int m : n.materials)
            Require(m >= 0 && m < static_cast<int>(scene.materials.size()),
                    "node \"" + n.name + "\" names a missing material");
    }
    for (const Mesh& mesh : scene.meshes)
    {
        size_t corners = 0;
        for (int s : mesh.polygonSizes)
        {
            // Polygon sizes are summed so the corner count can be compared with indices; without
            // sizes, the list must split into whole triangles.
            Require(s >= 3, "polygon with fewer than three corners");
            corners += static_cast<size_t>(s);
        }
        if (mesh.polygonSizes.empty())
            Require(mesh.indices.size() % 3 == 0, "triangle list length is not a multiple of 3");
        else
            Require(corners == mesh.indices.size(), "polygon sizes do not match the corner list");
        for (int index : mesh.indices)
            Require(index >= 0 && index < static_cast<int>(mesh.points.size()), "corner index out of range");
        for (const Vec3d& p : mesh.points)
            Require(Finite(p), "non-finite control point");
        // Normals and UV pairs are per polygon corner, so their counts must equal indices.size().
        Require(mesh.normals.empty() || mesh.normals.size() == mesh.indices.size(), "one normal per corner needed");
        for (const Vec3d& n : mesh.normals)
            Require(Finite(n), "non-finite normal");
        for (const UvSet& set : mesh.uvSets)
        {
            Require(set.values.size() == mesh.indices.size(), "one UV pair per corner needed");
            for (const Vec2d& uv : set.values)
                Require(std::isfinite(uv.u) && std::isfinite(uv.v), "non-finite UV pair");
        }
        // PolygonCount follows the same rule Geometry uses: indices / 3 for triangle lists,
        // otherwise the number of sizes.
        Require(mesh.materialIds.empty() || mesh.materialIds.size() == mesh.PolygonCount(),
                "one material id per polygon needed");
    }
    for (const Material& m : scene.materials)
        Require(PlainText(m.name) && PlainText(m.shadingModel) && PlainText(m.diffuseTexture) && PlainText(m.normalMap),
                "material text with a quote or line break");
    for (const AnimationStack& stack : scene.stacks)
        Require(PlainText(stack.name), "animation stack name with a quote or line break");
    for (const Skin& skin : scene.skins)
    {
        Require(skin.meshNode >= 0 && skin.meshNode < nodeCount, "skin on a missing node");
        for (const Cluster& c : skin.clusters)
        {
            Require(c.boneNode >= 0 && c.boneNode < nodeCount, "cluster linked to a missing node");
            Require(c.indices.size() == c.weights.size(), "cluster indices and weights differ in length");
        }
    }
    for (const AnimationStack& stack : scene.stacks)
        for (const Curve& c : stack.curves)
        {
            Require(c.node >= 0 && c.node < nodeCount, "curve on a missing node");
            // The component indexes the d|X, d|Y, d|Z table in AnimationCurve.
            Require(c.component >= 0 && c.component < 3, "curve component out of range");
            Require(c.frames.size() == c.values.size(), "curve frames and values differ in length");
        }
    // framesPerSecond divides the tick rate in Ticks, so it must be positive.
    Require(scene.framesPerSecond > 0.0 && std::isfinite(scene.unitScaleFactor), "bad global settings");
}

// Model property that a curve node drives; it names the OP connection.
const char* ChannelProperty(Channel c)
{
    switch (c)
    {
    case Channel::Translation: return "Lcl Translation";
    case Channel::Rotation: return "Lcl Rotation";
    case Channel::Scaling: return "Lcl Scaling";
    }
    return "";
}

const char* ChannelShortName(Channel c)
{
    switch (c)
    {
    case Channel::Translation: return "T";
    case Channel::Rotation: return "R";
    case Channel::Scaling: return "S";
    }
    return "";
}

// Model class written after each model's name.
const char* NodeTypeName(NodeType t)
{
    switch (t)
    {
    case NodeType::Null: return "Null";
    case NodeType::Mesh: return "Mesh";
    case NodeType::LimbNode: return "LimbNode";
    }
    return "";
}

// One file being written: the scene, the text, the object ids and the connections gathered
// while the objects are written. Each section of the file has its own member, called in file order.
class Document
{
public:
    // Keeps references to the scene and the folder, so both must outlive the Document;
    // FbxWriter::Write uses it as a temporary within one call.
    Document(const Scene& scene, const std::string& textureFolder) : m_scene(scene), m_textureFolder(textureFolder)
    {
        m_text.out.reserve(1 << 20);
    }

    // Writes the sections in file order. Objects are written first while their links collect in
    // m_connections, which is pasted into the Connections block afterwards. AssignIds must run
    // first because some connections name objects written later, such as the materials linked
    // while a geometry is written.
    std::string Write()
    {
        AssignIds();
        Header();
        GlobalSettings();
        Definitions();
        m_text.Open(0, "Objects: ");
        Models();
        // Geometry objects follow node order and exist only for Mesh nodes.
        for (size_t i = 0; i < m_scene.nodes.size(); ++i)
            if (m_scene.nodes[i].type == NodeType::Mesh)
                Geometry(i);
        Materials();
        Textures();
        LimbAttributes();
        SkinsAndBindPose();
        for (const AnimationStack& stack : m_scene.stacks)
            Animation(stack);
        m_text.Close(0);
        m_text.Open(0, "Connections: ");
        m_text.out += m_connections;
        m_text.Close(0);
        Takes();
        // Moves the text out, so each Document writes one file.
        return std::move(m_text.out);
    }

private:
    // Ids start at 1000000 and only grow, so they never equal 0, the root in connections, or
    // 999999, the document object.
    int64_t NewId() { return m_nextId++; }

    // Converts a frame to FBX time as frame * kTicksPerSecond / framesPerSecond, rounded to the
    // nearest tick; at 30 frames per second, frame 15 is half of kTicksPerSecond.
    int64_t Ticks(int64_t frame) const
    {
        const double ticksPerFrame = static_cast<double>(FbxWriter::kTicksPerSecond) / m_scene.framesPerSecond;
        return static_cast<int64_t>(std::llround(frame * ticksPerFrame));
    }

    // Without a property it records an object-to-object link (OO); with one, an object-to-property
    // link (OP) naming the parent's property. Links are kept in call order, which fixes the child
    // order readers report.
    void Connect(int64_t child, int64_t parent, const std::string& property = "")
    {
        m_connections += property.empty() ? "\tC: \"OO\"," : "\tC: \"OP\",";
        AppendInteger(m_connections, child);
        m_connections += ',';
        AppendInteger(m_connections, parent);
        if (!property.empty())
            m_connections += ", \"" + property + "\"";
        m_connections += '\n';
    }

    // Ids in a fixed order: models, geometries, materials, textures, attributes; deformers, pose
    // and animation objects take theirs as they are written.
    void AssignIds()
    {
        const std::vector<Node>& nodes = m_scene.nodes;
        m_geometryIds.assign(nodes.size(), 0);
        m_attributeIds.assign(nodes.size(), 0);
        // Model ids come first, so node i's model id is 1000000 + i.
        for (size_t i = 0; i < nodes.size(); ++i)
            m_modelIds.push_back(NewId());
        // Only Mesh nodes get a geometry id; the other nodes keep 0.
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].type == NodeType::Mesh)
                m_geometryIds[i] = NewId();
        for (size_t i = 0; i < m_scene.materials.size(); ++i)
            m_materialIds.push_back(NewId());
        // One texture object per distinct file name.
        for (const Material& m : m_scene.materials)
            for (const std::string* file : {&m.diffuseTexture, &m.normalMap})
                if (!file->empty() && m_textureIds.emplace(*file, 0).second)
                    m_textureOrder.push_back(*file);
        // Texture ids follow first appearance, a material's diffuse file before its normal map. A
        // material using a.png and n.png followed by another using a.png gives two textures, a.png
        // then n.png.
        for (const std::string& file : m_textureOrder)
            m_textureIds[file] = NewId();
        // Limb nodes get their attribute ids last, after the textures.
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].type == NodeType::LimbNode)
                m_attributeIds[i] = NewId();
    }

    void Header()
    {
        Text& t = m_text;
        t.Line(0, "; FBX 7.4.0 project file");
        t.Line(0, "; Written by the Vesk scene writer");
        t.Line(0, "; ----------------------------------------------------");
        t.Line(0, "");
        t.Open(0, "FBXHeaderExtension: ");
        t.Line(1, "FBXHeaderVersion: 1003");
        t.Line(1, "FBXVersion: 7400");
        t.Line(1, "Creator: \"Vesk scene writer\"");
        t.Close(0);
    }

    // Axes, unit and time mode; then the one document and the (empty) references.
    void GlobalSettings()
    {
        Text& t = m_text;
        const Scene& scene = m_scene;
        t.Open(0, "GlobalSettings: ");
        t.Line(1, "Version: 1000");
        t.Open(1, "Properties70: ");
        // The integer axis settings share the int and Integer types and empty flags.
        auto intSetting = [&](const char* name, int v) {
            t.Property(2, {name, "int", "Integer", "", std::to_string(v)});
        };
        intSetting("UpAxis", scene.upAxis);
        intSetting("UpAxisSign", scene.upAxisSign);
        intSetting("FrontAxis", scene.frontAxis);
        intSetting("FrontAxisSign", scene.frontAxisSign);
        intSetting("CoordAxis", scene.coordAxis);
        intSetting("CoordAxisSign", scene.coordAxisSign);
        // The original axis is written equal to the current one, as is the original unit scale
        // below.
        intSetting("OriginalUpAxis", scene.upAxis);
        intSetting("OriginalUpAxisSign", scene.upAxisSign);
        t.Property(2, {"UnitScaleFactor", "double", "Number", "", Num(scene.unitScaleFactor)});
        t.Property(2, {"OriginalUnitScaleFactor", "double", "Number", "", Num(scene.unitScaleFactor)});
        t.Property(2, {"TimeMode", "enum", "", "", std::to_string(scene.timeMode)});
        // Only time mode 14 writes the scene's own rate; any other mode writes -1.
        t.Property(
            2, {"CustomFrameRate", "double", "Number", "", Num(scene.timeMode == 14 ? scene.framesPerSecond : -1.0)});
        t.Close(1);
        t.Close(0);

        t.Open(0, "Documents: ");
        t.Line(1, "Count: 1");
        // One document object, id 999999, whose root node is 0, the parent id Models uses for
        // top-level nodes.
        t.Open(1, "Document: 999999, \"\", \"Scene\"");
        t.Line(2, "RootNode: 0");
        t.Close(1);
        t.Close(0);
        t.Open(0, "References: ");
        t.Close(0);
    }

    // Object counts per class (no property templates; every object writes its own).
    void Definitions()
    {
        const Scene& scene = m_scene;
        size_t geometryCount = 0, limbCount = 0, clusterCount = 0, curveCount = 0, curveNodeCount = 0;
        for (const Node& n : scene.nodes)
        {
            geometryCount += n.type == NodeType::Mesh;
            limbCount += n.type == NodeType::LimbNode;
        }
        for (const Skin& s : scene.skins)
            clusterCount += s.clusters.size();
        for (const AnimationStack& st : scene.stacks)
        {
            curveCount += st.curves.size();
            // Curve nodes are counted as distinct (node, channel) pairs within each stack, the
            // grouping Animation writes, so the count matches the objects.
            std::map<std::pair<int, Channel>, int> nodesOfStack;
            for (const Curve& c : st.curves)
                nodesOfStack[{c.node, c.channel}] = 1;
            curveNodeCount += nodesOfStack.size();
        }
        // Deformers are one Skin per skin plus one Cluster per cluster; one bind pose exists
        // whenever there is a skin, as SkinsAndBindPose writes it.
        const std::vector<std::pair<std::string, size_t>> definitions = {
            {"GlobalSettings", 1},
            {"Model", scene.nodes.size()},
            {"Geometry", geometryCount},
            {"Material", scene.materials.size()},
            {"Texture", m_textureOrder.size()},
            {"NodeAttribute", limbCount},
            {"Deformer", scene.skins.size() + clusterCount},
            {"Pose", scene.skins.empty() ? 0u : 1u},
            {"AnimationStack", scene.stacks.size()},
            {"AnimationLayer", scene.stacks.size()},
            {"AnimationCurveNode", curveNodeCount},
            {"AnimationCurve", curveCount},
        };
        // The total includes GlobalSettings; classes with a count of 0 are skipped in the list and
        // add nothing to the total.
        size_t total = 0;
        for (const auto& d : definitions)
            total += d.second;
        Text& t = m_text;
        t.Open(0, "Definitions: ");
        t.Line(1, "Version: 100");
        t.Line(1, "Count: " + std::to_string(total));
        for (const auto& d : definitions)
        {
            if (d.second == 0)
                continue;
            t.Open(1, "ObjectType: \"" + d.first + "\"");
            t.Line(2, "Count: " + std::to_string(d.second));
            t.Close(1);
        }
        t.Close(0);
    }

    // Models, with their connection to the parent (node order = child order).
    void Models()
    {
        Text& t = m_text;
        for (size_t i = 0; i < m_scene.nodes.size(); ++i)
        {
            const Node& n = m_scene.nodes[i];
            // Model names get the Model:: prefix, and the class comes from the node type.
            t.Open(1, "Model: " + std::to_string(m_modelIds[i]) + ", \"Model::" + n.name + "\", \"" +
                          NodeTypeName(n.type) + "\"");
            t.Line(2, "Version: 232");
            t.Open(2, "Properties70: ");
            // The local transform is always written, followed by the node's own properties such as
            // PreRotation.
            t.Property(3, {"Lcl Translation", "Lcl Translation", "", "A", Vec(n.translation)});
            t.Property(3, {"Lcl Rotation", "Lcl Rotation", "", "A", Vec(n.rotation)});
            t.Property(3, {"Lcl Scaling", "Lcl Scaling", "", "A", Vec(n.scaling)});
            for (const fbx::Property& p : n.properties)
                t.Property(3, p);
            t.Close(2);
            t.Line(2, "Shading: T");
            t.Line(2, "Culling: \"CullingOff\"");
            t.Close(1);
            // Top-level nodes connect to 0, the root; because links keep node order, each parent
            // lists its children in node order.
            Connect(m_modelIds[i], n.parent < 0 ? 0 : m_modelIds[n.parent]);
        }
    }

    // The geometry of mesh node i: points, polygons, layer elements and layers.
    void Geometry(size_t i)
    {
        Text& t = m_text;
        const Node& n = m_scene.nodes[i];
        // Validate has checked n.mesh for Mesh nodes, the only nodes passed here.
        const Mesh& mesh = m_scene.meshes[n.mesh];
        t.Open(1, "Geometry: " + std::to_string(m_geometryIds[i]) + ", \"Geometry::" + n.name + "\", \"Mesh\"");
        std::vector<double> points;
        points.reserve(mesh.points.size() * 3);
        for (const Vec3d& p : mesh.points)
            points.insert(points.end(), {p.x, p.y, p.z});
        // Control points are narrowed to float, like every geometry array.
        t.Floats(2, "Vertices", points);
        // The last corner of each polygon is written as -index - 1.
        std::vector<int64_t> polygonIndex;
        polygonIndex.reserve(mesh.indices.size());
        size_t corner = 0;
        const size_t polygons = mesh.PolygonCount();
        for (size_t p = 0; p < polygons; ++p)
        {
            // Triangle lists use size 3, while corner walks through indices across all polygons.
            const size_t size = mesh.polygonSizes.empty() ? 3 : static_cast<size_t>(mesh.polygonSizes[p]);
            for (size_t k = 0; k < size; ++k, ++corner)
            {
                const int64_t index = mesh.indices[corner];
                // The last corner is stored as -index - 1 to mark the polygon's end: triangle 0,
                // 1, 2 becomes 0, 1, -3, and a last index of 0 becomes -1.
                polygonIndex.push_back(k + 1 == size ? -index - 1 : index);
            }
        }
        t.Ints(2, "PolygonVertexIndex", polygonIndex);
        t.Line(2, "GeometryVersion: 124");
        if (!mesh.normals.empty())
            Normals(mesh);
        for (size_t s = 0; s < mesh.uvSets.size(); ++s)
            Uvs(mesh.uvSets[s], s);
        // A material element is written only for nodes with materials, and Layers gets the same
        // flag so that layer 0 refers to it only then.
        if (!n.materials.empty())
            MaterialLayerElement(mesh);
        Layers(mesh, !n.materials.empty());
        t.Close(1);
        Connect(m_geometryIds[i], m_modelIds[i]);
        // Materials connect to the model in node.materials order, which sets the slot each
        // materialIds value points at.
        for (int m : n.materials)
            Connect(m_materialIds[m], m_modelIds[i]);
    }

    void Normals(const Mesh& mesh)
    {
        Text& t = m_text;
        t.Open(2, "LayerElementNormal: 0");
        t.Line(3, "Version: 101");
        t.Line(3, "Name: \"\"");
        // One normal per polygon corner, listed directly.
        t.Line(3, "MappingInformationType: \"ByPolygonVertex\"");
        t.Line(3, "ReferenceInformationType: \"Direct\"");
        std::vector<double> normals;
        normals.reserve(mesh.normals.size() * 3);
        for (const Vec3d& v : mesh.normals)
            normals.insert(normals.end(), {v.x, v.y, v.z});
        t.Floats(3, "Normals", normals);
        t.Close(2);
    }

    void Uvs(const UvSet& set, size_t s)
    {
        Text& t = m_text;
        t.Open(2, "LayerElementUV: " + std::to_string(s));
        t.Line(3, "Version: 101");
        t.Line(3, "Name: \"" + set.name + "\"");
        t.Line(3, "MappingInformationType: \"ByPolygonVertex\"");
        t.Line(3, "ReferenceInformationType: \"IndexToDirect\"");
        // Distinct pairs once, corners index them.
        std::map<std::pair<float, float>, int64_t> seen;
        std::vector<double> values;
        std::vector<int64_t> index;
        index.reserve(set.values.size());
        for (const Vec2d& uv : set.values)
        {
            // Pairs are compared after narrowing to float, the precision they are written in, so
            // pairs differing only beyond float precision share one entry.
            const std::pair<float, float> key(static_cast<float>(uv.u), static_cast<float>(uv.v));
            // A new entry's index is the map size before insertion. For corners (0,0), (1,0),
            // (0,0), UV gets 0,0,1,0 and UVIndex gets 0,1,0.
            auto found = seen.emplace(key, static_cast<int64_t>(seen.size()));
            if (found.second)
                values.insert(values.end(), {uv.u, uv.v});
            index.push_back(found.first->second);
        }
        t.Floats(3, "UV", values);
        t.Ints(3, "UVIndex", index);
        t.Close(2);
    }

    void MaterialLayerElement(const Mesh& mesh)
    {
        Text& t = m_text;
        t.Open(2, "LayerElementMaterial: 0");
        t.Line(3, "Version: 101");
        t.Line(3, "Name: \"\"");
        // With no per-polygon ids, a single 0 under AllSame gives every polygon the first
        // material.
        const bool allSame = mesh.materialIds.empty();
        t.Line(3, allSame ? "MappingInformationType: \"AllSame\"" : "MappingInformationType: \"ByPolygon\"");
        t.Line(3, "ReferenceInformationType: \"IndexToDirect\"");
        t.Ints(3, "Materials",
               allSame ? std::vector<int64_t>{0}
                       : std::vector<int64_t>(mesh.materialIds.begin(), mesh.materialIds.end()));
        t.Close(2);
    }

    // Layer 0 holds the normals, the first UV set and the materials; further UV sets get layers
    // of their own, as exporters write them.
    void Layers(const Mesh& mesh, bool hasMaterials)
    {
        Text& t = m_text;
        auto layerElement = [&t](const char* type, size_t index) {
            t.Open(3, "LayerElement: ");
            t.Line(4, std::string("Type: \"") + type + "\"");
            t.Line(4, "TypedIndex: " + std::to_string(index));
            t.Close(3);
        };
        t.Open(2, "Layer: 0");
        t.Line(3, "Version: 100");
        if (!mesh.normals.empty())
            layerElement("LayerElementNormal", 0);
        if (hasMaterials)
            layerElement("LayerElementMaterial", 0);
        if (!mesh.uvSets.empty())
            layerElement("LayerElementUV", 0);
        t.Close(2);
        // UV set s goes into layer s, matching the LayerElementUV number Uvs wrote.
        for (size_t s = 1; s < mesh.uvSets.size(); ++s)
        {
            t.Open(2, "Layer: " + std::to_string(s));
            t.Line(3, "Version: 100");
            layerElement("LayerElementUV", s);
            t.Close(2);
        }
    }

    // Materials with the connections to their textures.
    void Materials()
    {
        Text& t = m_text;
        for (size_t i = 0; i < m_scene.materials.size(); ++i)
        {
            const Material& m = m_scene.materials[i];
            // Any shading model other than "phong" writes only the lambert colour properties.
            const bool phong = m.shadingModel == "phong";
            t.Open(1, "Material: " + std::to_string(m_materialIds[i]) + ", \"Material::" + m.name + "\", \"\"");
            t.Line(2, "Version: 102");
            t.Line(2, "ShadingModel: \"" + m.shadingModel + "\"");
            t.Line(2, "MultiLayer: 0");
            t.Open(2, "Properties70: ");
            t.Property(3, VectorProperty("AmbientColor", "Color", m.ambient));
            t.Property(3, VectorProperty("DiffuseColor", "Color", m.diffuse));
            t.Property(3, {"DiffuseFactor", "Number", "", "A", "1"});
            t.Property(3, VectorProperty("EmissiveColor", "Color", m.emissive));
            t.Property(3, {"EmissiveFactor", "Number", "", "A", "1"});
            t.Property(3, {"AmbientFactor", "Number", "", "A", "1"});
            if (phong)
            {
                t.Property(3, VectorProperty("SpecularColor", "Color", m.specular));
                t.Property(3, {"SpecularFactor", "Number", "", "A", "1"});
                t.Property(3, {"ShininessExponent", "Number", "", "A", Num(m.shininess)});
                t.Property(3, {"TransparencyFactor", "Number", "", "A", "0"});
            }
            t.Close(2);
            t.Close(1);
            // Texture links go to the material's property. The ids exist because AssignIds
            // registered every non-empty file name.
            if (!m.diffuseTexture.empty())
                Connect(m_textureIds[m.diffuseTexture], m_materialIds[i], "DiffuseColor");
            if (!m.normalMap.empty())
                Connect(m_textureIds[m.normalMap], m_materialIds[i], "NormalMap");
        }
    }

    void Textures()
    {
        Text& t = m_text;
        for (const std::string& file : m_textureOrder)
        {
            // The object name drops everything from the last dot, so sail.png becomes sail; a name
            // without a dot stays whole.
            std::string base = file.substr(0, file.find_last_of('.'));
            t.Open(1, "Texture: " + std::to_string(m_textureIds[file]) + ", \"Texture::" + base + "\", \"\"");
            t.Line(2, "Type: \"TextureVideoClip\"");
            t.Line(2, "Version: 202");
            t.Line(2, "TextureName: \"Texture::" + base + "\"");
            t.Open(2, "Properties70: ");
            t.Property(3, {"UVSet", "KString", "", "", "\"UVChannel_1\""});
            t.Property(3, {"UseMaterial", "bool", "", "", "1"});
            t.Close(2);
            t.Line(2, "Media: \"Video::" + base + "\"");
            // The folder is prefixed with nothing inserted, so it must carry any separator it
            // needs.
            t.Line(2, "FileName: \"" + m_textureFolder + file + "\"");
            t.Line(2, "RelativeFilename: \"" + m_textureFolder + file + "\"");
            t.Line(2, "ModelUVTranslation: 0,0");
            t.Line(2, "ModelUVScaling: 1,1");
            t.Line(2, "Texture_Alpha_Source: \"None\"");
            t.Line(2, "Cropping: 0,0,0,0");
            t.Close(1);
        }
    }

    // The skeleton's node attributes.
    void LimbAttributes()
    {
        Text& t = m_text;
        for (size_t i = 0; i < m_scene.nodes.size(); ++i)
        {
            if (m_scene.nodes[i].type != NodeType::LimbNode)
                continue;
            t.Open(1, "NodeAttribute: " + std::to_string(m_attributeIds[i]) +
                          ", \"NodeAttribute::" + m_scene.nodes[i].name + "\", \"LimbNode\"");
            t.Open(2, "Properties70: ");
            t.Property(3, {"Size", "double", "Number", "", "1"});
            t.Close(2);
            t.Line(2, "TypeFlags: \"Skeleton\"");
            t.Close(1);
            // Each attribute connects to its own limb model.
            Connect(m_attributeIds[i], m_modelIds[i]);
        }
    }

    void Matrix(int depth, const char* name, const Matrix4d& m)
    {
        // Matrices keep full double precision, unlike geometry.
        m_text.Doubles(depth, name, std::vector<double>(m.begin(), m.end()));
    }

    void SkinsAndBindPose()
    {
        Text& t = m_text;
        // Pose entries are gathered in write order: each skin's mesh node with its mesh bind, then
        // each cluster's bone with its link matrix. Entries are not merged, so a bone in two
        // clusters is listed twice.
        std::vector<std::pair<int, Matrix4d>> poseNodes;
        for (const Skin& skin : m_scene.skins)
        {
            // Skin and cluster ids are taken here, after all AssignIds ids, in the order the
            // objects are written.
            const int64_t skinId = NewId();
            const std::string meshName = m_scene.nodes[skin.meshNode].name;
            t.Open(1, "Deformer: " + std::to_string(skinId) + ", \"Deformer::" + meshName + "Skin\", \"Skin\"");
            t.Line(2, "Version: 101");
            t.Line(2, "Link_DeformAcuracy: 50");
            t.Close(1);
            // The skin deforms the geometry of its mesh node, not the model.
            Connect(skinId, m_geometryIds[skin.meshNode]);
            poseNodes.emplace_back(skin.meshNode, skin.meshBind);
            for (const Cluster& c : skin.clusters)
            {
                const int64_t clusterId = NewId();
                t.Open(1, "Deformer: " + std::to_string(clusterId) +
                              ", \"SubDeformer::" + m_scene.nodes[c.boneNode].name + "\", \"Cluster\"");
                t.Line(2, "Version: 100");
                t.Line(2, "UserData: \"\", \"\"");
                t.Ints(2, "Indexes", std::vector<int64_t>(c.indices.begin(), c.indices.end()));
                t.Doubles(2, "Weights", c.weights);
                Matrix(2, "Transform", c.transform);
                Matrix(2, "TransformLink", c.transformLink);
                t.Close(1);
                // A cluster hangs under its skin, and the bone's model links to the cluster.
                Connect(clusterId, skinId);
                Connect(m_modelIds[c.boneNode], clusterId);
                poseNodes.emplace_back(c.boneNode, c.transformLink);
            }
        }
        // No skins means no pose, matching the Pose count of 0 in Definitions.
        if (poseNodes.empty())
            return;
        const int64_t poseId = NewId();
        t.Open(1, "Pose: " + std::to_string(poseId) + ", \"Pose::BIND_POSES\", \"BindPose\"");
        t.Line(2, "Type: \"BindPose\"");
        t.Line(2, "Version: 100");
        t.Line(2, "NbPoseNodes: " + std::to_string(poseNodes.size()));
        for (const auto& pn : poseNodes)
        {
            t.Open(2, "PoseNode: ");
            t.Line(3, "Node: " + std::to_string(m_modelIds[pn.first]));
            Matrix(3, "Matrix", pn.second);
            t.Close(2);
        }
        t.Close(1);
    }

    // One stack: stack -> layer -> one curve node per (node, channel) -> one curve per component.
    void Animation(const AnimationStack& stack)
    {
        Text& t = m_text;
        // Stack and layer take consecutive ids; after them, each curve node's id comes before the
        // ids of its own curves.
        const int64_t stackId = NewId(), layerId = NewId();
        t.Open(1, "AnimationStack: " + std::to_string(stackId) + ", \"AnimStack::" + stack.name + "\", \"\"");
        t.Open(2, "Properties70: ");
        // The start and stop frames are converted to ticks for both the local and the reference
        // range.
        t.Property(3, {"LocalStart", "KTime", "Time", "", std::to_string(Ticks(stack.startFrame))});
        t.Property(3, {"LocalStop", "KTime", "Time", "", std::to_string(Ticks(stack.stopFrame))});
        t.Property(3, {"ReferenceStart", "KTime", "Time", "", std::to_string(Ticks(stack.startFrame))});
        t.Property(3, {"ReferenceStop", "KTime", "Time", "", std::to_string(Ticks(stack.stopFrame))});
        t.Close(2);
        t.Close(1);
        t.Open(1, "AnimationLayer: " + std::to_string(layerId) + ", \"AnimLayer::BaseLayer\", \"\"");
        t.Close(1);
        Connect(layerId, stackId);

        // Curve nodes in first-appearance order of (node, channel).
        std::vector<std::pair<int, Channel>> order;
        // Groups keep curves in stack order, and order records each (node, channel) the first time
        // it appears.
        std::map<std::pair<int, Channel>, std::vector<const Curve*>> groups;
        for (const Curve& c : stack.curves)
        {
            auto key = std::make_pair(c.node, c.channel);
            if (groups.find(key) == groups.end())
                order.push_back(key);
            groups[key].push_back(&c);
        }
        for (const auto& key : order)
        {
            const int64_t curveNodeId = NewId();
            const Node& node = m_scene.nodes[key.first];
            // The curve node's default values are the node's static transform for that channel.
            const Vec3d& base = key.second == Channel::Translation ? node.translation
                                : key.second == Channel::Rotation  ? node.rotation
                                                                   : node.scaling;
            t.Open(1, "AnimationCurveNode: " + std::to_string(curveNodeId) +
                          ", \"AnimCurveNode::" + ChannelShortName(key.second) + "\", \"\"");
            t.Open(2, "Properties70: ");
            t.Property(3, {"d|X", "Number", "", "A", Num(base.x)});
            t.Property(3, {"d|Y", "Number", "", "A", Num(base.y)});
            t.Property(3, {"d|Z", "Number", "", "A", Num(base.z)});
            t.Close(2);
            t.Close(1);
            Connect(curveNodeId, layerId);
            // Each curve node links once to the layer, and once by OP to the model's Lcl property
            // it animates.
            Connect(curveNodeId, m_modelIds[key.first], ChannelProperty(key.second));
            for (const Curve* c : groups[key])
                AnimationCurve(*c, curveNodeId);
        }
    }

    void AnimationCurve(const Curve& c, int64_t curveNodeId)
    {
        Text& t = m_text;
        const int64_t curveId = NewId();
        t.Open(1, "AnimationCurve: " + std::to_string(curveId) + ", \"AnimCurve::\", \"\"");
        t.Line(2, "Default: 0");
        t.Line(2, "KeyVer: 4009");
        std::vector<int64_t> times;
        times.reserve(c.frames.size());
        // Key times are converted from frames to ticks; the values are narrowed to float when
        // written.
        for (int64_t f : c.frames)
            times.push_back(Ticks(f));
        t.Ints(2, "KeyTime", times);
        t.Floats(2, "KeyValueFloat", c.values);
        // One shared attribute: linear interpolation for every key.
        t.Ints(2, "KeyAttrFlags", std::vector<int64_t>{4});
        t.Ints(2, "KeyAttrDataFloat", std::vector<int64_t>{0, 0, 0, 0});
        // The reference count covers every key, so the single flag and data entry apply to all of
        // them.
        t.Ints(2, "KeyAttrRefCount", std::vector<int64_t>{static_cast<int64_t>(c.frames.size())});
        t.Close(1);
        // Each curve connects to the component property of its curve node; Validate keeps
        // component in 0..2.
        static const char* const kComponents[] = {"d|X", "d|Y", "d|Z"};
        Connect(curveId, curveNodeId, kComponents[c.component]);
    }

    void Takes()
    {
        Text& t = m_text;
        t.Open(0, "Takes: ");
        // The current take is the first stack, or empty when there are no stacks.
        t.Line(1, "Current: \"" + (m_scene.stacks.empty() ? std::string() : m_scene.stacks.front().name) + "\"");
        for (const AnimationStack& stack : m_scene.stacks)
        {
            // Each take repeats its stack's tick range for both local and reference time.
            const std::string range =
                std::to_string(Ticks(stack.startFrame)) + "," + std::to_string(Ticks(stack.stopFrame));
            t.Open(1, "Take: \"" + stack.name + "\"");
            t.Line(2, "FileName: \"" + stack.name + ".tak\"");
            t.Line(2, "LocalTime: " + range);
            t.Line(2, "ReferenceTime: " + range);
            t.Close(1);
        }
        t.Close(0);
    }

    const Scene& m_scene;
    // A reference, so the folder string must outlive this Document.
    const std::string& m_textureFolder;
    Text m_text;
    std::string m_connections;
    int64_t m_nextId = 1000000;
    std::vector<int64_t> m_modelIds, m_geometryIds, m_attributeIds, m_materialIds;
    // Maps a texture file name to its id; m_textureOrder keeps the first-appearance order that the
    // map cannot.
    std::map<std::string, int64_t> m_textureIds;
    std::vector<std::string> m_textureOrder;
};
} // namespace

FbxWriter::FbxWriter(std::string textureFolder) : textureFolder_(std::move(textureFolder)) {}

std::string FbxWriter::Write(const Scene& scene) const
{
    // Validation throws std::invalid_argument before any text is built.
    Validate(scene);
    return Document(scene, textureFolder_).Write();
}

void FbxWriter::WriteFile(const Scene& scene, const std::string& path) const
{
    const std::string text = Write(scene);
    // trunc empties an existing file as soon as it is opened.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the text, so checking the stream after close also catches a failed flush;
    // any failure throws std::runtime_error.
    file.close();
    if (!file)
        throw std::runtime_error("Cannot write FBX file " + path);
}

} // namespace fbx
