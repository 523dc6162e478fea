/*
 * Keeps one loaded effect per shader file name in a registry with a holder count, and pushes the
 * values every effect shares into each registered one. Get finds a registered effect or loads a
 * new one. Load reads the file under ShaderFolder, uses a precompiled description when one is
 * handed over, otherwise compiles with the include handler, and then looks up the conventional
 * variables by name. Release drops a holder and deletes the effect at zero. The static setters
 * walk the registry and write camera, light, sphere, shadow and clip values into whichever of
 * those variables each effect declares. CurrentView and CurrentProjection keep the last view and
 * projection so SetWorld can form WorldViewProjection.
 */
#include "core/effect/Effect.h"

#include "core/CoreExc.h"
#include "core/CoreLog.h"
#include "core/effect/EffectPrecompiler.h"
#include "core/effect/IncludeHandler.h"
#include "core/files/DataFile.h"
#include "core/files/DataPath.h"
#include "core/math/CoreCamera.h"
#include "core/math/CoreMath.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

std::string Effect::ShaderFolder = "..\\shader\\";
std::map<std::string, Effect*> Effect::Registry;
Core* Effect::EngineCore = nullptr;
CoreCamera* Effect::CurrentCamera = nullptr;
Matrix Effect::CurrentView = Matrix::Identity();
Matrix Effect::CurrentProjection = Matrix::Identity();

namespace
{
// Each setter skips a variable the effect does not declare, so an effect may leave out any of the
// shared names.
void SetMatrix(CoreEffectMatrixVariable* variable, const Matrix& m)
{
    if (variable)
        variable->m_matrix->SetMatrix(m.Data());
}

void SetVector(CoreEffectVectorVariable* variable, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    if (variable)
        variable->m_vector->SetFloatVector(v);
}

void SetResource(CoreEffectShaderResourceVariable* variable, gpu::ShaderResourceView* view)
{
    if (variable)
        variable->m_shaderResource->SetResource(view);
}

// The count an effect can take: what was asked, within the arrays that carry it.
int Clip(int count, std::initializer_list<CoreEffectVariable*> arrays)
{
    // Negative counts become 0, then each present array caps the count at its element count. For
    // example, 10 lights with arrays of 8 and 4 elements gives 4.
    count = std::max(count, 0);
    for (CoreEffectVariable* array : arrays)
        if (array)
            count = std::min(count, static_cast<int>(array->m_variable->Elements()));
    return count;
}

// " (the first error line of the compiler's output)", or "" when it holds none.
std::string FirstError(const std::string& output)
{
    // Finds the first ": error: " and widens it to its whole line. For example, "a\nfx(3): error:
    // x\nb" gives " (fx(3): error: x)".
    const size_t error = output.find(": error: ");
    if (error == std::string::npos)
        return "";
    const size_t start = output.rfind('\n', error);
    const size_t begin = start == std::string::npos ? 0 : start + 1;
    const size_t end = output.find('\n', error);
    return " (" + output.substr(begin, end == std::string::npos ? std::string::npos : end - begin) + ")";
}

// Three-component vectors as the four-component array elements the effect reads.
std::vector<Vec4> Widen(const Vec3* v, int count)
{
    // Each element gets w = 0.
    std::vector<Vec4> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        out[i] = Vec4(v[i].x, v[i].y, v[i].z, 0.0f);
    return out;
}
} // namespace

Effect* Effect::Find(const std::string& fileName)
{
    const auto it = Registry.find(fileName);
    return it == Registry.end() ? nullptr : it->second;
}

// Same as the other Get, with the failure text dropped.
Effect* Effect::Get(const std::string& fileName)
{
    std::string failure;
    return Get(fileName, &failure);
}

Effect* Effect::Require(const std::string& fileName, const std::string& failure)
{
    std::string reason;
    Effect* effect = Get(fileName, &reason);
    if (!effect)
        throw CoreDirectXExc(failure + " " + reason);
    return effect;
}

Effect* Effect::Get(const std::string& fileName, std::string* failure)
{
    // The text is cleared first, so a found or loaded effect leaves it empty.
    failure->clear();
    if (Effect* found = Find(fileName))
    {
        // A later Get for the same name shares the loaded effect and adds a holder instead of
        // loading the file again.
        ++found->m_holders;
        return found;
    }
    Effect* effect = nullptr;
    try
    {
        // A load failure throws a CoreExc, which is logged and turned into a null return carrying
        // its text. Nothing is registered, so a later Get tries the file again.
        effect = new Effect(fileName);
    }
    catch (CoreExc e)
    {
        CoreLog::Info("%s", e.what());
        *failure = e.what();
        return nullptr;
    }
    Registry[fileName] = effect;
    return effect;
}

