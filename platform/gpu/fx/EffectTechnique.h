// One technique of a live effect: its name and its passes in file order.
#pragma once

#include "platform/gpu/fx/EffectPass.h"

#include <memory>
#include <string>
#include <vector>

namespace gpu::fx
{
// Owns the passes of one named technique in the order AddPass received them. Index lookups return
// null past the end, and name lookups scan in that order, so the first pass with a matching name
// wins. Destroying the technique destroys its passes.
class EffectTechnique
{
public:
    explicit EffectTechnique(const std::string& name) : m_name(name) {}

    const std::string& Name() const { return m_name; }
    uint32_t PassCount() const { return static_cast<uint32_t>(m_passes.size()); }
    EffectPass* GetPassByIndex(uint32_t index) const
    {
        return index < m_passes.size() ? m_passes[index].get() : nullptr;
    }
    EffectPass* GetPassByName(const std::string& name) const
    {
        for (const auto& pass : m_passes)
            if (pass->Name() == name)
                return pass.get();
        return nullptr;
    }
    void AddPass(std::unique_ptr<EffectPass> pass) { m_passes.push_back(std::move(pass)); }

private:
    std::string m_name;
    std::vector<std::unique_ptr<EffectPass>> m_passes;
};
} // namespace gpu::fx
