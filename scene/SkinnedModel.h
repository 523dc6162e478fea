// A static model with a skeleton: up to four bones per vertex (their indices and weights
// appended to every vertex), key-frame animations sampled on the CPU every update, and the skin
// matrices uploaded to "BoneMatrices" before each draw. Skinned models are never culled.
#pragma once

#include "scene/Animation.h"
#include "scene/Bone.h"
#include "scene/StaticModel.h"

#include <array>

class CoreEffectMatrixVariable;

class SkinnedModel : public StaticModel
{
public:
    // As StaticModel, with vertices in an unskinned layout (stride 52, 60 or 68); the blend data
    // are appended here, so the model's stride grows by 32. bones holds every bone of the tree at
    // its index; root is the first bone of the top-level chain (null without bones).
    SkinnedModel(const std::string& name, Core* core, std::vector<uint32_t> indices, std::vector<uint8_t> vertices,
                 int stride, int vertexCount, MaterialList materials, std::vector<int> rangeEnds,
                 const Matrix* parentTransform, const float box[6], SphereRepresentation* spheres,
                 std::vector<std::unique_ptr<Bone>> bones, Bone* root, bool castsShadow);
    ~SkinnedModel() override;

    // The skin matrix of the bone nearest to the sphere's centre (local × parent without bones).
    Matrix* GetSphereTransform(Matrix* out, int sphereIndex) const override;
    // Vertex 0 as its bones carry it: the weighted sum of its skinned places (weights as stored).
    Vec3* GetPosition(Vec3* out) const override;
    // Advances the current animation and poses the bones (when the animate flag is on).
    void Update(float dt, float time) override;
    void Render(const Matrix* parentTransform, float dt, float time, SHLighting* lighting, RenderPass pass,
                RenderTargetMap* targets) override;

    // Appends an animation (owned); the first one appended becomes current at time 0.
    void AddAnimation(std::unique_ptr<Animation> animation);
    const std::vector<std::unique_ptr<Animation>>& GetAnimations() const { return m_animations; }
    Animation* GetCurrentAnimation() const { return m_currentAnimation; }
    // Makes animation (one of this model's, or null) current at time 0.
    void SetCurrentAnimation(Animation* animation);
    float GetAnimationTime() const { return m_animationTime; }

    const std::vector<std::unique_ptr<Bone>>& GetBones() const { return m_bones; }
    Bone* GetRootBone() const { return m_root; }
    // The bone whose bind position is nearest to point, the first in pre-order on a tie; null
    // without bones.
    Bone* FindNearestBone(const Vec3& point) const;

    // Poses the bones from rows from and to of animation blended by blend: translation and
    // scale interpolated, rotation slerped, current = S × R × T and skin = bind × current. Keys
    // naming a bone outside the bones array are skipped.
    void Pose(const Animation& animation, unsigned from, unsigned to, float blend);

    // Per vertex, the up to four bones (pre-order) that list it, with the vertex's place in each
    // bone's list; null / 0 for an empty slot.
    struct Influence
    {
        std::array<const Bone*, 4> Bones{};
        std::array<unsigned, 4> Entries{};
    };
    const std::vector<Influence>& GetInfluences() const { return m_influences; }

private:
    void AssignBoneInfluences();
    std::vector<uint8_t> AppendBlendData(const std::vector<uint8_t>& vertices) const;

    std::vector<Influence> m_influences;
    std::vector<const Bone*> m_sphereBones;
    Bone* m_root = nullptr;
    Animation* m_currentAnimation = nullptr;
    float m_animationTime = 0.0f;
    std::vector<std::unique_ptr<Animation>> m_animations;
    std::vector<std::unique_ptr<Bone>> m_bones;
    CoreEffectMatrixVariable* m_boneMatrices = nullptr;
    std::vector<Matrix> m_skinMatrices; // upload scratch, kept between frames
    Vec3 m_firstVertexPosition;
};
