// A bone of a skinned model's skeleton: its place in the bones array, the tree links (first
// child, next sibling), the bind-pose position, the bind, current and skin matrices and the
// vertices it moves with their weights.
#pragma once

#include "core/math/Matrix.h"
#include "core/math/Vec3.h"

#include <string>
#include <vector>

class Bone
{
public:
    int Index = 0;
    std::string Name;
    Bone* FirstChild = nullptr;
    Bone* NextSibling = nullptr;
    Vec3 Position;
    Matrix BindMatrix = Matrix::Identity();
    Matrix CurrentMatrix = Matrix::Identity();
    // bind matrix × current matrix: carries a bind-pose point to its animated place.
    Matrix SkinMatrix = Matrix::Identity();
    // Vertex indices the bone moves and their weights, parallel.
    std::vector<int> ControlPointIndices;
    std::vector<float> Weights;
};
