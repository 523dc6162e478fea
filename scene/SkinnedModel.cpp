/*
 * Turns a bone hierarchy with per-bone vertex lists into a skinned vertex buffer, and poses it
 * each frame. The constructor picks up to four bone influences per vertex in pre-order walk order
 * and appends their indices and weights after each vertex's own bytes. It also ties each blocker
 * sphere to its nearest bone and looks up the bone-matrix array in the first material's effect.
 * Update samples the current animation, and Pose rebuilds each keyed bone's skin matrix, which
 * Render uploads as one array and GetSphereTransform and GetPosition read.
 */
#include "scene/SkinnedModel.h"

#include "core/CoreExc.h"
#include "core/effect/CoreEffect.h"
#include "core/effect/Effect.h"
#include "core/math/CoreMath.h"
#include "lighting/SphereRepresentation.h"
#include "scene/VertexLayouts.h"

#include <cstring>

namespace
{
// Calls visit on every bone of the chain that starts at first, in pre-order: a bone, then its
// first child's subtree, then its next sibling's. At most limit bones are visited, so broken
// links that loop cannot hang the walk.
template <typename Visit>
void VisitPreOrder(Bone* first, size_t limit, Visit visit)
{
    // An explicit stack replaces recursion; the sibling is pushed before the child, so the child's
    // subtree is popped and visited first.
    std::vector<Bone*> pending;
    if (first)
        pending.push_back(first);
    // Counting visits against limit (the bone count) stops the walk on looping links; a bone
    // reached twice is also counted twice.
    for (size_t visited = 0; !pending.empty() && visited < limit; ++visited)
    {
        Bone* bone = pending.back();
        pending.pop_back();
        visit(bone);
        if (bone->NextSibling)
            pending.push_back(bone->NextSibling);
        if (bone->FirstChild)
            pending.push_back(bone->FirstChild);
    }
}
} // namespace

SkinnedModel::SkinnedModel(const std::string& name, Core* core, std::vector<uint32_t> indices,
                           std::vector<uint8_t> vertices, int stride, int vertexCount, MaterialList materials,
                           std::vector<int> rangeEnds, const Matrix* parentTransform, const float box[6],
                           SphereRepresentation* spheres, std::vector<std::unique_ptr<Bone>> bones, Bone* root,
                           bool castsShadow)
    : StaticModel(name, core, std::move(indices), stride, vertexCount, std::move(materials), std::move(rangeEnds),
                  parentTransform, box, spheres, castsShadow),
      m_root(root),
      m_bones(std::move(bones))
{
    // Example: stride 32 and 100 vertices need exactly 3200 bytes; each vertex must be at least
    // one Vec3 long, since its first bytes are read as a position.
    if (vertices.size() != static_cast<size_t>(stride) * static_cast<size_t>(vertexCount) ||
        (vertexCount > 0 && stride < static_cast<int>(sizeof(Vec3))))
        throw CoreInvalidParameter("Model vertex data do not match the vertex count");
    // AppendBlendData reads m_stride as the unskinned stride and needs the influences, so both run
    // before the stride is widened.
    AssignBoneInfluences();
    const std::vector<uint8_t> skinned = AppendBlendData(vertices);
    m_stride = stride + static_cast<int>(sizeof(BlendData));
    if (vertexCount > 0)
        std::memcpy(&m_firstVertexPosition, vertices.data(), sizeof(Vec3));
    CreateVertexBuffer(skinned);
    // Every material of the model shares "Shader.fx"; without materials nothing draws.
    if (!m_materials.empty() && m_materials[0])
        m_boneMatrices =
            m_materials[0]->GetEffect()->m_effect->GetVariableByName<CoreEffectMatrixVariable>("BoneMatrices");
    if (m_spheres)
    {
        // Each sphere is tied to the bone whose stored position is nearest its centre, which
        // GetSphereTransform then follows.
        m_sphereBones.resize(static_cast<size_t>(m_spheres->GetCount()));
        for (size_t i = 0; i < m_sphereBones.size(); ++i)
        {
            const Vec4& sphere = m_spheres->GetSpheres()[i];
            m_sphereBones[i] = FindNearestBone(Vec3(sphere.x, sphere.y, sphere.z));
        }
    }
}

SkinnedModel::~SkinnedModel() = default;

