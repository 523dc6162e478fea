// The static volume of the show (the skull): a ".dat" volume drawn through a ".btf" transfer
// function, switched on, faded and turned from outside through Visible, Alpha and the local
// matrix. It owns its two textures and their views.
#pragma once

#include "effects/volume/TransferFunctionVolumeModel.h"

#include <string>

class VolumeModel : public TransferFunctionVolumeModel
{
public:
    // Takes ownership of both textures and creates their views (a failed view is logged).
    VolumeModel(const std::string& name, Core* core, VolumeRenderer* renderer, CoreTexture3D* volume,
                CoreTexture1D* transfer, const float box[6]);
    ~VolumeModel() override;

    // Loads the ".dat" volume and the ".btf" table. Throws CoreInputExc "Cannot open volume file"
    // or "Cannot load transfer function file" (each followed by ": ", the path and for the volume
    // the reason; a volume file longer than the samples its header gives is refused too), or
    // CoreDirectXExc "Transfer function texture creation failed!"; nothing is left allocated then. The model is named
    // after the volume file (the path after its last '\' or '/') and turned by −π/2 about x.
    static VolumeModel* Load(const std::string& volumePath, const std::string& transferPath, Core* core,
                             VolumeRenderer* renderer, const float box[6]);

    // The model's name for a volume path: what follows its last '\\' or '/'.
    static std::string NameFromPath(const std::string& path);

    // Casts the volume in the main pass while Visible.
    void Render(const Matrix* parentTransform, float dt, float time, SHLighting* lighting, RenderPass pass,
                RenderTargetMap* targets) override;

    bool Visible = true;
    float Alpha = 1.0f;
};
