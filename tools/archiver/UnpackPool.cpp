/*
 * Carries out UnpackPool's work: threads started in the constructor take jobs from a shared queue
 * under the mutex, and each job settles the promise whose future submit returned. Each worker
 * keeps its buffers, libdeflate decompressor and libarchive reader across jobs in a Worker on its
 * own thread's stack. unpackDirect reads stored or deflated entries straight from the input at
 * their local headers, checking sizes and CRC-32. unpackThroughReader moves the worker's own
 * reader forward to the wanted entry. The destructor sets stopping_ to end idle workers and
 * cancel_, which checkCancel turns into a Cancelled throw that ends busy ones.
 */
#include "archiver/UnpackPool.h"

#include "archiver/DeflatePool.h"
#include "archiver/ExitCode.h"
#include "archiver/StopRequest.h"
#include "archiver/Volumes.h"
#include "archiver/ZipDirectory.h"
#include "archiver/ZipReader.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <libdeflate.h>
#include <memory>
#include <new>
#include <zlib.h>

namespace stowline::archiver {

namespace {

constexpr std::size_t streamChunk = std::size_t{1} << 20;
constexpr std::uint32_t localSignature = 0x04034b50;
// Fixed part of a ZIP local header. The name and extra-field lengths sit at offsets 26 and 28.
constexpr std::size_t localHeaderSize = 30;

// Little-endian reads, as ZIP stores its numbers.
std::uint16_t get16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t get32(const unsigned char* p) {
    return static_cast<std::uint32_t>(get16(p)) | static_cast<std::uint32_t>(get16(p + 2)) << 16;
}

[[noreturn]] void damaged(const ZipEntry& record, const std::string& why) {
    throw ArchiverError(ExitCode::Checksum, "checksum error in \"" + record.name + "\": " + why);
}

// Pause work stopped by the pool going away; never seen by the caller.
struct Cancelled {};

} // namespace

// Per-thread state that lives as long as its thread. The source is owned here because the reader
// reads from it.
struct UnpackPool::Worker {
    // Made when the first entry needing it arrives.
    std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> decompressor{
        nullptr, &libdeflate_free_decompressor};
    std::unique_ptr<ZipSource> source;
    ReaderHandle reader{nullptr, &archive_read_free};
    std::size_t next = 0; // the number of the entry the reader hands out next
    std::vector<unsigned char> packed;
    std::vector<unsigned char> unpacked;
};

UnpackPool::UnpackPool(const PartedInput& input, const std::optional<std::string>& password,
                       unsigned threads)
    : input_(input), password_(password) {
    // input_ and password_ are kept as references, so the objects passed in must outlive the pool.
    workers_.reserve(threads);
    try {
        // At least one thread, even when 0 is asked for. If starting a later thread fails, the
        // pool runs with those already started; only a failure on the first one is thrown.
        for (unsigned index = 0; index < std::max(threads, 1u); ++index)
            workers_.emplace_back([this] { work(); });
    } catch (...) {
        if (workers_.empty())
            throw;
    }
}

UnpackPool::~UnpackPool() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        // Queued jobs are dropped with their promises unset, so their futures report a broken
        // promise. cancel_ then stops running jobs at their next checkCancel.
        jobs_.clear();
    }
    cancel_ = true;
    wake_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

std::future<void> UnpackPool::submit(std::size_t index, const ZipEntry* record, Output output) {
    Job job{index, record, std::move(output), {}};
    // The future is taken before the job is moved into the queue, where a worker may take it at
    // once.
    std::future<void> done = job.done.get_future();
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return done;
}

// A relaxed load suffices: it is only a flag polled between chunks, and it guards no other data.
void UnpackPool::checkCancel() const {
    if (cancel_.load(std::memory_order_relaxed))
        throw Cancelled{};
}

void UnpackPool::work() {
    Worker worker;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // stopping_ is checked before the queue, so no new job starts once the destructor has
            // begun.
            if (stopping_)
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            const ZipEntry* record = job.record;
            // Only a known record that is not encrypted and uses method 0 (stored) or 8 (deflate)
            // is read directly.
            if (record && !record->isEncrypted() && (record->method == 0 || record->method == 8))
                unpackDirect(worker, *record, job.output);
            else
                unpackThroughReader(worker, job.index, job.output);
            job.done.set_value();
        } catch (const Cancelled&) {
            // Leaving here destroys the job's promise unset; the thread then ends.
            return; // nobody waits for the result any more
        } catch (...) {
            job.done.set_exception(std::current_exception());
        }
    }
}

