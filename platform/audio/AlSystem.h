// The sound system on OpenAL Soft: a pool of sources as channels (handles with generations,
// priority stealing), sounds decoded by SoundFile into buffers, streams as buffer queues
// refilled in Update, loop counts counted in Update, left-handed coordinates turned into
// OpenAL's right-handed ones by negating z. Without an output device it keeps all the
// bookkeeping and plays silently.
#pragma once

#include "platform/audio/System.h"

#include <memory>
#include <vector>

typedef struct ALCdevice_struct ALCdevice;
typedef struct ALCcontext_struct ALCcontext;

namespace platform::audio
{
class AlSystem final : public System
{
public:
    AlSystem();
    ~AlSystem() override;

    Result Init(int maxChannels, InitFlags flags) override;
    Result Set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale) override;
    Result CreateSound(const std::string& path, Mode mode, Sound** sound) override;
    Result CreateStream(const std::string& path, Mode mode, Sound** sound) override;
    Result ReleaseSound(Sound* sound) override;
    Result GetMode(Sound* sound, Mode* mode) override;
    Result PlaySound(int channelIndex, Sound* sound, bool paused, Channel* channel) override;
    Result SetVolume(Channel channel, float volume) override;
    Result SetPaused(Channel channel, bool paused) override;
    Result Stop(Channel channel) override;
    Result Set3DAttributes(Channel channel, const Vector* position, const Vector* velocity) override;
    Result SetLoopCount(Channel channel, int loopCount) override;
    Result SetPriority(Channel channel, int priority) override;
    Result Set3DListenerAttributes(int listener, const Vector* position, const Vector* velocity, const Vector* forward,
                                   const Vector* up) override;
    Result Update() override;
    Result Release() override;

private:
    struct AlSound;
    struct Slot;

    Result Create(const std::string& path, Mode mode, bool stream, Sound** sound);
    AlSound* Find(Sound* sound) const;
    Slot* Find(Channel channel);
    Channel HandleOf(const Slot& slot) const;
    Slot* AllocateSlot();
    void FreeSlot(Slot& slot);
    void StartQueue(Slot& slot);
    int TopUpRepeats(Slot& slot);
    int RefillStream(Slot& slot);
    bool QueueStreamChunk(Slot& slot, unsigned buffer);
    void UpdateSlot(Slot& slot);
    void ApplyDistanceSettings(const Slot& slot) const;

    ALCdevice* m_device = nullptr;
    ALCcontext* m_context = nullptr;
    bool m_initialised = false;
    std::vector<Slot> m_slots;
    std::vector<std::unique_ptr<AlSound>> m_sounds;
    uint64_t m_nextSerial = 1;
    float m_dopplerScale = 1.0f;
    float m_distanceFactor = 1.0f;
    float m_rolloffScale = 1.0f;
};
} // namespace platform::audio
