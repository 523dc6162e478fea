#include "demo/ScriptEntryTextureBlend.h"

#include "demo/OverlayImages.h"

ScriptEntryTextureBlend::ScriptEntryTextureBlend(float startTime, OverlayList* overlays, OverlayImages* images,
                                                 const std::string& fileName, float duration, float fadeIn,
                                                 float fadeOut)
    : ScriptEntry(startTime),
      m_total(duration >= fadeIn + fadeOut ? duration : fadeIn + fadeOut),
      m_fadeInEnd(fadeIn),
      m_fadeOutStart(m_total - fadeOut),
      m_fileName(fileName),
      m_overlays(overlays),
      m_images(images)
{
    if (m_images)
        m_images->Expect(m_fileName);
}

ScriptEntryTextureBlend::~ScriptEntryTextureBlend()
{
    if (m_view)
        m_images->Release(m_view);
}

float ScriptEntryTextureBlend::BlendFactor(float t) const
{
    if (t < m_fadeInEnd)
        return t / m_fadeInEnd;
    if (t > m_fadeOutStart)
        return 1.0f - (t - m_fadeOutStart) / (m_total - m_fadeOutStart);
    return 1.0f;
}

void ScriptEntryTextureBlend::Execute(float localTime, float)
{
    if (!m_fetched)
    {
        m_view = m_images->Acquire(m_fileName);
        m_fetched = true;
    }
    if (localTime > m_total)
    {
        m_finished = true;
        return;
    }
    // The show's images were checked at set-up, where one that cannot be read ends the show
    // (TextureCacheImages), so a card is not lost minutes into it. A source that still has no
    // view for the image leaves nothing to show, and the timing stays.
    if (m_view)
        m_overlays->push_back({m_view, BlendFactor(localTime)});
}
