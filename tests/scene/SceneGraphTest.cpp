// The scene graph's gathering of blocker spheres, on the CPU: world placement of each sphere
// (centre and radius through the owner's sphere transform), zero radii left out, and the
// order children first, then the parent, subtree by subtree.
#include "scene/SceneGraph.h"

#include "tests/scene/SceneBuilders.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Each sphere's radius doubles as its label in the expectations.
scenetest::SphereNode* Node(const std::vector<Vec4>& spheres, const Matrix& transform)
{
    return new scenetest::SphereNode("node", spheres, Vec3(0, 0, 0), transform);
}

Matrix ScaleTranslate(float s, float x, float y, float z)
{
    Matrix m = Matrix::Identity();
    m.m[0][0] = m.m[1][1] = m.m[2][2] = s;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

TEST(SceneGraphSpheresTest, ChildrenBeforeParentsInWorldSpace)
{
    const Matrix identity = Matrix::Identity();
    // root { a { c }, b (no set) { d } } and a second top-level model e.
    auto* root = Node({{0, 0, 0, 1}, {0, 0, 0, 0}}, identity); // the zero radius is left out
    auto* a = Node({{0, 0, 0, 2}}, identity);
    auto* c = Node({{1, 0, 0, 3}, {0, 1, 0, 4}}, ScaleTranslate(2, 10, 0, 0));
    auto* b = Node({}, identity);
    auto* d = Node({{0, 0, 0, 0}, {0, 0, 1, 5}}, ScaleTranslate(0.5f, 0, -4, 0));
    auto* e = Node({{0, 0, 0, 6}}, identity);
    ASSERT_TRUE(a->AddChild(c));
    ASSERT_TRUE(root->AddChild(a));
    ASSERT_TRUE(b->AddChild(d));
    ASSERT_TRUE(root->AddChild(b));

    std::vector<Vec4> spheres;
    for (Model* top : {static_cast<Model*>(root), static_cast<Model*>(e)})
        SceneGraph::CollectSpheres(spheres, top);
    const Vec4 expected[] = {
        {12, 0, 0, 6},       // c: centre × 2 + (10, 0, 0), radius × 2
        {10, 2, 0, 8},       //
        {0, 0, 0, 2},        // a
        {0, -4, 0.5f, 2.5f}, // d, below its parent b which has no set
        {0, 0, 0, 1},        // root
        {0, 0, 0, 6},        // e
    };
    ASSERT_EQ(spheres.size(), std::size(expected));
    for (size_t i = 0; i < spheres.size(); ++i)
    {
        EXPECT_FLOAT_EQ(spheres[i].x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(spheres[i].y, expected[i].y) << i;
        EXPECT_FLOAT_EQ(spheres[i].z, expected[i].z) << i;
        EXPECT_FLOAT_EQ(spheres[i].w, expected[i].w) << i;
    }
    delete root;
    delete e;
}
} // namespace
