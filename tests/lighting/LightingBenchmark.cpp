// Start-up costs of the lighting module: the sphere-set fit of a closed ~2,000-triangle mesh
// at the default settings (8 spheres, 60 subdivisions) on one thread and on every core, and
// building the spherical-harmonics table contents.
#include "core/CoreLog.h"
#include "lighting/SHLighting.h"
#include "lighting/SphereRepresentation.h"
#include "tests/lighting/MeshFixtures.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>

namespace
{
void SphereFit(benchmark::State& state)
{
    CoreLog::SetSink([](const char*, size_t) {});
    SphereRepresentation::BuildWedgeTable();
    const TestMesh torus = TorusMesh(2.0f, 0.7f, 40, 25); // 2,000 triangles
    const float box[6] = {-2.7f, -0.7f, -2.7f, 2.7f, 0.7f, 2.7f};
    for (auto _ : state)
    {
        std::unique_ptr<SphereRepresentation> set(
            SphereRepresentation::Create(torus.indices.data(), torus.IndexCount(), torus.positions.data(),
                                         torus.VertexCount(), box, 8, 60, static_cast<unsigned>(state.range(0))));
        benchmark::DoNotOptimize(set->GetSpheres());
    }
    SphereRepresentation::FreeWedgeTable();
    CoreLog::SetSink(nullptr);
}
BENCHMARK(SphereFit)->Arg(1)->Arg(0)->ArgName("threads(0=all)")->Unit(benchmark::kSecond)->Iterations(1);

void SHTables(benchmark::State& state)
{
    for (auto _ : state)
    {
        SHLighting lighting(nullptr);
        lighting.InitTripleProductTensor();
        SHLookupTables tables;
        lighting.BuildLookupTables(&tables);
        benchmark::DoNotOptimize(tables.blocker.data());
    }
}
BENCHMARK(SHTables)->Unit(benchmark::kMillisecond);

void WedgeTable(benchmark::State& state)
{
    for (auto _ : state)
    {
        SphereRepresentation::BuildWedgeTable();
        SphereRepresentation::FreeWedgeTable();
    }
}
BENCHMARK(WedgeTable)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
