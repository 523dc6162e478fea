// Timeline entry that shows an image over the frame for a while: it fades in, holds and fades
// out by queueing the image with its blend factor on the director's overlay list in every
// frame it runs. The image source is told of the image when the entry is made (so set-up can
// check it); the image is fetched at the first call and given back when the entry goes.
#pragma once

#include "demo/Overlay.h"
#include "demo/ScriptEntry.h"

#include <string>

class OverlayImages;

class ScriptEntryTextureBlend : public ScriptEntry
{
public:
    // Shown for duration seconds, or for fadeIn + fadeOut when that is longer; fully there from
    // fadeIn on, fading out over the last fadeOut seconds.
    ScriptEntryTextureBlend(float startTime, OverlayList* overlays, OverlayImages* images, const std::string& fileName,
                            float duration, float fadeIn, float fadeOut);
    ~ScriptEntryTextureBlend() override;

    void Execute(float localTime, float dt) override;

    float GetTotal() const { return m_total; }
    float GetFadeInEnd() const { return m_fadeInEnd; }
    float GetFadeOutStart() const { return m_fadeOutStart; }
    const std::string& GetFileName() const { return m_fileName; }

private:
    float BlendFactor(float t) const;

    gpu::ShaderResourceView* m_view = nullptr;
    bool m_fetched = false;
    float m_total;
    float m_fadeInEnd;
    float m_fadeOutStart;
    std::string m_fileName;
    OverlayList* m_overlays;
    OverlayImages* m_images;
};