void SkinnedModel::AssignBoneInfluences()
{
    // Every vertex starts with no bones; used counts each vertex's filled slots, at most four, and
    // indices outside the vertex range are ignored below.
    m_influences.assign(static_cast<size_t>(m_vertexCount), Influence{});
    std::vector<uint8_t> used(static_cast<size_t>(m_vertexCount), 0);
    VisitPreOrder(m_root, m_bones.size(), [&](const Bone* bone) {
        for (size_t entry = 0; entry < bone->ControlPointIndices.size(); ++entry)
        {
            const int vertex = bone->ControlPointIndices[entry];
            if (vertex < 0 || vertex >= m_vertexCount)
                continue;
            Influence& influence = m_influences[static_cast<size_t>(vertex)];
            uint8_t& count = used[static_cast<size_t>(vertex)];
            // A bone counts once per vertex, at the first place it lists the vertex.
            if (count == 4 || (count > 0 && influence.Bones[count - 1] == bone))
                continue;
            // Once a vertex has four bones, any further bone reaching it is dropped; which four
            // stay follows the pre-order walk, not the size of the weights.
            influence.Bones[count] = bone;
            // The entry index is stored rather than the weight, so AppendBlendData and GetPosition
            // both look the weight up in the same bone's list.
            influence.Entries[count] = static_cast<unsigned>(entry);
            ++count;
        }
    });
}

std::vector<uint8_t> SkinnedModel::AppendBlendData(const std::vector<uint8_t>& vertices) const
{
    const size_t stride = static_cast<size_t>(m_stride);
    const size_t skinnedStride = stride + sizeof(BlendData);
    // Example: a 32-byte vertex becomes 32 + sizeof(BlendData) bytes, its own bytes first and the
    // blend data after them.
    std::vector<uint8_t> out(skinnedStride * static_cast<size_t>(m_vertexCount));
    for (size_t v = 0; v < static_cast<size_t>(m_vertexCount); ++v)
    {
        std::memcpy(&out[v * skinnedStride], &vertices[v * stride], stride);
        BlendData blend{};
        const Influence& influence = m_influences[v];
        for (int slot = 0; slot < 4; ++slot)
        {
            const Bone* bone = influence.Bones[slot];
            // Empty slots keep index 0 and weight 0 from the zeroed BlendData.
            if (!bone)
                continue;
            blend.BoneIndices[slot] = static_cast<uint32_t>(bone->Index);
            const unsigned entry = influence.Entries[slot];
            // Weights are copied as listed, not renormalised over the kept slots; an entry past
            // the bone's weight list gives 0.
            blend.Weights[slot] = entry < bone->Weights.size() ? bone->Weights[entry] : 0.0f;
        }
        std::memcpy(&out[v * skinnedStride + stride], &blend, sizeof(BlendData));
    }
    return out;
}

Bone* SkinnedModel::FindNearestBone(const Vec3& point) const
{
    Bone* nearest = nullptr;
    // best is read only after nearest is set, so its start value does not matter; ties keep the
    // earlier bone in walk order, and with no root the result is null.
    float best = 0.0f;
    VisitPreOrder(m_root, m_bones.size(), [&](Bone* bone) {
        const Vec3 d = bone->Position - point;
        const float distance = Vec3LengthSq(&d);
        if (!nearest || distance < best)
        {
            nearest = bone;
            best = distance;
        }
    });
    return nearest;
}

Matrix* SkinnedModel::GetSphereTransform(Matrix* out, int sphereIndex) const
{
    // An in-range sphere with a bone is placed by that bone's skin matrix alone; spheres without a
    // bone, or out-of-range indices, fall back to the base placement.
    if (sphereIndex >= 0 && static_cast<size_t>(sphereIndex) < m_sphereBones.size() && m_sphereBones[sphereIndex])
    {
        *out = m_sphereBones[sphereIndex]->SkinMatrix;
        return out;
    }
    return StaticModel::GetSphereTransform(out, sphereIndex);
}

Vec3* SkinnedModel::GetPosition(Vec3* out) const
{
    Vec3 sum(0, 0, 0);
    // The first vertex is skinned by its bones, each skin matrix applied, weighted and summed.
    // Example: two bones of weight 0.5 moving it to (2,0,0) and (4,0,0) give (3,0,0); with no
    // influences the result is the origin.
    if (!m_influences.empty())
    {
        const Influence& influence = m_influences[0];
        for (int slot = 0; slot < 4; ++slot)
        {
            const Bone* bone = influence.Bones[slot];
            if (!bone)
                continue;
            const unsigned entry = influence.Entries[slot];
            const float weight = entry < bone->Weights.size() ? bone->Weights[entry] : 0.0f;
            Vec3 placed;
            Vec3TransformCoord(&placed, &m_firstVertexPosition, &bone->SkinMatrix);
            sum = sum + placed * weight;
        }
    }
    *out = sum;
    return out;
}

