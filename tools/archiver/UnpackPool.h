#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace stowline::archiver {

class PartedInput;
class StopRequest;
struct ZipDirectory;
struct ZipEntry;

// Unpacks the entries of one archive on worker threads, for `t` and `x`. The caller walks
// the entries in libarchive's order (that of its seekable ZIP reader) and submits each
// one it wants with its number in that order; the entries finish in any order and the
// caller takes the results in its own, so messages and exit codes stay those of a walk on
// one thread.
//
// An entry whose central record is given, stored or deflated and not encrypted, is read
// here straight from the archive: up to `wholeLimit` bytes (packed and unpacked) it is
// inflated in one call of the whole-buffer decompressor, a larger one as a zlib stream,
// and its CRC-32 is checked. Every other entry (encrypted, other methods, names the
// directory and libarchive disagree on) is read through a libarchive reader of the
// worker's own, which only ever moves forward through the entries.
//
// Memory stays bounded whatever the archive: each worker holds at most one entry's packed
// and unpacked bytes up to wholeLimit each (2 × 32 MiB), or 2 MiB of stream buffers.
class UnpackPool {
public:
    static constexpr std::uint64_t wholeLimit = std::uint64_t{32} << 20;

    // Receives the bytes of an entry, on a worker thread: `offset` is where they belong
    // in the file. Empty: the data are only checked.
    using Output = std::function<void(const void* data, std::size_t size, std::uint64_t offset)>;

    UnpackPool(const PartedInput& input, const std::optional<std::string>& password,
               unsigned threads);
    // Drops work not yet started, asks running work to stop and waits for the workers.
    ~UnpackPool();
    UnpackPool(const UnpackPool&) = delete;
    UnpackPool& operator=(const UnpackPool&) = delete;

    // Unpacks entry number `index` (counted from 0 in libarchive's order); `record` is its
    // central record when it is known to be that entry, else nullptr. The future throws
    // ArchiverError(Checksum) for damaged data, (Password) for a wrong password (as the
    // one-thread reader does), or what `output` throws. Indexes must rise from call to call.
    std::future<void> submit(std::size_t index, const ZipEntry* record, Output output);

    // Bytes unpacked so far, over all entries.
    std::uint64_t unpackedBytes() const { return unpacked_.load(std::memory_order_relaxed); }

private:
    struct Job {
        std::size_t index = 0;
        const ZipEntry* record = nullptr;
        Output output;
        std::promise<void> done;
    };
    struct Worker;
    void work();
    void unpackDirect(Worker& worker, const ZipEntry& record, const Output& output);
    void unpackThroughReader(Worker& worker, std::size_t index, const Output& output);
    void checkCancel() const;

    const PartedInput& input_;
    const std::optional<std::string>& password_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::atomic<bool> cancel_{false};
    std::atomic<std::uint64_t> unpacked_{0};
    std::vector<std::thread> workers_;
};

// The central records of `directory` in the order libarchive's seekable reader hands the
// entries out: that of their local headers in the archive.
std::vector<const ZipEntry*> entriesInReaderOrder(const ZipDirectory& directory);

// The central record of the entry libarchive hands out as number `index` under `name`,
// when the records in reader order agree; else nullptr.
const ZipEntry* recordOf(const std::vector<const ZipEntry*>& records, std::size_t index,
                         const char* name);

// Waits for `done`, checking `stop` and calling `idle` (when set) every 100 ms meanwhile,
// then takes its result (rethrowing what the work threw).
void waitFor(std::future<void>& done, StopRequest& stop, const std::function<void()>& idle = {});

} // namespace stowline::archiver
