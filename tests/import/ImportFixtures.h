// Scenes for the import tests, described in code and written with the project's FBX writer:
// a small scene with every feature the import reads, and variants for the conversions and the
// bad inputs. ToBinary re-encodes a text file as binary FBX 7.4 (FbxTextToBinary, which
// writes the same records with typed binary properties).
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

// A scene of one closed box mesh named name at the origin, with the given node properties.
fbx::Scene BoxScene(const std::string& name, const std::vector<fbx::Property>& properties = {});

std::string ToBinary(const std::string& text);

} // namespace fixtures
