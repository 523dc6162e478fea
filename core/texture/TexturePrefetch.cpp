/*
 * Decodes texture files ahead of need on background threads, so Texture::LoadImage can take a
 * finished image instead of reading the file. A TexturePrefetch owns a Batch with one entry per
 * distinct key not yet cached, and starts workers that pull entry indices from a shared atomic
 * counter; each entry's promise is set when its decode ends. A batch is listed process-wide while
 * alive, and Take searches it by key and flag and waits on the entry. The destructor joins the
 * workers before unlisting.
 */
#include "core/texture/TexturePrefetch.h"

#include "core/files/DataFile.h"
#include "core/texture/Texture.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

namespace
{
constexpr unsigned kMaxWorkers = 4;

struct Entry
{
    std::string key;
    bool taken = false;
    std::promise<bool> decoded; // whether image holds the file's image
    // The future is taken at construction, before any worker can set the promise.
    std::future<bool> ready = decoded.get_future();
    CoreTexture2D::Image image;
};
} // namespace

// One prefetch's files and the workers that decode them in order.
struct TexturePrefetch::Batch
{
    bool srgb = false;
    std::vector<std::unique_ptr<Entry>> entries;
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;

    void Work()
    {
        // next++ is atomic, so each index goes to exactly one worker; a worker stops once the
        // counter passes the end.
        for (size_t i = next++; i < entries.size(); i = next++)
        {
            Entry& entry = *entries[i];
            std::ifstream in;
            const std::string path = Texture::PathOf(entry.key);
            const bool ok = DataFile::Open(in, path, std::ios::binary, nullptr) &&
                            CoreTexture2D::Decode(in, srgb, &entry.image) == 0;
            // Every entry gets a value, false on an open or decode failure, so a waiting Take
            // always returns.
            entry.decoded.set_value(ok);
        }
    }
};

std::vector<TexturePrefetch::Batch*>& TexturePrefetch::Living()
{
    static std::vector<Batch*> batches;
    return batches;
}

TexturePrefetch::TexturePrefetch(const std::vector<std::string>& keys, bool srgb) : m_batch(std::make_unique<Batch>())
{
    m_batch->srgb = srgb;
    std::vector<std::unique_ptr<Entry>>& entries = m_batch->entries;
    for (const std::string& key : keys)
    {
        const bool listed =
            std::any_of(entries.begin(), entries.end(), [&](const std::unique_ptr<Entry>& e) { return e->key == key; });
        // Empty keys, repeats in the list and names already cached get no entry.
        if (key.empty() || listed || Texture::Find(key))
            continue;
        entries.push_back(std::make_unique<Entry>());
        entries.back()->key = key;
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency() / 2);
    // Half the hardware threads (at least 1), capped at 4 and at the entry count: 12 threads and
    // 10 files give min(10, min(4, 6)) = 4.
    const size_t workers = std::min<size_t>(entries.size(), std::min(kMaxWorkers, cores));
    Batch* batch = m_batch.get();
    for (size_t i = 0; i < workers; ++i)
        m_batch->workers.emplace_back([batch] { batch->Work(); });
    Living().push_back(batch);
}

TexturePrefetch::~TexturePrefetch()
{
    for (std::thread& worker : m_batch->workers)
        worker.join();
    std::vector<Batch*>& living = Living();
    living.erase(std::remove(living.begin(), living.end(), m_batch.get()), living.end());
}

bool TexturePrefetch::Take(const std::string& key, bool srgb, CoreTexture2D::Image* image)
{
    for (Batch* batch : Living())
    {
        if (batch->srgb != srgb)
            continue;
        for (const std::unique_ptr<Entry>& entry : batch->entries)
            if (!entry->taken && entry->key == key)
            {
                // taken is set first because a future yields its value once; a later Take for this
                // key skips the entry.
                entry->taken = true;
                // get() blocks until a worker has finished this entry.
                if (!entry->ready.get())
                    return false;
                *image = std::move(entry->image);
                return true;
            }
    }
    // No batch with this flag lists the key unclaimed, so the caller reads the file itself.
    return false;
}