CoreEffectTechnique* Effect::RequireTechnique(const std::string& name, const std::string& failure,
                                              uint32_t passes) const
{
    // Accepts a technique with at least the asked number of passes; a missing or shorter technique
    // throws.
    CoreEffectTechnique* technique = m_effect->GetTechniqueByName(name);
    if (technique && technique->m_passCount >= passes)
        return technique;
    // An effect without any technique is most likely an empty or truncated file.
    const std::string hint = m_effect->m_techniqueCount == 0 ? "it has no technique at all: is it empty or cut short?"
                                                             : "is it cut short or edited?";
    // For example, failure "Sky:", name "Render" and 2 passes give "Sky: <path> has no technique
    // 'Render' with 2 passes (is it cut short or edited?)" when the effect has other techniques.
    throw CoreDirectXExc(failure + " " + PathOf(m_fileName) + " has no technique '" + name + "' with " +
                         (passes == 1 ? std::string("a pass") : std::to_string(passes) + " passes") + " (" + hint +
                         ")");
}

EffectPrecompiler& Effect::Precompiled()
{
    // A function-local static built on first use and shared by Precompile, Load and
    // DropPrecompiled.
    static EffectPrecompiler precompiled;
    return precompiled;
}

void Effect::Precompile(const std::vector<std::string>& fileNames)
{
    std::vector<EffectPrecompiler::File> files;
    for (const std::string& name : fileNames)
        files.push_back({name, PathOf(name)});
    // One file at a time, in the order given: the first file needed is ready as early as when
    // it is compiled alone, each compile spreading its entry points over the cores.
    Precompiled().Start(files, 1);
}

void Effect::DropPrecompiled()
{
    Precompiled().Clear();
}

void Effect::Release(Effect* effect)
{
    // Searches the registry linearly by pointer; an effect not found in it is left alone.
    for (auto it = Registry.begin(); it != Registry.end(); ++it)
    {
        if (it->second != effect)
            continue;
        // The erase comes before the delete, and the loop returns right after, so the erased
        // iterator is never used again.
        if (--effect->m_holders == 0)
        {
            Registry.erase(it);
            delete effect;
        }
        return;
    }
}

Effect::Effect(const std::string& fileName) : m_fileName(fileName)
{
    // A throw releases what Load made with m_effect.
    Load(fileName);
}

Effect::~Effect() = default;

// ShaderFolder joined with the file name, then put into native form by DataPath::Native.
std::string Effect::PathOf(const std::string& fileName)
{
    return DataPath::Native(ShaderFolder + fileName);
}