void SkinnedModel::AddAnimation(std::unique_ptr<Animation> animation)
{
    if (!animation)
        return;
    m_animations.push_back(std::move(animation));
    // The first animation added becomes current at time 0; later ones only join the list.
    if (m_animations.size() == 1)
        SetCurrentAnimation(m_animations.front().get());
}

void SkinnedModel::SetCurrentAnimation(Animation* animation)
{
    m_currentAnimation = animation;
    // Any switch, even to the same animation, restarts at time 0.
    m_animationTime = 0.0f;
}

void SkinnedModel::Update(float dt, float time)
{
    // With no animation, with m_animate off or with no keys, the bones keep their last pose.
    if (!m_currentAnimation || !m_animate || m_currentAnimation->GetKeyCount() == 0)
        return;
    // Sample works from the stored time and dt and returns two key indices with a blend factor;
    // its returned time is kept for the next frame.
    const AnimationSample sample = m_currentAnimation->Sample(m_animationTime, dt);
    m_animationTime = sample.Time;
    Pose(*m_currentAnimation, sample.From, sample.To, sample.Blend);
}

void SkinnedModel::Pose(const Animation& animation, unsigned from, unsigned to, float blend)
{
    for (unsigned i = 0; i < animation.GetBoneCount(); ++i)
    {
        const AnimationKey& a = animation.Key(from, i);
        const AnimationKey& b = animation.Key(to, i);
        // A key naming a bone index outside the list, or an empty slot, is skipped and leaves that
        // bone's matrices as they were.
        if (a.BoneIndex < 0 || static_cast<size_t>(a.BoneIndex) >= m_bones.size() || !m_bones[a.BoneIndex])
            continue;
        // Scale and translation blend linearly and rotation by slerp. Example: blend 0.25 between
        // translations 0 and 8 gives 0.75 * 0 + 0.25 * 8 = 2.
        const float keep = 1.0f - blend;
        Matrix scale = Matrix::Identity();
        for (int axis = 0; axis < 3; ++axis)
            scale.m[axis][axis] = keep * a.Scale[axis] + blend * b.Scale[axis];
        Vec4 rotation;
        QuaternionSlerp(&rotation, &a.Rotation, &b.Rotation, blend);
        Matrix rotate;
        MatrixRotationQuaternion(&rotate, &rotation);
        Matrix translate = Matrix::Identity();
        for (int axis = 0; axis < 3; ++axis)
            translate.m[3][axis] = keep * a.Translation[axis] + blend * b.Translation[axis];
        Bone& bone = *m_bones[a.BoneIndex];
        // With translation in the bottom row these are row-vector matrices, so CurrentMatrix = S *
        // R * T, and the skin matrix applies the bind matrix before it.
        MatrixMultiply(&bone.CurrentMatrix, &scale, &rotate);
        MatrixMultiply(&bone.CurrentMatrix, &bone.CurrentMatrix, &translate);
        MatrixMultiply(&bone.SkinMatrix, &bone.BindMatrix, &bone.CurrentMatrix);
    }
}

void SkinnedModel::Render(const Matrix* parentTransform, float dt, float time, SHLighting* lighting, RenderPass pass,
                          RenderTargetMap* targets)
{
    if (m_render)
    {
        // Returning here also skips the children in the Depth pass.
        if (pass == RenderPass::Depth && !m_castsShadow)
            return;
        if (m_boneMatrices && !m_bones.empty())
        {
            // One upload of every skin matrix; the effect clips it to the array it declares.
            m_skinMatrices.resize(m_bones.size());
            // Empty bone slots upload identity, so array positions stay equal to the bone indices
            // written into the blend data.
            for (size_t i = 0; i < m_bones.size(); ++i)
                m_skinMatrices[i] = m_bones[i] ? m_bones[i]->SkinMatrix : Matrix::Identity();
            m_boneMatrices->m_matrix->SetMatrixArray(m_skinMatrices[0].Data(), 0,
                                                     static_cast<uint32_t>(m_skinMatrices.size()));
        }
        Matrix world;
        // World = local * parent matrix * parentTransform; in row-vector order the local matrix
        // applies first.
        MatrixMultiply(&world, &m_localMatrix, &m_parentMatrix);
        MatrixMultiply(&world, &world, parentTransform);
        DrawRanges(world, pass);
    }
    // Children are drawn even when m_render is off, and they get the incoming parentTransform
    // rather than this model's world matrix.
    RenderChildren(parentTransform, dt, time, lighting, pass, targets);
}
