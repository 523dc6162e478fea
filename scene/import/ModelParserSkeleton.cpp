// Skeleton and animation of the model parser: one bone per skin cluster, linked into the tree
// of the clusters' link nodes, and one animation per take sampled at the bones' key frames.
#include "scene/import/ModelParser.h"

#include "core/math/CoreMath.h"
#include "platform/fbx/Mesh.h"
#include "platform/fbx/Node.h"
#include "platform/fbx/Scene.h"
#include "scene/Animation.h"
#include "scene/Bone.h"
#include "scene/SkinnedModel.h"

#include <cmath>
#include <set>

// Returns an empty skeleton when the node has no mesh, the mesh has no skin, or the skin has no
// clusters. Otherwise bones[i] is made from clusters[i], so a bone's Index, its place in bones and
// its cluster's place all agree; ImportAnimations relies on the same order for its key columns.
// bones owns every bone, and the tree only links them through FirstChild and NextSibling pointers.
ModelParser::Skeleton ModelParser::BuildSkeleton(const fbxio::Node& node, const CopyMap& copies)
{
    Skeleton skeleton;
    const fbxio::Skin* skin = node.GetMesh() ? node.GetMesh()->GetSkin() : nullptr;
    if (!skin || skin->clusters.empty())
        return skeleton;
    const fbxio::Scene& scene = *node.GetScene();
    const size_t count = skin->clusters.size();
    for (size_t i = 0; i < count; ++i)
    {
        const fbxio::Cluster& cluster = skin->clusters[i];
        auto bone = std::make_unique<Bone>();
        bone->Index = static_cast<int>(i);
        bone->Name = cluster.name;
        Matrix bind = Matrix::Identity();
        GetBindPoseMatrix(*cluster.link, &bind);
        // BindMatrix is the inverse of the link's bind pose; bind itself stays as it is for
        // Position below.
        MatrixInverse(&bone->BindMatrix, &bind);
        const Vec3 origin;
        // Transforming the origin by the bind pose yields that pose's translation: the bone's
        // place at bind time.
        Vec3TransformCoord(&bone->Position, &origin, &bind);
        // A control point's copies move exactly like it.
        for (const fbxio::ClusterEntry& entry : cluster.entries)
        {
            const float weight = static_cast<float>(entry.weight);
            bone->ControlPointIndices.push_back(entry.controlPoint);
            bone->Weights.push_back(weight);
            // Each copy gets its source point's weight: an entry for point 5 with weight 0.4 and
            // copies {12, 30} adds indices 5, 12 and 30, each at 0.4. A point with no copies adds
            // one entry.
            auto it = copies.find(entry.controlPoint);
            if (it != copies.end())
                for (int copy : it->second)
                {
                    bone->ControlPointIndices.push_back(copy);
                    bone->Weights.push_back(weight);
                }
        }
        const Matrix global = FbxMatrixToMatrix(scene.GetGlobalTransform(cluster.link));
        // SkinMatrix is the product of BindMatrix and the link's global transform at the scene's
        // current time, in that order; swapping the operands gives a different matrix.
        MatrixMultiply(&bone->SkinMatrix, &bone->BindMatrix, &global);
        skeleton.bones.push_back(std::move(bone));
    }

    // Tree: a bone whose link node is a direct child of another bone's link node hangs below it.
    std::vector<bool> hasParent(count, false);
    // Walks a sibling chain to its null end and stores the bone there, so children and top-level
    // bones keep cluster order.
    auto append = [](Bone** chain, Bone* bone) {
        while (*chain)
            chain = &(*chain)->NextSibling;
        *chain = bone;
    };
    for (size_t i = 0; i < count; ++i)
    {
        const fbxio::Node* link = skin->clusters[i].link;
        // Only direct children count: a bone whose link sits two levels below another bone's link,
        // with a non-cluster node between them, ends up at the top level.
        for (int c = 0; c < link->GetChildCount(); ++c)
            for (size_t k = 0; k < count; ++k)
                if (skin->clusters[k].link == link->GetChild(c))
                {
                    // A bone already hung keeps its first parent, and a cluster never becomes its
                    // own child.
                    if (!hasParent[k] && k != i)
                    {
                        append(&skeleton.bones[i]->FirstChild, skeleton.bones[k].get());
                        hasParent[k] = true;
                    }
                    // The search stops at the first cluster on that child node, whether or not it
                    // was attached, so a later cluster sharing the same link node is not hung by
                    // this child.
                    break;
                }
    }
    // Parentless bones go up in cluster order: the first becomes root, the rest its siblings.
    // Example: clusters hip, spine (its link a child of hip's) and prop (an unrelated link) give
    // root hip with sibling prop, and spine as hip's FirstChild.
    for (size_t i = 0; i < count; ++i)
        if (!hasParent[i])
        {
            if (!skeleton.root)
                skeleton.root = skeleton.bones[i].get();
            else
                append(&skeleton.root->NextSibling, skeleton.bones[i].get());
        }
    return skeleton;
}

