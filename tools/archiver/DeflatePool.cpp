/*
 * Deflates pieces of files on worker threads. submit queues a block under the mutex and wakes one
 * worker, which takes jobs in order. Whole files go to libdeflate and other pieces to a raw zlib
 * stream, and the job's promise gets either success or the exception raised. Each worker makes its
 * compressor and stream when first needed and keeps them for later jobs. The destructor drops
 * queued jobs, so their futures report a broken promise, and joins the workers.
 */
#include "archiver/DeflatePool.h"

#include "archiver/ExitCode.h"

#include <algorithm>
#include <libdeflate.h>
#include <new>
#include <zlib.h>

namespace stowline::archiver {

namespace {

// Z_MEM_ERROR becomes std::bad_alloc so it is reported like any other lack of memory; every other
// status ends the command as Fatal.
[[noreturn]] void deflateFailed(int status) {
    if (status == Z_MEM_ERROR)
        throw std::bad_alloc();
    throw ArchiverError(ExitCode::Fatal, "deflate failed (" + std::to_string(status) + ")");
}

} // namespace

int wholeLevel(int zlibLevel) {
    // Measured on the benchmark's mixed corpus (whole files below 16 MiB): the fastest
    // level whose output stays within 1 % of zlib's at the level asked for.
    switch (zlibLevel) {
    case 1:
        return 1;
    case 3:
        return 2;
    case 6:
        return 6;
    case 8:
        return 7;
    case 9:
        return 9;
    default:
        // Levels not listed are passed through within 1..12, e.g. 0 becomes 1 and 5 stays 5.
        return std::clamp(zlibLevel, 1, 12);
    }
}

std::uint32_t crc32Of(std::uint32_t crc, const void* data, std::size_t size) {
    return libdeflate_crc32(crc, data, size);
}

void deflateWhole(libdeflate_compressor& compressor, DeflateBlock& block) {
    const std::size_t size = block.input.size();
    // The bound is the most output libdeflate can produce for `size` bytes, so the single call
    // below has room.
    block.output.resize(libdeflate_deflate_compress_bound(&compressor, size));
    const std::size_t produced = libdeflate_deflate_compress(
        &compressor, block.input.data(), size, block.output.data(), block.output.size());
    // The buffer holds the bound, so this cannot happen short of a fault in the library.
    if (produced == 0)
        throw ArchiverError(ExitCode::Fatal, "deflate failed (no room for the output)");
    block.output.resize(produced);
    block.crc = crc32Of(0, block.input.data(), size);
}

void deflateBlock(z_stream& stream, DeflateBlock& block) {
    // The reset drops history from this worker's previous block; the dictionary alone supplies the
    // bytes in front of the piece.
    if (const int status = deflateReset(&stream); status != Z_OK)
        deflateFailed(status);
    if (block.dictionaryLength > 0)
        if (const int status = deflateSetDictionary(&stream, block.input.data(),
                                                    static_cast<uInt>(block.dictionaryLength));
            status != Z_OK)
            deflateFailed(status);
    // Only the bytes after the dictionary are compressed and checksummed.
    unsigned char* data = block.input.data() + block.dictionaryLength;
    const auto size = static_cast<uLong>(block.size());
    // Room for the whole stream plus the flush marker, so one call normally does it all.
    block.output.resize(deflateBound(&stream, size) + 16);
    stream.next_in = data;
    stream.avail_in = static_cast<uInt>(size);
    std::size_t produced = 0;
    // Z_SYNC_FLUSH ends a middle piece on a byte boundary so the pieces can be joined; Z_FINISH
    // ends the stream after the last.
    const int flush = block.last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        stream.next_out = block.output.data() + produced;
        stream.avail_out = static_cast<uInt>(block.output.size() - produced);
        const int status = deflate(&stream, flush);
        // Z_BUF_ERROR only means no progress was possible; the checks below decide whether that is
        // a full buffer or a failure.
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            deflateFailed(status);
        produced = block.output.size() - stream.avail_out;
        // A middle piece is done only with room left over, since a full buffer may hold an
        // unfinished flush.
        if (block.last ? status == Z_STREAM_END : stream.avail_in == 0 && stream.avail_out > 0)
            break;
        // A full buffer grows and the loop calls again, e.g. 1000 bytes become 2064; Z_BUF_ERROR
        // with room left means zlib cannot go on.
        if (stream.avail_out == 0)
            block.output.resize(block.output.size() * 2 + 64);
        else if (status == Z_BUF_ERROR)
            deflateFailed(status);
    }
    block.output.resize(produced);
    block.crc = crc32Of(0, data, size);
}

DeflatePool::DeflatePool(int zlibLevel, unsigned threads)
    : level_(zlibLevel), wholeLevel_(wholeLevel(zlibLevel)) {
    workers_.reserve(threads);
    // When a thread fails to start, the workers already running are kept.
    try {
        for (unsigned index = 0; index < threads; ++index)
            workers_.emplace_back([this] { work(); });
    } catch (...) {
        // Fewer workers still do the work; none at all cannot.
        if (workers_.empty())
            throw;
    }
}

DeflatePool::~DeflatePool() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        // Workers take nothing more, and the promises of the cleared jobs are destroyed
        // unfulfilled.
        jobs_.clear();
    }
    wake_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

std::future<void> DeflatePool::submit(std::shared_ptr<DeflateBlock> block) {
    Job job{std::move(block), {}};
    std::future<void> done = job.done.get_future();
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return done;
}

void DeflatePool::work() {
    // Each is made when the first block needing it arrives.
    z_stream stream{};
    int initStatus = Z_STREAM_ERROR;
    bool streamMade = false;
    std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
        nullptr, &libdeflate_free_compressor);
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            // stopping_ wins over queued jobs, so a worker exits at once.
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_)
                break;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            if (job.block->whole()) {
                if (!compressor)
                    compressor.reset(libdeflate_alloc_compressor(wholeLevel_));
                if (!compressor)
                    throw std::bad_alloc();
                deflateWhole(*compressor, *job.block);
                job.done.set_value();
                continue;
            }
            if (!streamMade) {
                initStatus =
                    deflateInit2(&stream, level_, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
                streamMade = true;
            }
            if (initStatus != Z_OK)
                deflateFailed(initStatus);
            deflateBlock(stream, *job.block);
            job.done.set_value();
        } catch (...) {
            job.done.set_exception(std::current_exception());
        }
    }
    // deflateEnd only after a successful deflateInit2.
    if (streamMade && initStatus == Z_OK)
        deflateEnd(&stream);
}

} // namespace stowline::archiver