void UnpackPool::unpackDirect(Worker& worker, const ZipEntry& record, const Output& output) {
    // A whole entry is read with its local header in one go: the header's extra field is
    // guessed as long as the central one, and read again only when it is longer.
    const bool whole =
        record.method == 8 && record.size <= wholeLimit && record.compressedSize <= wholeLimit;
    const std::size_t guess = localHeaderSize + record.name.size() + record.extra.size();
    // Example: offset 1000, name 10 bytes, extra 24 and 5000 packed bytes give a whole-entry first
    // read of 30+10+24+5000 = 5064 bytes. The read is clamped to what remains past the offset, and
    // the inner min keeps that from wrapping when the offset lies past the end.
    const std::size_t firstRead = static_cast<std::size_t>(
        std::min<std::uint64_t>(guess + (whole ? record.compressedSize : 0),
                                input_.size() - std::min(input_.size(), record.localOffset)));
    if (firstRead < localHeaderSize)
        throw ArchiverError(ExitCode::Checksum, "the archive is damaged: it ends too early");
    worker.packed.resize(std::max(firstRead, streamChunk));
    input_.readAt(record.localOffset, worker.packed.data(), firstRead);
    const unsigned char* header = worker.packed.data();
    if (get32(header) != localSignature)
        damaged(record, "no local header where the directory places it");
    // The real header size comes from the local header's own lengths, which may differ from the
    // central guess.
    const std::size_t headerSize = localHeaderSize + get16(header + 26) + get16(header + 28);
    const std::uint64_t dataStart = record.localOffset + headerSize;
    // Written as a subtraction so that a large compressed size cannot overflow the sum.
    if (dataStart > input_.size() || record.compressedSize > input_.size() - dataStart)
        throw ArchiverError(ExitCode::Checksum, "the archive is damaged: it ends too early");
    const auto emit = [&](const unsigned char* data, std::size_t size, std::uint64_t offset) {
        // With no output the data are only counted, and checked by the CRC below.
        if (output)
            output(data, size, offset);
        unpacked_.fetch_add(size, std::memory_order_relaxed);
    };
    std::uint32_t crc = 0;

    if (record.method == 0) {
        if (record.compressedSize != record.size)
            damaged(record, "stored sizes differ");
        worker.packed.resize(std::min<std::uint64_t>(record.size, streamChunk));
        // Stored data are emitted chunk by chunk as read, each at its offset; the CRC of the whole
        // is compared only after the last chunk.
        for (std::uint64_t done = 0; done < record.size;) {
            checkCancel();
            const auto chunk =
                static_cast<std::size_t>(std::min<std::uint64_t>(record.size - done, streamChunk));
            input_.readAt(dataStart + done, worker.packed.data(), chunk);
            crc = crc32Of(crc, worker.packed.data(), chunk);
            emit(worker.packed.data(), chunk, done);
            done += chunk;
        }
    } else if (whole) {
        if (!worker.decompressor)
            worker.decompressor.reset(libdeflate_alloc_decompressor());
        if (!worker.decompressor)
            throw std::bad_alloc();
        const auto packedSize = static_cast<std::size_t>(record.compressedSize);
        const auto size = static_cast<std::size_t>(record.size);
        const unsigned char* packed = worker.packed.data() + headerSize;
        // A local extra field longer than the central one pushes the data past the first read. The
        // packed bytes are then read again on their own into the start of the buffer.
        if (headerSize + packedSize > firstRead) {
            worker.packed.resize(packedSize);
            input_.readAt(dataStart, worker.packed.data(), packedSize);
            packed = worker.packed.data();
        }
        checkCancel();
        // At least one byte, so that an empty entry still has a buffer to pass.
        worker.unpacked.resize(std::max<std::size_t>(size, 1));
        std::size_t producedSize = 0;
        const libdeflate_result result =
            libdeflate_deflate_decompress_ex(worker.decompressor.get(), packed, packedSize,
                                             worker.unpacked.data(), size, nullptr, &producedSize);
        // The output room is exactly the recorded size, so running out of room means the data hold
        // more than recorded.
        if (result == LIBDEFLATE_INSUFFICIENT_SPACE)
            damaged(record, "more data than the directory records");
        if (result != LIBDEFLATE_SUCCESS)
            damaged(record, "the compressed data are damaged");
        if (producedSize != size)
            damaged(record, "less data than the directory records");
        crc = crc32Of(0, worker.unpacked.data(), size);
        // Here nothing is emitted unless the CRC matches; a mismatch falls through to the CRC
        // error below.
        if (crc == record.crc)
            emit(worker.unpacked.data(), size, 0);
        // The buffers are kept for the next entry (they stay within wholeLimit each): made
        // anew for every entry, their pages would be faulted in anew every time.
    } else {
        z_stream stream{};
        // Negative window bits make zlib inflate raw deflate data with no zlib header. The
        // unique_ptr calls inflateEnd on every exit, throws included.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            throw std::bad_alloc();
        const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&stream, &inflateEnd);
        worker.packed.resize(streamChunk);
        worker.unpacked.resize(streamChunk);
        std::uint64_t read = 0;
        std::uint64_t produced = 0;
        int status = Z_OK;
        while (status != Z_STREAM_END) {
            checkCancel();
            // New input is read only once the last chunk is used up. If all recorded packed bytes
            // were fed without reaching the stream's end, the entry is damaged.
            if (stream.avail_in == 0) {
                const auto chunk = static_cast<std::size_t>(
                    std::min<std::uint64_t>(record.compressedSize - read, streamChunk));
                if (chunk == 0)
                    damaged(record, "the compressed data end too early");
                input_.readAt(dataStart + read, worker.packed.data(), chunk);
                read += chunk;
                stream.next_in = worker.packed.data();
                stream.avail_in = static_cast<uInt>(chunk);
            }
            stream.next_out = worker.unpacked.data();
            stream.avail_out = static_cast<uInt>(worker.unpacked.size());
            status = inflate(&stream, Z_NO_FLUSH);
            // Z_BUF_ERROR only means no progress was possible in this call, so it is not treated
            // as damage.
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
                damaged(record, "the compressed data are damaged");
            const std::size_t got = worker.unpacked.size() - stream.avail_out;
            // The recorded size is checked before emitting, so output never receives more than
            // record.size bytes.
            if (produced + got > record.size)
                damaged(record, "more data than the directory records");
            crc = crc32Of(crc, worker.unpacked.data(), got);
            emit(worker.unpacked.data(), got, produced);
            produced += got;
        }
        if (produced != record.size)
            damaged(record, "less data than the directory records");
        worker.packed = {};
        worker.unpacked = {};
    }
    if (crc != record.crc)
        damaged(record, "CRC error");
}

