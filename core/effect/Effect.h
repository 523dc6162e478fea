// Effect files as the whole system holds them: one shared Effect per file of the shader folder
// in a process-wide registry keyed by file name (a count of holders keeps it until the last
// one releases it), each with the wrappers of the 27 variables any effect may share with the
// scene. Static setters broadcast camera, lighting tables, lights, spheres, shadow maps and
// the clip plane to every registered effect that declares the names.
#pragma once

#include "core/effect/CoreEffect.h"
#include "core/math/Matrix.h"
#include "core/math/Vec3.h"
#include "core/math/Vec4.h"
#include "platform/gpu/Ref.h"

#include <map>
#include <string>
#include <vector>

class EffectPrecompiler;

class Core;
class CoreCamera;

class Effect
{
public:
    static std::string ShaderFolder;                // "..\shader\"
    static std::map<std::string, Effect*> Registry; // file name → effect
    static Core* EngineCore;
    static CoreCamera* CurrentCamera;
    static Matrix CurrentView;
    static Matrix CurrentProjection;
    static constexpr int SHTableCount = 7;

    // The shared effect of the file (one more holder), loaded on first use; null when it does
    // not load (the reason is logged).
    static Effect* Get(const std::string& fileName);
    // The same, with the reason it did not load in *failure (which names the file); empty when it
    // loaded.
    static Effect* Get(const std::string& fileName, std::string* failure);
    // The same for a user that cannot do without the effect: when it does not load, throws
    // CoreDirectXExc with `failure` (the user's own message) followed by the reason, which names
    // the file ("Could not open shader file: ../shader/X.fx (no such file)").
    static Effect* Require(const std::string& fileName, const std::string& failure);
    static Effect* Find(const std::string& fileName);
    // Where the effect file of that name is read from, for messages.
    static std::string PathOf(const std::string& fileName);
    // Starts compiling the effect files of the shader folder named in fileNames, in that order,
    // on worker threads, so that a later load (Get) of one of them only creates the compiled
    // effect. Loads give the same effects with or without it; what no load takes is dropped by
    // DropPrecompiled.
    static void Precompile(const std::vector<std::string>& fileNames);
    // Waits for the compiles still running and forgets the ones no load took.
    static void DropPrecompiled();
    // Gives back one holder's use; the last one destroys the effect and removes it from the
    // registry. A pointer not in the registry is ignored.
    static void Release(Effect* effect);
    // The same for this holder, so an owning gpu::Ref can hold an effect.
    void Release() { Release(this); }

    // shTables: the seven lookup-table views in the order zonal-harmonics blocker, light,
    // exponential coefficients, rotation 1 to 4 (null: left as they are). Directions and colours
    // hold lightCount entries; spheres (centre and radius) sphereCount, or null to leave the
    // spheres as they are. Counts beyond an effect's arrays are clipped to them.
    static void SetSharedVariables(CoreCamera* camera, gpu::ShaderResourceView* const* shTables,
                                   const Vec3* lightDirections, const Vec3* lightColors, int lightCount,
                                   const Vec4* spheres, int sphereCount, const Vec3& shLight);
    void ApplySharedVariables(CoreCamera* camera, gpu::ShaderResourceView* const* shTables, const Vec3* lightDirections,
                              const Vec3* lightColors, int lightCount, const Vec4* spheres, int sphereCount,
                              const Vec3& shLight);
    static void SetShadowVariables(const Matrix* splitMatrices, int splitCount, const Vec4& splitDistances,
                                   gpu::ShaderResourceView* shadowMap, CoreCamera* lightCamera);
    void ApplyShadowVariables(const Matrix* splitMatrices, int splitCount, const Vec4& splitDistances,
                              gpu::ShaderResourceView* shadowMap, CoreCamera* lightCamera);
    static void UnbindShadowTexture();
    static void SetViewProjection(const Matrix& view, const Matrix& projection);
    static void SetClipPlane(const Vec3& normal, float distance);
    // "World" = world, "WorldViewProjection" = world · CurrentView · CurrentProjection.
    void SetWorld(const Matrix& world);

    // Loads the file (Load); throws CoreExc when it cannot.
    explicit Effect(const std::string& fileName);
    virtual ~Effect();
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    void Load(const std::string& fileName);

    // The technique of that name with at least `passes` passes. Otherwise throws CoreDirectXExc
    // with `failure` followed by the file's path and the technique it lacks: a file that compiles
    // yet lacks a technique (empty, cut short or edited) is named with what is missing.
    CoreEffectTechnique* RequireTechnique(const std::string& name, const std::string& failure,
                                          uint32_t passes = 1) const;

    gpu::Ref<CoreEffect> m_effect; // reads as the raw pointer where it is passed
    CoreEffectMatrixVariable* m_projection = nullptr;
    CoreEffectMatrixVariable* m_invProjection = nullptr;
    CoreEffectMatrixVariable* m_view = nullptr;
    CoreEffectMatrixVariable* m_invView = nullptr;
    CoreEffectMatrixVariable* m_worldViewProjection = nullptr;
    CoreEffectVectorVariable* m_lightDir = nullptr;
    CoreEffectVectorVariable* m_shLight = nullptr;
    CoreEffectVectorVariable* m_lightColor = nullptr;
    CoreEffectScalarVariable* m_numLights = nullptr;
    CoreEffectMatrixVariable* m_world = nullptr;
    CoreEffectVectorVariable* m_cameraPos = nullptr;
    CoreEffectVectorVariable* m_clipPlaneNormal = nullptr;
    CoreEffectScalarVariable* m_clipPlaneDistance = nullptr;
    CoreEffectShaderResourceVariable* m_zhBlockerLookupTable = nullptr;
    CoreEffectShaderResourceVariable* m_zhLightLookupTable = nullptr;
    CoreEffectShaderResourceVariable* m_expCoefficientsLookupTable = nullptr;
    CoreEffectShaderResourceVariable* m_zhRotationLookupTable1 = nullptr;
    CoreEffectShaderResourceVariable* m_zhRotationLookupTable2 = nullptr;
    CoreEffectShaderResourceVariable* m_zhRotationLookupTable3 = nullptr;
    CoreEffectShaderResourceVariable* m_zhRotationLookupTable4 = nullptr;
    CoreEffectScalarVariable* m_numSpheres = nullptr;
    CoreEffectVectorVariable* m_spheres = nullptr;
    CoreEffectShaderResourceVariable* m_shadowTex = nullptr;
    CoreEffectVectorVariable* m_splits = nullptr;
    CoreEffectMatrixVariable* m_splitMatrices = nullptr;
    CoreEffectVectorVariable* m_lightLinNearFar = nullptr;
    CoreEffectVectorVariable* m_lightPosition = nullptr;
    CoreEffectScalarVariable* m_singleSplit = nullptr;

private:
    static EffectPrecompiler& Precompiled();

    std::string m_fileName;

    uint32_t m_holders = 1;
    bool m_clipLogged = false;
};
