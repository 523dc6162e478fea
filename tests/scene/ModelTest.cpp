/*
 * Tests of Model's tree: a parent's box grows to enclose each child's box, and its centre and
 * radius follow. AddChild refuses a node that already has a parent, the node itself, an ancestor,
 * and null. Destroying a parent also destroys its children. Spheres reach world space through
 * their owner's GetSphereTransform. CountingModel bumps a shared counter in its destructor, so
 * that counter must be reset before the scope it measures.
 */
#include "scene/Model.h"

#include "lighting/SphereRepresentation.h"
#include "scene/ActivatableModel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Destructions of CountingModel and its subclasses, summed over all tests.
int g_destroyed = 0;

class CountingModel : public Model
{
public:
    CountingModel(const float box[6], SphereRepresentation* spheres = nullptr)
        : Model(nullptr, "node", box, true, spheres)
    {
    }
    ~CountingModel() override { ++g_destroyed; }
    void Render(const Matrix*, float, float, SHLighting*, RenderPass, RenderTargetMap*) override {}
};

class Switchable : public CountingModel, public ActivatableModel
{
public:
    explicit Switchable(const float box[6]) : CountingModel(box)
    {
        // Both flags start on, so the test can see SetRender and SetAnimate turn them off.
        m_render = true;
        m_animate = true;
    }
};

TEST(ModelTest, ChildBoxesGrowTheParent)
{
    const float parentBox[6] = {0, 0, 0, 2, 2, 2};
    struct Case
    {
        const char* name;
        float child[6];
        float box[6];
    };
    // Each expected box is the union of parentBox and the child's box. For "sticks out in x" the
    // child's max x of 4 exceeds 2, so the max corner becomes (4, 2, 2).
    const Case cases[] = {
        {"inside", {0.5f, 0.5f, 0.5f, 1, 1, 1}, {0, 0, 0, 2, 2, 2}},
        {"sticks out in x", {1, 0, 0, 4, 1, 1}, {0, 0, 0, 4, 2, 2}},
        {"larger everywhere", {-1, -2, -3, 3, 4, 5}, {-1, -2, -3, 3, 4, 5}},
    };
    for (const Case& c : cases)
    {
        CountingModel parent(parentBox);
        ASSERT_TRUE(parent.AddChild(new CountingModel(c.child)));
        for (int a = 0; a < 3; ++a)
        {
            EXPECT_EQ(parent.GetBoxMin()[a], c.box[a]) << c.name;
            EXPECT_EQ(parent.GetBoxMax()[a], c.box[a + 3]) << c.name;
        }
        // The centre is the box's midpoint. For "inside" it is (1, 1, 1); only x and z are
        // checked.
        const Vec3 centre((c.box[0] + c.box[3]) / 2, (c.box[1] + c.box[4]) / 2, (c.box[2] + c.box[5]) / 2);
        EXPECT_EQ(parent.GetCenter().x, centre.x) << c.name;
        EXPECT_EQ(parent.GetCenter().z, centre.z) << c.name;
        // The radius is the distance from the centre to the max corner: sqrt(3) for "inside".
        const float dx = c.box[3] - centre.x, dy = c.box[4] - centre.y, dz = c.box[5] - centre.z;
        EXPECT_FLOAT_EQ(parent.GetRadius(), std::sqrt(dx * dx + dy * dy + dz * dz)) << c.name;
    }
    const float point[6] = {1, 2, 3, 1, 2, 3};
    // A box whose low and high corners coincide has radius zero.
    EXPECT_EQ(CountingModel(point).GetRadius(), 0.0f);
}