void Effect::Load(const std::string& fileName)
{
    const std::string path = PathOf(fileName);
    std::ifstream in;
    std::string problem;
    if (!DataFile::Open(in, path, std::ios::in, &problem))
    {
        // The exception carries the path and the reason too: its text is what the user who
        // needed the effect reports, often after the entry above has scrolled out of view.
        const std::string text = "Could not open shader file: " + path + " (" + problem + ")";
        CoreLog::Info("%s", text.c_str());
        throw CoreInvalidParameter(text);
    }
    const std::string source = CoreEffect::ReadSource(in);
    gpu::fx::EffectDesc compiled;
    // Take is given the name and the source read here. When it returns true, compiled holds the
    // description and the compile is skipped.
    const bool precompiled = Precompiled().Take(fileName, source, &compiled);
    IncludeHandler includes;
    std::string output;
    std::istringstream text(source);
    // From here m_effect owns the new CoreEffect.
    m_effect.Reset(new CoreEffect);
    // text is read only on the compile path, where includes are resolved through IncludeHandler.
    const CoreResult result = precompiled ? m_effect->Init(EngineCore, std::move(compiled), &output, fileName)
                                          : m_effect->Init(EngineCore, text, &includes, &output, fileName);
    if (result != 0)
    {
        // Clearing m_effect before the throw releases the effect that failed.
        m_effect = nullptr;
        if (!output.empty())
            CoreLog::Info("%s", output.c_str());
        // The exception names the path and the compiler's first error line, if there is one; the
        // full output was logged just above.
        throw CoreDirectXExc("Error loading shader " + path + FirstError(output));
    }
    CoreEffect& e = *m_effect;
    // Each lookup yields null when the effect lacks the name or declares it with another wrapper
    // type, and the setters then skip that variable.
    m_projection = e.GetVariableByName<CoreEffectMatrixVariable>("Projection");
    m_invProjection = e.GetVariableByName<CoreEffectMatrixVariable>("InvProjection");
    m_view = e.GetVariableByName<CoreEffectMatrixVariable>("View");
    m_invView = e.GetVariableByName<CoreEffectMatrixVariable>("InvView");
    m_worldViewProjection = e.GetVariableByName<CoreEffectMatrixVariable>("WorldViewProjection");
    m_lightDir = e.GetVariableByName<CoreEffectVectorVariable>("LightDir");
    m_shLight = e.GetVariableByName<CoreEffectVectorVariable>("SHLight");
    m_lightColor = e.GetVariableByName<CoreEffectVectorVariable>("LightColor");
    m_numLights = e.GetVariableByName<CoreEffectScalarVariable>("NumLights");
    m_world = e.GetVariableByName<CoreEffectMatrixVariable>("World");
    m_cameraPos = e.GetVariableByName<CoreEffectVectorVariable>("CameraPos");
    m_clipPlaneNormal = e.GetVariableByName<CoreEffectVectorVariable>("ClipPlaneNormal");
    m_clipPlaneDistance = e.GetVariableByName<CoreEffectScalarVariable>("ClipPlaneDistance");
    m_zhBlockerLookupTable = e.GetVariableByName<CoreEffectShaderResourceVariable>("ZHBlockerLookupTable");
    m_zhLightLookupTable = e.GetVariableByName<CoreEffectShaderResourceVariable>("ZHLightLookupTable");
    m_expCoefficientsLookupTable = e.GetVariableByName<CoreEffectShaderResourceVariable>("ExpCoefficientsLookupTable");
    m_zhRotationLookupTable1 = e.GetVariableByName<CoreEffectShaderResourceVariable>("ZHRotationLookupTable1");
    m_zhRotationLookupTable2 = e.GetVariableByName<CoreEffectShaderResourceVariable>("ZHRotationLookupTable2");
    m_zhRotationLookupTable3 = e.GetVariableByName<CoreEffectShaderResourceVariable>("ZHRotationLookupTable3");
    m_zhRotationLookupTable4 = e.GetVariableByName<CoreEffectShaderResourceVariable>("ZHRotationLookupTable4");
    m_numSpheres = e.GetVariableByName<CoreEffectScalarVariable>("NumSpheres");
    m_spheres = e.GetVariableByName<CoreEffectVectorVariable>("Spheres");
    m_shadowTex = e.GetVariableByName<CoreEffectShaderResourceVariable>("ShadowTex");
    m_splits = e.GetVariableByName<CoreEffectVectorVariable>("Splits");
    m_splitMatrices = e.GetVariableByName<CoreEffectMatrixVariable>("SplitMatrices");
    m_lightLinNearFar = e.GetVariableByName<CoreEffectVectorVariable>("LightLinNearFar");
    m_lightPosition = e.GetVariableByName<CoreEffectVectorVariable>("LightPosition");
    m_singleSplit = e.GetVariableByName<CoreEffectScalarVariable>("bSingleSplit");
}

void Effect::SetSharedVariables(CoreCamera* camera, gpu::ShaderResourceView* const* shTables,
                                const Vec3* lightDirections, const Vec3* lightColors, int lightCount,
                                const Vec4* spheres, int sphereCount, const Vec3& shLight)
{
    CurrentCamera = camera;
    for (auto& entry : Registry)
        entry.second->ApplySharedVariables(camera, shTables, lightDirections, lightColors, lightCount, spheres,
                                           sphereCount, shLight);
}

