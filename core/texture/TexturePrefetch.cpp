#include "core/texture/TexturePrefetch.h"

#include "core/files/DataFile.h"
#include "core/files/DataPath.h"
#include "core/texture/Texture.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace
{
constexpr unsigned kMaxWorkers = 4;

struct Entry
{
    std::string key;
    bool srgb = false;
    bool taken = false;
    std::promise<bool> decoded; // whether image holds the file's image
    std::future<bool> ready = decoded.get_future();
    CoreTexture2D::Image image;
};

// One Start's files and the workers that decode them in order.
struct Batch
{
    std::vector<std::unique_ptr<Entry>> entries;
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;

    void Work()
    {
        for (size_t i = next++; i < entries.size(); i = next++)
        {
            Entry& entry = *entries[i];
            std::ifstream in;
            const std::string path = DataPath::Native(Texture::TextureFolder + entry.key);
            const bool ok = DataFile::Open(in, path, std::ios::binary, nullptr) &&
                            CoreTexture2D::Decode(in, entry.srgb, &entry.image) == 0;
            entry.decoded.set_value(ok);
        }
    }
};

std::vector<std::unique_ptr<Batch>>& Batches()
{
    static std::vector<std::unique_ptr<Batch>> batches;
    return batches;
}
} // namespace

void TexturePrefetch::Start(const std::vector<std::string>& keys, bool srgb)
{
    auto batch = std::make_unique<Batch>();
    for (const std::string& key : keys)
    {
        const bool listed = std::any_of(batch->entries.begin(), batch->entries.end(),
                                        [&](const std::unique_ptr<Entry>& e) { return e->key == key; });
        if (key.empty() || listed)
            continue;
        batch->entries.push_back(std::make_unique<Entry>());
        batch->entries.back()->key = key;
        batch->entries.back()->srgb = srgb;
    }
    if (batch->entries.empty())
        return;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency() / 2);
    const size_t workers = std::min<size_t>(batch->entries.size(), std::min(kMaxWorkers, cores));
    Batch* work = batch.get();
    for (size_t i = 0; i < workers; ++i)
        batch->workers.emplace_back([work] { work->Work(); });
    Batches().push_back(std::move(batch));
}

bool TexturePrefetch::Take(const std::string& key, bool srgb, CoreTexture2D::Image* image)
{
    for (const std::unique_ptr<Batch>& batch : Batches())
        for (const std::unique_ptr<Entry>& entry : batch->entries)
            if (!entry->taken && entry->srgb == srgb && entry->key == key)
            {
                entry->taken = true;
                if (!entry->ready.get())
                    return false;
                *image = std::move(entry->image);
                return true;
            }
    return false;
}

void TexturePrefetch::Drop()
{
    for (const std::unique_ptr<Batch>& batch : Batches())
        for (std::thread& worker : batch->workers)
            worker.join();
    Batches().clear();
}
