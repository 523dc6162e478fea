#include "platform/audio/AlSystem.h"

#include "platform/audio/SoundFile.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace platform::audio
{
namespace
{
constexpr int kMaxPoolChannels = 256;
constexpr int kStreamBuffers = 4;
// 8192 frames are 186 ms at 44.1 kHz: four of them carry a stream over long frames, and one
// refill decodes little enough to stay cheap in the frame that does it.
constexpr int64_t kStreamChunkFrames = 8192;
constexpr float kSpeedOfSoundMetres = 343.3f;
// Distance (world units) beyond which sounds grow no quieter.
constexpr float kMaxDistance = 10000.0f;
constexpr uint32_t kGenerationMask = 0xFFFFFF;
constexpr Mode kKnownModes = kModeLoopOff | kModeLoopNormal | kModeTwoD | kModeThreeD;

bool Finite(const Vector& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

float Dot(const Vector& a, const Vector& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Scales v to unit length; false when it is too short to have a direction.
bool Normalise(Vector& v)
{
    const float length = std::sqrt(Dot(v, v));
    if (!std::isfinite(length) || length < 1e-6f)
        return false;
    v = {v.x / length, v.y / length, v.z / length};
    return true;
}

// Left-handed (x right, y up, z forward) to OpenAL's right-handed frame, where the
// default listener looks down -z: only z changes sign.
void SetSourceVector(ALuint source, ALenum param, const Vector& v)
{
    alSource3f(source, param, v.x, v.y, -v.z);
}

// Takes count played buffers off the front of a source's queue.
void UnqueueBuffers(ALuint source, ALint count)
{
    ALuint done[8];
    while (count > 0)
    {
        const ALsizei n = std::min<ALsizei>(count, 8);
        alSourceUnqueueBuffers(source, n, done);
        count -= n;
    }
}

ALenum FormatOf(int channels)
{
    return channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
}
} // namespace

struct AlSystem::AlSound final : Sound
{
    Mode mode = kModeDefault;
    bool stream = false;
    bool threeD = false;
    bool loops = false;
    int channels = 1;
    int rate = 0;
    ALuint buffer = 0; // whole decoded sound
    // Streams: the open file, its own buffers and the slot it plays on.
    SoundFile file;
    ALuint streamBuffers[kStreamBuffers] = {};
    std::vector<int16_t> chunk;
    int slot = -1;
};

struct AlSystem::Slot
{
    int index = 0;
    ALuint source = 0; // 0 while silent
    uint32_t generation = 1;
    AlSound* sound = nullptr; // null: the slot is free
    bool paused = false;
    bool started = false; // play was issued since the channel began
    int priority = kPriorityDefault;
    float volume = 1.0f;
    int loopCount = 0;
    int repeatsLeft = 0; // further plays of a finite loop count not yet queued
    uint64_t serial = 0; // start order, oldest stolen first among equals
};

AlSystem::AlSystem() = default;

AlSystem::~AlSystem()
{
    Release();
}

Result AlSystem::Init(int maxChannels, InitFlags flags)
{
    if (m_initialised)
        return Result::Initialized;
    if (maxChannels < 1 || maxChannels > kMaxPoolChannels || flags != kInitNormal)
        return Result::InvalidParam;

    m_initialised = true;
    m_device = alcOpenDevice(nullptr);
    if (m_device)
    {
        m_context = alcCreateContext(m_device, nullptr);
        if (!m_context || !alcMakeContextCurrent(m_context))
        {
            if (m_context)
                alcDestroyContext(m_context);
            alcCloseDevice(m_device);
            m_context = nullptr;
            m_device = nullptr;
        }
    }

    std::vector<ALuint> sources;
    if (m_context)
    {
        alGetError();
        for (int i = 0; i < maxChannels; ++i)
        {
            ALuint source = 0;
            alGenSources(1, &source);
            if (alGetError() != AL_NO_ERROR)
                break;
            sources.push_back(source);
        }
        alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    }
    // The pool keeps its size when silent: channels are still handed out and controlled.
    m_slots.resize(sources.empty() ? size_t(maxChannels) : sources.size());
    for (size_t i = 0; i < m_slots.size(); ++i)
    {
        m_slots[i].index = int(i);
        m_slots[i].source = sources.empty() ? 0 : sources[i];
    }
    Set3DSettings(m_dopplerScale, m_distanceFactor, m_rolloffScale);
    return m_context && !sources.empty() ? Result::Ok : Result::OutputInit;
}

Result AlSystem::Set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale)
{
    if (!(dopplerScale >= 0.0f) || !(distanceFactor > 0.0f) || !(rolloffScale >= 0.0f) ||
        !std::isfinite(dopplerScale) || !std::isfinite(distanceFactor) || !std::isfinite(rolloffScale))
        return Result::InvalidParam;
    m_dopplerScale = dopplerScale;
    m_distanceFactor = distanceFactor;
    m_rolloffScale = rolloffScale;
    if (m_context)
    {
        alDopplerFactor(dopplerScale);
        alSpeedOfSound(kSpeedOfSoundMetres * distanceFactor);
        for (const Slot& slot : m_slots)
            ApplyDistanceSettings(slot);
    }
    return Result::Ok;
}

// One metre (distanceFactor units) is the distance within which a sound plays at full volume.
void AlSystem::ApplyDistanceSettings(const Slot& slot) const
{
    if (!slot.source)
        return;
    alSourcef(slot.source, AL_REFERENCE_DISTANCE, m_distanceFactor);
    alSourcef(slot.source, AL_MAX_DISTANCE, std::max(kMaxDistance, m_distanceFactor));
    alSourcef(slot.source, AL_ROLLOFF_FACTOR, m_rolloffScale);
}

Result AlSystem::CreateSound(const std::string& path, Mode mode, Sound** sound)
{
    return Create(path, mode, false, sound);
}

Result AlSystem::CreateStream(const std::string& path, Mode mode, Sound** sound)
{
    return Create(path, mode, true, sound);
}

Result AlSystem::Create(const std::string& path, Mode mode, bool stream, Sound** out)
{
    if (!out)
        return Result::InvalidParam;
    *out = nullptr;
    if (!m_initialised)
        return Result::Uninitialized;
    if ((mode & ~kKnownModes) != 0 || ((mode & kModeTwoD) && (mode & kModeThreeD)) ||
        ((mode & kModeLoopOff) && (mode & kModeLoopNormal)))
        return Result::InvalidParam;

    try
    {
        auto sound = std::make_unique<AlSound>();
        sound->mode = mode;
        sound->stream = stream;
        sound->threeD = (mode & kModeThreeD) != 0;
        sound->loops = (mode & kModeLoopNormal) != 0;
        Result result = sound->file.Open(path);
        if (result != Result::Ok)
            return result;
        sound->damage = sound->file.Damage();
        sound->channels = sound->file.OutputChannels(sound->threeD);
        sound->rate = sound->file.SampleRate();

        if (m_context)
        {
            alGetError();
            if (stream)
            {
                sound->chunk.resize(size_t(kStreamChunkFrames * sound->channels));
                alGenBuffers(kStreamBuffers, sound->streamBuffers);
            }
            else
            {
                std::vector<int16_t> samples;
                result = sound->file.ReadAll(&samples, sound->threeD);
                sound->file.Close();
                if (result != Result::Ok)
                    return result;
                alGenBuffers(1, &sound->buffer);
                alBufferData(sound->buffer, FormatOf(sound->channels), samples.data(),
                             ALsizei(samples.size() * sizeof(int16_t)), sound->rate);
            }
            if (alGetError() != AL_NO_ERROR)
            {
                alDeleteBuffers(1, &sound->buffer);
                alDeleteBuffers(kStreamBuffers, sound->streamBuffers);
                return Result::Memory;
            }
        }
        else if (!stream)
        {
            sound->file.Close(); // silent: the file was checked, nothing needs its samples
        }
        *out = sound.get();
        m_sounds.push_back(std::move(sound));
        return Result::Ok;
    }
    catch (const std::bad_alloc&)
    {
        return Result::Memory;
    }
}

AlSystem::AlSound* AlSystem::Find(Sound* sound) const
{
    for (const auto& s : m_sounds)
        if (s.get() == sound)
            return s.get();
    return nullptr;
}

Result AlSystem::ReleaseSound(Sound* sound)
{
    AlSound* s = Find(sound);
    if (!s)
        return Result::InvalidHandle;
    for (Slot& slot : m_slots)
        if (slot.sound == s)
            FreeSlot(slot);
    if (m_context)
    {
        alDeleteBuffers(1, &s->buffer);
        alDeleteBuffers(kStreamBuffers, s->streamBuffers);
    }
    m_sounds.erase(std::find_if(m_sounds.begin(), m_sounds.end(),
                                [s](const std::unique_ptr<AlSound>& p) { return p.get() == s; }));
    return Result::Ok;
}

Result AlSystem::GetMode(Sound* sound, Mode* mode)
{
    AlSound* s = Find(sound);
    if (!s || !mode)
        return s ? Result::InvalidParam : Result::InvalidHandle;
    *mode = s->mode;
    return Result::Ok;
}

Channel AlSystem::HandleOf(const Slot& slot) const
{
    // Generations start at 1, so no handle is the zero handle.
    return Channel{(slot.generation << 8) | uint32_t(slot.index)};
}

AlSystem::Slot* AlSystem::Find(Channel channel)
{
    const uint32_t index = channel.id & 0xFF;
    if (index >= m_slots.size())
        return nullptr;
    Slot& slot = m_slots[index];
    return (slot.sound && slot.generation == (channel.id >> 8)) ? &slot : nullptr;
}

// A free slot, or the least important busy one (highest priority number, then quietest,
// then oldest) as long as it is not more important than a new channel.
AlSystem::Slot* AlSystem::AllocateSlot()
{
    Slot* victim = nullptr;
    for (Slot& slot : m_slots)
    {
        if (!slot.sound)
            return &slot;
        if (!victim || slot.priority > victim->priority ||
            (slot.priority == victim->priority &&
             (slot.volume < victim->volume || (slot.volume == victim->volume && slot.serial < victim->serial))))
            victim = &slot;
    }
    if (!victim || victim->priority < kPriorityDefault)
        return nullptr;
    FreeSlot(*victim);
    return victim;
}

void AlSystem::FreeSlot(Slot& slot)
{
    if (!slot.sound)
        return;
    if (slot.source)
    {
        // Rewound, not just stopped: a stopped source counts every buffer queued on it as
        // played, so the next sound's queue would be dropped as played before it began.
        alSourceRewind(slot.source);
        alSourcei(slot.source, AL_BUFFER, 0); // also empties the queue
    }
    if (slot.sound->slot == slot.index)
        slot.sound->slot = -1;
    slot.sound = nullptr;
    slot.generation = (slot.generation + 1) & kGenerationMask;
    if (slot.generation == 0)
        slot.generation = 1;
}

Result AlSystem::PlaySound(int channelIndex, Sound* sound, bool paused, Channel* channel)
{
    if (!channel)
        return Result::InvalidParam;
    *channel = Channel{};
    if (!m_initialised)
        return Result::Uninitialized;
    if (channelIndex != kChannelFree)
        return Result::InvalidParam;
    AlSound* s = Find(sound);
    if (!s)
        return Result::InvalidHandle;
    // A stream has one read position, so starting it again ends its running channel.
    if (s->stream && s->slot >= 0)
        FreeSlot(m_slots[size_t(s->slot)]);

    Slot* slot = AllocateSlot();
    if (!slot)
        return Result::ChannelAlloc;
    slot->sound = s;
    slot->paused = paused;
    slot->started = false;
    slot->priority = kPriorityDefault;
    slot->volume = 1.0f;
    slot->loopCount = s->loops ? -1 : 0;
    slot->repeatsLeft = 0;
    slot->serial = m_nextSerial++;
    if (s->stream)
    {
        s->slot = slot->index;
        s->file.Rewind();
    }
    if (slot->source)
    {
        const ALuint src = slot->source;
        // Sounds that are not 3D play at the listener, whatever it does.
        alSourcei(src, AL_SOURCE_RELATIVE, s->threeD ? AL_FALSE : AL_TRUE);
        alSource3f(src, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSource3f(src, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
        alSourcef(src, AL_GAIN, 1.0f);
        StartQueue(*slot);
        if (!paused)
        {
            alSourcePlay(src);
            slot->started = true;
        }
    }
    *channel = HandleOf(*slot);
    return Result::Ok;
}

// Fills an idle source's queue: one copy of a decoded sound (looped by OpenAL when endless),
// or the first chunks of a stream.
void AlSystem::StartQueue(Slot& slot)
{
    AlSound& s = *slot.sound;
    if (s.stream)
    {
        for (ALuint buffer : s.streamBuffers)
            if (!QueueStreamChunk(slot, buffer))
                break;
        alSourcei(slot.source, AL_LOOPING, AL_FALSE);
        return;
    }
    alSourceQueueBuffers(slot.source, 1, &s.buffer);
    alSourcei(slot.source, AL_LOOPING, slot.loopCount == -1 ? AL_TRUE : AL_FALSE);
    TopUpRepeats(slot);
}

// Finite loop counts of decoded sounds: the same buffer is queued again, keeping two plays
// ahead of the mixer so the repeats are seamless between updates. Returns the copies queued.
int AlSystem::TopUpRepeats(Slot& slot)
{
    // Played copies are dropped first: replaying a stopped source would replay them too.
    ALint processed = 0, queued = 0;
    alGetSourcei(slot.source, AL_BUFFERS_PROCESSED, &processed);
    UnqueueBuffers(slot.source, processed);
    alGetSourcei(slot.source, AL_BUFFERS_QUEUED, &queued);
    int added = 0;
    for (; slot.repeatsLeft > 0 && queued < 2; ++queued, --slot.repeatsLeft, ++added)
        alSourceQueueBuffers(slot.source, 1, &slot.sound->buffer);
    return added;
}

// Refills each played buffer of a stream with the next chunk; played buffers with nothing
// left to carry leave the queue. Returns the chunks queued.
int AlSystem::RefillStream(Slot& slot)
{
    ALint processed = 0;
    alGetSourcei(slot.source, AL_BUFFERS_PROCESSED, &processed);
    int added = 0;
    bool more = true;
    for (; processed > 0; --processed)
    {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(slot.source, 1, &buffer);
        more = more && QueueStreamChunk(slot, buffer);
        added += more ? 1 : 0;
    }
    return added;
}

// Decodes the next chunk of a stream into buffer and queues it; at the end of the file a
// looping stream starts over while its loop count allows. False when nothing is left.
bool AlSystem::QueueStreamChunk(Slot& slot, ALuint buffer)
{
    AlSound& s = *slot.sound;
    int64_t frames = 0;
    bool rewound = false;
    while (frames < kStreamChunkFrames)
    {
        const int64_t got = s.file.Read(s.chunk.data() + frames * s.channels, kStreamChunkFrames - frames, s.threeD);
        frames += got;
        if (got > 0)
        {
            rewound = false;
            continue;
        }
        const bool again = s.loops && (slot.loopCount == -1 || slot.repeatsLeft > 0);
        if (!again || rewound || !s.file.Rewind())
            break; // rewound twice without data: an empty file must not spin
        rewound = true;
        if (slot.loopCount != -1)
            --slot.repeatsLeft;
    }
    if (frames == 0)
        return false;
    alBufferData(buffer, FormatOf(s.channels), s.chunk.data(), ALsizei(frames * s.channels * sizeof(int16_t)), s.rate);
    alSourceQueueBuffers(slot.source, 1, &buffer);
    return true;
}

Result AlSystem::SetVolume(Channel channel, float volume)
{
    Slot* slot = Find(channel);
    if (!slot)
        return Result::InvalidHandle;
    slot->volume = (volume > 0.0f) ? std::min(volume, 1.0f) : 0.0f; // NaN becomes 0 too
    if (slot->source)
        alSourcef(slot->source, AL_GAIN, slot->volume);
    return Result::Ok;
}

Result AlSystem::SetPaused(Channel channel, bool paused)
{
    Slot* slot = Find(channel);
    if (!slot)
        return Result::InvalidHandle;
    slot->paused = paused;
    if (!slot->source)
        return Result::Ok;
    ALint state = 0;
    alGetSourcei(slot->source, AL_SOURCE_STATE, &state);
    if (paused && state == AL_PLAYING)
        alSourcePause(slot->source);
    // A started source that has stopped has ended; Update frees it.
    if (!paused && (!slot->started || state == AL_PAUSED))
    {
        alSourcePlay(slot->source);
        slot->started = true;
    }
    return Result::Ok;
}

Result AlSystem::Stop(Channel channel)
{
    Slot* slot = Find(channel);
    if (!slot)
        return Result::InvalidHandle;
    FreeSlot(*slot);
    return Result::Ok;
}

Result AlSystem::Set3DAttributes(Channel channel, const Vector* position, const Vector* velocity)
{
    Slot* slot = Find(channel);
    if (!slot)
        return Result::InvalidHandle;
    if (!slot->sound->threeD)
        return Result::Needs3D;
    if ((position && !Finite(*position)) || (velocity && !Finite(*velocity)))
        return Result::InvalidParam;
    if (slot->source)
    {
        if (position)
            SetSourceVector(slot->source, AL_POSITION, *position);
        if (velocity)
            SetSourceVector(slot->source, AL_VELOCITY, *velocity);
    }
    return Result::Ok;
}

Result AlSystem::SetLoopCount(Channel channel, int loopCount)
{
    Slot* slot = Find(channel);
    if (!slot)
        return Result::InvalidHandle;
    if (loopCount < -1)
        return Result::InvalidParam;
    if (!slot->sound->loops)
        return Result::Ok; // only looping sounds repeat; the count is kept for nothing
    slot->loopCount = loopCount;
    slot->repeatsLeft = std::max(loopCount, 0);
    if (slot->source && !slot->sound->stream)
    {
        alSourcei(slot->source, AL_LOOPING, loopCount == -1 ? AL_TRUE : AL_FALSE);
        TopUpRepeats(*slot);
    }
    return Result::Ok;
}

Result AlSystem::SetPriority(Channel channel, int priority)
{
    Slot* slot = Find(channel);
    if (!slot)
        return Result::InvalidHandle;
    if (priority < 0 || priority > kPriorityLeast)
        return Result::InvalidParam;
    slot->priority = priority;
    return Result::Ok;
}

Result AlSystem::Set3DListenerAttributes(int listener, const Vector* position, const Vector* velocity,
                                         const Vector* forward, const Vector* up)
{
    if (!m_initialised)
        return Result::Uninitialized;
    if (listener != 0)
        return Result::InvalidParam;
    if ((position && !Finite(*position)) || (velocity && !Finite(*velocity)))
        return Result::InvalidParam;
    // The position is applied whatever the orientation holds: a listener whose direction
    // cannot be used still moves with the camera.
    if (m_context && position)
        alListener3f(AL_POSITION, position->x, position->y, -position->z);
    if (m_context && velocity)
        alListener3f(AL_VELOCITY, velocity->x, velocity->y, -velocity->z);
    if (!forward != !up)
        return Result::InvalidParam;
    if (!forward)
        return Result::Ok;
    // OpenAL expects an orthonormal pair; an up vector that leans toward forward (a world up
    // under a pitched camera) is straightened, one along forward has no meaning.
    Vector f = *forward, u = *up;
    if (!Normalise(f))
        return Result::InvalidVector;
    const float along = Dot(u, f);
    u = {u.x - along * f.x, u.y - along * f.y, u.z - along * f.z};
    if (!Normalise(u))
        return Result::InvalidVector;
    if (m_context)
    {
        const ALfloat orientation[6] = {f.x, f.y, -f.z, u.x, u.y, -u.z};
        alListenerfv(AL_ORIENTATION, orientation);
    }
    return Result::Ok;
}

void AlSystem::UpdateSlot(Slot& slot)
{
    if (!slot.started || slot.paused)
        return;
    const int added = slot.sound->stream ? RefillStream(slot) : slot.repeatsLeft > 0 ? TopUpRepeats(slot) : 0;
    // The state is read after the refill: the mixer may run dry at any moment before it.
    ALint state = 0;
    alGetSourcei(slot.source, AL_SOURCE_STATE, &state);
    if (state != AL_STOPPED)
        return;
    // The mixer ran out of queued sound (a frame longer than the queue lasts). A stopped
    // source reports every queued buffer as processed, so the queue cannot tell what has
    // played: everything before this update's buffers has, this update's buffers have not.
    ALint queued = 0;
    alGetSourcei(slot.source, AL_BUFFERS_QUEUED, &queued);
    UnqueueBuffers(slot.source, queued - added);
    if (added > 0)
        alSourcePlay(slot.source);
    else
        FreeSlot(slot);
}

Result AlSystem::Update()
{
    if (!m_initialised)
        return Result::Uninitialized;
    for (Slot& slot : m_slots)
        if (slot.sound && slot.source)
            UpdateSlot(slot);
    return Result::Ok;
}

Result AlSystem::Release()
{
    if (!m_initialised)
        return Result::Ok;
    for (Slot& slot : m_slots)
    {
        FreeSlot(slot);
        if (slot.source)
            alDeleteSources(1, &slot.source);
    }
    if (m_context)
        for (const auto& s : m_sounds)
        {
            alDeleteBuffers(1, &s->buffer);
            alDeleteBuffers(kStreamBuffers, s->streamBuffers);
        }
    m_sounds.clear();
    m_slots.clear();
    if (m_context)
    {
        if (alcGetCurrentContext() == m_context)
            alcMakeContextCurrent(nullptr);
        alcDestroyContext(m_context);
        alcCloseDevice(m_device);
    }
    m_context = nullptr;
    m_device = nullptr;
    m_initialised = false;
    return Result::Ok;
}

Result SystemCreate(std::unique_ptr<System>* system)
{
    if (!system)
        return Result::InvalidParam;
    try
    {
        *system = std::make_unique<AlSystem>();
    }
    catch (const std::bad_alloc&)
    {
        return Result::Memory;
    }
    return Result::Ok;
}
} // namespace platform::audio