void Effect::ApplySharedVariables(CoreCamera* camera, gpu::ShaderResourceView* const* shTables,
                                  const Vec3* lightDirections, const Vec3* lightColors, int lightCount,
                                  const Vec4* spheres, int sphereCount, const Vec3& shLight)
{
    // These are kept as the last camera matrices for SetWorld's product.
    CurrentView = camera->View;
    CurrentProjection = camera->Projection;
    SetMatrix(m_projection, camera->Projection);
    SetMatrix(m_view, camera->View);
    Matrix inverse;
    // inverse is reused: each inverse is written into it just before SetMatrix reads it.
    SetMatrix(m_invProjection, *MatrixInverse(&inverse, &CurrentProjection));
    SetMatrix(m_invView, *MatrixInverse(&inverse, &CurrentView));
    SetVector(m_shLight, shLight.x, shLight.y, shLight.z, 0.0f);

    // One count serves both light arrays, so directions and colors stay paired and NumLights never
    // exceeds either array.
    const int lights = Clip(lightCount, {m_lightDir, m_lightColor});
    // The widened vector is a temporary that lives until the end of this statement, which covers
    // the Set call.
    if (m_lightDir && lightDirections && lights > 0)
        m_lightDir->m_vector->SetFloatVectorArray(&Widen(lightDirections, lights)[0].x, 0, lights);
    if (m_lightColor && lightColors && lights > 0)
        m_lightColor->m_vector->SetFloatVectorArray(&Widen(lightColors, lights)[0].x, 0, lights);
    if (m_numLights)
        m_numLights->m_scalar->SetInt(lights);
    SetVector(m_cameraPos, camera->Eye.x, camera->Eye.y, camera->Eye.z, 0.0f);

    // shTables is read in this order: blocker, light, exponent coefficients, then rotation tables
    // 1 to 4.
    if (shTables)
    {
        CoreEffectShaderResourceVariable* tables[SHTableCount] = {
            m_zhBlockerLookupTable,   m_zhLightLookupTable,     m_expCoefficientsLookupTable, m_zhRotationLookupTable1,
            m_zhRotationLookupTable2, m_zhRotationLookupTable3, m_zhRotationLookupTable4};
        for (int i = 0; i < SHTableCount; ++i)
            SetResource(tables[i], shTables[i]);
    }

    if (spheres)
    {
        const int count = Clip(sphereCount, {m_spheres});
        // Logged once per effect, the first time its spheres are cut.
        if (count < sphereCount && !m_clipLogged)
        {
            CoreLog::Info("%d spheres exceed the %d the effect holds; the rest are left out", sphereCount, count);
            m_clipLogged = true;
        }
        if (m_numSpheres)
            m_numSpheres->m_scalar->SetInt(count);
        // Spheres are already four-component, so they are passed without widening.
        if (m_spheres && count > 0)
            m_spheres->m_vector->SetFloatVectorArray(&spheres[0].x, 0, count);
    }
}

void Effect::SetShadowVariables(const Matrix* splitMatrices, int splitCount, const Vec4& splitDistances,
                                gpu::ShaderResourceView* shadowMap, CoreCamera* lightCamera)
{
    for (auto& entry : Registry)
        entry.second->ApplyShadowVariables(splitMatrices, splitCount, splitDistances, shadowMap, lightCamera);
}

void Effect::ApplyShadowVariables(const Matrix* splitMatrices, int splitCount, const Vec4& splitDistances,
                                  gpu::ShaderResourceView* shadowMap, CoreCamera* lightCamera)
{
    SetResource(m_shadowTex, shadowMap);
    SetVector(m_splits, splitDistances.x, splitDistances.y, splitDistances.z, splitDistances.w);
    // SetMatrixArray reads splitCount matrices stored one after another from the first.
    if (m_splitMatrices && splitMatrices && splitCount > 0)
        m_splitMatrices->m_matrix->SetMatrixArray(splitMatrices[0].Data(), 0, static_cast<uint32_t>(splitCount));
    // x carries the light camera's near distance and y its far distance.
    SetVector(m_lightLinNearFar, lightCamera->Near, lightCamera->Far, 0.0f, 0.0f);
    SetVector(m_lightPosition, lightCamera->Eye.x, lightCamera->Eye.y, lightCamera->Eye.z, 0.0f);
    // One split has no boundary: the shaders that know "bSingleSplit" skip the choice.
    if (m_singleSplit)
        m_singleSplit->m_scalar->SetBool(splitCount == 1);
    // CurrentCamera points at the light camera until the next SetSharedVariables.
    CurrentCamera = lightCamera;
}

void Effect::UnbindShadowTexture()
{
    // Unbinds the shadow map from every registered effect that declares ShadowTex.
    for (auto& entry : Registry)
        SetResource(entry.second->m_shadowTex, nullptr);
}

void Effect::SetViewProjection(const Matrix& view, const Matrix& projection)
{
    // Only Projection and View are written here; the inverses and WorldViewProjection keep their
    // values until SetSharedVariables or SetWorld.
    CurrentView = view;
    CurrentProjection = projection;
    for (auto& entry : Registry)
    {
        SetMatrix(entry.second->m_projection, projection);
        SetMatrix(entry.second->m_view, view);
    }
}

void Effect::SetClipPlane(const Vec3& normal, float distance)
{
    for (auto& entry : Registry)
    {
        SetVector(entry.second->m_clipPlaneNormal, normal.x, normal.y, normal.z, 0.0f);
        if (entry.second->m_clipPlaneDistance)
            entry.second->m_clipPlaneDistance->m_scalar->SetFloat(distance);
    }
}

void Effect::SetWorld(const Matrix& world)
{
    // Uses the view and projection last recorded by SetSharedVariables or SetViewProjection, so
    // one of them must run first. The product is world times view, then times projection.
    SetMatrix(m_world, world);
    Matrix worldView;
    Matrix worldViewProjection;
    MatrixMultiply(&worldView, &world, &CurrentView);
    MatrixMultiply(&worldViewProjection, &worldView, &CurrentProjection);
    SetMatrix(m_worldViewProjection, worldViewProjection);
}
