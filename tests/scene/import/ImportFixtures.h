// Scenes for the import tests, described in code and written with the project's FBX writer:
// a small scene with every feature the import reads, variants for the conversions and the
// bad inputs, and the parts they are built from (the writer's own tests use them too). ToBinary
// re-encodes a text file as binary FBX 7.4 (FbxTextToBinary, which writes the same records with
// typed binary properties).
#pragma once

#include "tools/fbx/FbxScene.h"

#include <string>

namespace fixtures
{

// Nodes, top level in order: Group (null, at (100, 0, 0)) with Box (mesh, two materials,
// user properties) with Lid (mesh, no UVs, no normals in the file) below it, and flame01 (at
// (7, 8, 9) inside Group); Body (skinned strip of two triangles on the bones Root -> Wing,
// animated by the take "Flight"); Root; Quad (one four-cornered polygon).
fbx::Scene SmallScene();
std::string SmallSceneText();

// Appends an axis-aligned box as 12 triangles with outward normals and one UV pair per corner;
// the top face (+y) gets materialOfTop, the others materialOfSide.
void AddBox(fbx::Mesh& mesh, const fbx::Vec3d& lo, const fbx::Vec3d& hi, int materialOfSide = 0, int materialOfTop = 0);

// The nodes AddGroupedBox adds, as indices into the scene's nodes.
struct GroupedBox
{
    int group, box;
};

// Appends Group (a null node at (100, 0, 0)) with Box below it: a 10-unit AddBox mesh whose top
// face takes the second material, at (1, 2, 3) and turned 90 degrees about y, with the given
// materials and node properties.
GroupedBox AddGroupedBox(fbx::Scene& scene, const std::vector<int>& materials,
                         const std::vector<fbx::Property>& boxProperties);

// The nodes AddSkinnedStrip adds, as indices into the scene's nodes.
struct SkinnedStrip
{
    int body, root, wing;
};

// Appends Body (a strip of two triangles with normals and UVs, one material, the given node
// properties) and its skeleton Root (at (5, 0, 0)) -> Wing (at (0, 1, 0)), with the skin
// binding its control points to both bones.
SkinnedStrip AddSkinnedStrip(fbx::Scene& scene, int material, const std::vector<fbx::Property>& bodyProperties = {});

// Appends Quad: a mesh of one four-cornered polygon, no normals or UVs.
void AddQuad(fbx::Scene& scene);

// A scene of one closed box mesh named name at the origin, with the given node properties.
fbx::Scene BoxScene(const std::string& name, const std::vector<fbx::Property>& properties = {});

std::string ToBinary(const std::string& text);

} // namespace fixtures