// Makes one Animation per take from index 1 on; take 0 is never read. A take's rows are the
// distinct frames at which any cluster link has a key on either channel passed to GetKeyTimes, in
// ascending order. Each row holds one key per bone, with that link's global transform split into
// translation, scale and rotation. The scene's current take is left at the last take read.
void ModelParser::ImportAnimations(fbxio::Scene& scene, const fbxio::Node& node, SkinnedModel* model)
{
    const fbxio::Skin* skin = node.GetMesh()->GetSkin();
    if (!skin)
        return;
    for (int t = 1; t < scene.GetTakeCount(); ++t)
    {
        scene.SetCurrentTake(t);
        const fbxio::Take& take = scene.GetTake(t);
        const double rate = take.frameRate;
        // The set drops duplicates and sorts, so a time keyed by several bones or by both channels
        // makes one row, and rows run in time order.
        std::set<unsigned> frames;
        for (const fbxio::Cluster& cluster : skin->clusters)
            for (bool rotation : {true, false})
                for (double seconds : cluster.link->GetKeyTimes(take, rotation))
                {
                    // Frames from time zero; keys before it, or absurdly late, are not sampled.
                    const double f = std::floor(seconds * rate + 1e-6);
                    // 4.0e9 keeps the value under the largest 32-bit unsigned, so the cast cannot
                    // wrap.
                    if (f >= 0.0 && f <= 4.0e9)
                        frames.insert(static_cast<unsigned>(f));
                }
        // Key columns follow cluster order, matching each bone's Index from BuildSkeleton.
        const unsigned bones = static_cast<unsigned>(skin->clusters.size());
        // Sampled at the frame's own time; the rate is kept rounded (29.97 plays as 30).
        auto animation = std::make_unique<Animation>(take.name, static_cast<unsigned>(std::lround(rate)),
                                                     static_cast<unsigned>(frames.size()), bones);
        unsigned row = 0;
        for (unsigned f : frames)
        {
            for (unsigned j = 0; j < bones; ++j)
            {
                // At 30 fps a key at 0.71 s falls on frame 21 and is sampled at 21 / 30 = 0.7 s,
                // not at 0.71 s.
                const fbxio::Matrix4d m = scene.GetGlobalTransform(skin->clusters[j].link, f / rate);
                fbxio::Vec3d translation, scaling;
                fbxio::Quatd rotation;
                // The transform is global, so the keys hold world-space values, not
                // parent-relative ones.
                m.Decompose(&translation, &scaling, &rotation);
                AnimationKey& key = animation->Key(row, j);
                key.BoneIndex = static_cast<int>(j);
                key.Translation[0] = static_cast<float>(translation.x);
                key.Translation[1] = static_cast<float>(translation.y);
                key.Translation[2] = static_cast<float>(translation.z);
                key.Scale[0] = static_cast<float>(scaling.x);
                key.Scale[1] = static_cast<float>(scaling.y);
                key.Scale[2] = static_cast<float>(scaling.z);
                key.Rotation = Vec4(static_cast<float>(rotation.x), static_cast<float>(rotation.y),
                                    static_cast<float>(rotation.z), static_cast<float>(rotation.w));
                // Frame keeps the frame number; row is only its position among the take's sampled
                // frames.
                key.Frame = f;
            }
            ++row;
        }
        model->AddAnimation(std::move(animation));
    }
    // Picks the first animation the model holds, which is this call's first only if the model held
    // none before.
    if (scene.GetTakeCount() > 1 && !model->GetAnimations().empty())
        model->SetCurrentAnimation(model->GetAnimations().front().get());
}
