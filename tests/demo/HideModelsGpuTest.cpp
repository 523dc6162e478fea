// Which models of the indoor scene wait hidden for the treasure time: a table of model kinds
// and materials with the answer each must get, read back from the models' render flags and the
// entries added to the timeline (not from the rule the director uses to choose them).
#include "demo/Main.h"
#include "demo/Script.h"
#include "scene/Bone.h"
#include "scene/Material.h"
#include "scene/SkinnedModel.h"
#include "scene/StaticModel.h"
#include "scene/VertexLayouts.h"
#include "tests/core/effect/EffectFixture.h"

#include <memory>
#include <string>
#include <vector>

namespace
{
// A material that only carries its property; it draws nothing.
class PropertyMaterial : public Material
{
public:
    explicit PropertyMaterial(MaterialProperty* property) : Material(Core::Instance, property, "Nothing.fx") {}
    void Render(const Matrix*, unsigned, RenderPass) override {}
};

// A model kind of its own built on the static model.
class DerivedStatic : public StaticModel
{
public:
    using StaticModel::StaticModel;
};

class HideModelsTest : public EffectFixture
{
protected:
    void SetUp() override
    {
        EffectFixture::SetUp();
        WriteShader("Nothing.fx", "float Unused;\n");
    }

    // First material: 'r' receiver, 'n' not a receiver, '0' without a property; "" no material.
    static StaticModel::MaterialList Materials(const std::string& kinds)
    {
        StaticModel::MaterialList list;
        for (char kind : kinds)
        {
            MaterialProperty* property = nullptr;
            if (kind != '0')
            {
                property = new MaterialProperty;
                property->SHReceiver = kind == 'r';
            }
            list.emplace_back(new PropertyMaterial(property));
        }
        return list;
    }

    enum class Kind
    {
        Static,
        Skinned,
        Derived
    };

    static Model* Make(const std::string& name, Kind kind, const std::string& materials)
    {
        const float box[6] = {0, 0, 0, 1, 1, 1};
        const std::vector<int> ends(materials.size(), 0);
        const int stride = int(sizeof(VertexUntextured));
        switch (kind)
        {
        case Kind::Skinned:
            return new SkinnedModel(name, nullptr, {}, {}, stride, 0, Materials(materials), ends, nullptr, box, nullptr,
                                    {}, nullptr, true);
        case Kind::Derived:
            return new DerivedStatic(name, nullptr, {}, {}, stride, 0, Materials(materials), ends, nullptr, box,
                                     nullptr, true);
        default:
            return new StaticModel(name, nullptr, {}, {}, stride, 0, Materials(materials), ends, nullptr, box, nullptr,
                                   true);
        }
    }
};

TEST_F(HideModelsTest, OnlyPlainStaticModelsWhoseFirstMaterialReceivesWait)
{
    struct Case
    {
        const char* name;
        Kind kind;
        const char* materials;
        int parent; // index of an earlier case, -1 for a top-level model
        bool hidden;
    } cases[] = {
        {"receiver", Kind::Static, "r", -1, true},
        {"plain", Kind::Static, "n", -1, false},
        {"second receives", Kind::Static, "nr", -1, false},
        {"first of two receives", Kind::Static, "rn", -1, true},
        {"no material", Kind::Static, "", -1, false},
        {"no property", Kind::Static, "0", -1, false},
        {"skinned receiver", Kind::Skinned, "r", -1, false},
        {"derived receiver", Kind::Derived, "r", -1, false},
        {"receiver under a plain model", Kind::Static, "r", 1, true},
        {"receiver under a receiver", Kind::Static, "r", 0, true},
        {"receiver under a skinned model", Kind::Static, "r", 6, true},
        {"plain under a receiver", Kind::Static, "n", 0, false},
    };
    std::vector<Model*> models, topLevel;
    std::vector<std::unique_ptr<Model>> owners;
    for (const Case& c : cases)
    {
        Model* model = Make(c.name, c.kind, c.materials);
        models.push_back(model);
        if (c.parent < 0)
        {
            topLevel.push_back(model);
            owners.emplace_back(model);
        }
        else
            models[c.parent]->AddChild(model);
    }
    const auto renders = [&](size_t i) {
        return dynamic_cast<ActivatableModel*>(models[i])->GetRender();
    };
    for (size_t i = 0; i < models.size(); ++i)
        ASSERT_TRUE(renders(i)) << cases[i].name;

    Script script;
    Main::HideModelsUntil(topLevel, 90.0f, script, Main::SHReceiverPart);
    size_t hiddenCount = 0;
    for (size_t i = 0; i < models.size(); ++i)
    {
        EXPECT_EQ(renders(i), !cases[i].hidden) << cases[i].name;
        hiddenCount += cases[i].hidden;
    }
    EXPECT_EQ(script.GetEntryCount(), hiddenCount);

    script.Update(89.9f);
    for (size_t i = 0; i < models.size(); ++i)
        EXPECT_EQ(renders(i), !cases[i].hidden) << cases[i].name << " before 90 s";
    script.Update(0.1f);
    for (size_t i = 0; i < models.size(); ++i)
        EXPECT_TRUE(renders(i)) << cases[i].name << " at 90 s";
    EXPECT_EQ(script.GetEntryCount(), 0u);
}
} // namespace