void UnpackPool::unpackThroughReader(Worker& worker, std::size_t index, const Output& output) {
    // The reader only moves forward. With no reader, or a wanted entry behind it (next 5, index
    // 3), a new source and reader are opened and counting starts again at 0. The old reader is
    // reset first because it reads from the old source.
    if (!worker.reader || worker.next > index) {
        worker.reader.reset();
        worker.source = std::make_unique<ZipSource>(input_);
        worker.reader = openZipReader(*worker.source, password_);
        worker.next = 0;
    }
    archive_entry* entry = nullptr;
    // Reads headers up to and including the wanted one; `entry` is left at entry `index`.
    while (worker.next <= index) {
        checkCancel();
        const int status = archive_read_next_header(worker.reader.get(), &entry);
        if (status == ARCHIVE_EOF || status < ARCHIVE_WARN) {
            worker.reader.reset();
            throw ArchiverError(ExitCode::Checksum,
                                "the archive is damaged: its entries cannot be read");
        }
        ++worker.next;
    }
    try {
        readEntryBlocks(
            worker.reader.get(), entry, [this] { checkCancel(); },
            [&](const void* data, std::size_t size, la_int64_t offset) {
                if (output)
                    output(data, size, static_cast<std::uint64_t>(offset));
                unpacked_.fetch_add(size, std::memory_order_relaxed);
                return true;
            });
    } catch (...) {
        // A reader that failed in an entry starts afresh for the next one.
        worker.reader.reset();
        throw;
    }
}

std::vector<const ZipEntry*> entriesInReaderOrder(const ZipDirectory& directory) {
    std::vector<const ZipEntry*> records;
    records.reserve(directory.entries.size());
    for (const ZipEntry& entry : directory.entries)
        records.push_back(&entry);
    // A stable sort keeps directory order among records that share an offset.
    std::stable_sort(records.begin(), records.end(), [](const ZipEntry* a, const ZipEntry* b) {
        return a->localOffset < b->localOffset;
    });
    return records;
}

const ZipEntry* recordOf(const std::vector<const ZipEntry*>& records, std::size_t index,
                         const char* name) {
    // An index out of range, a missing name or a different name gives nullptr, and the entry is
    // then read through the reader.
    if (index >= records.size() || name == nullptr || records[index]->name != name)
        return nullptr;
    return records[index];
}

void waitFor(std::future<void>& done, StopRequest& stop, const std::function<void()>& idle) {
    // Polls every 100 ms so that a stop request and the idle callback are served while the work
    // runs.
    while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        stop.check();
        if (idle)
            idle();
    }
    done.get();
}

} // namespace stowline::archiver