TEST(ModelTest, RefusedChildrenAndOwnership)
{
    const float box[6] = {0, 0, 0, 1, 1, 1};
    g_destroyed = 0;
    {
        CountingModel root(box);
        CountingModel* child = new CountingModel(box);
        CountingModel* grandchild = new CountingModel(box, new SphereRepresentation(3, 10));
        ASSERT_TRUE(root.AddChild(child));
        ASSERT_TRUE(child->AddChild(grandchild));
        CountingModel other(box);

        EXPECT_FALSE(other.AddChild(child)); // already has a parent
        EXPECT_FALSE(root.AddChild(&root));  // itself
        // root is the grandchild's ancestor, so accepting it would make a cycle. The || fails the
        // check if either call is accepted.
        EXPECT_FALSE(grandchild->AddChild(&root) || grandchild->AddChild(nullptr));
        EXPECT_EQ(root.GetParent(), nullptr); // an ancestor stays an ancestor
        EXPECT_TRUE(other.GetChildren().empty());
        ASSERT_EQ(root.GetChildren().size(), 1u);
        EXPECT_EQ(root.GetChildren()[0], child);
        EXPECT_EQ(child->GetParent(), &root);
        EXPECT_EQ(root.GetName(), "node");

        Matrix m;
        // A plain model's sphere transform has unit scale and no translation.
        root.GetSphereTransform(&m, 0);
        EXPECT_EQ(m.m[0][0], 1.0f);
        EXPECT_EQ(m.m[3][0], 0.0f);
    }
    // root and other die at the end of the scope; child and grandchild die through their parents.
    EXPECT_EQ(g_destroyed, 4); // root, other, child, grandchild (with its sphere set, checked by ASan)

    Switchable switchable(box);
    EXPECT_TRUE(switchable.GetRender() && switchable.GetAnimate());
    // Calls through the ActivatableModel base change the same flags the Switchable reports.
    ActivatableModel& flags = switchable;
    flags.SetRender(false);
    flags.SetAnimate(false);
    EXPECT_FALSE(switchable.GetRender() || switchable.GetAnimate());
}
// A model that doubles its spheres and moves them by (1, 2, 3), as a skinned model's bones would.
class PlacedModel : public CountingModel
{
public:
    using CountingModel::CountingModel;
    Matrix* GetSphereTransform(Matrix* out, int sphereIndex) const override
    {
        *out = Matrix::Identity();
        // Scale 2 first, then translate by (1 + sphereIndex, 2, 3) in the row-vector translation
        // slots.
        out->m[0][0] = out->m[1][1] = out->m[2][2] = 2.0f;
        out->m[3][0] = 1.0f + sphereIndex;
        out->m[3][1] = 2.0f;
        out->m[3][2] = 3.0f;
        return out;
    }
};

TEST(ModelTest, SpheresReachTheWorldThroughTheOwner)
{
    const float box[6] = {0, 0, 0, 1, 1, 1};
    SphereRepresentation* spheres = new SphereRepresentation(2, 10);
    spheres->GetSpheres()[0] = Vec4(1, 0, 0, 0.5f);
    spheres->GetSpheres()[1] = Vec4(0, 1, 0, 0.0f);
    PlacedModel model(box, spheres);
    Vec3 centre;
    float radius = -1;
    // Sphere 0 at (1, 0, 0) scales to (2, 0, 0) and moves by (1, 2, 3) to (3, 2, 3). Its radius of
    // 0.5 doubles to 1.
    spheres->GetWorldSphere(model, 0, &centre, &radius);
    EXPECT_EQ(centre.x, 3.0f);
    EXPECT_EQ(centre.y, 2.0f);
    EXPECT_EQ(centre.z, 3.0f);
    EXPECT_EQ(radius, 1.0f);
    // Sphere 1 at (0, 1, 0) scales to (0, 2, 0) and moves by (2, 2, 3) to (2, 4, 3). A zero radius
    // stays zero under scaling.
    spheres->GetWorldSphere(model, 1, &centre, &radius);
    EXPECT_EQ(centre.x, 2.0f);
    EXPECT_EQ(centre.y, 4.0f);
    EXPECT_EQ(radius, 0.0f);
}
} // namespace
