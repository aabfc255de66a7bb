/*
 * Streams source items into an archive in their given order while deflating file data on a worker
 * pool. add walks the order and queues pieces in one FIFO: a Whole or Skip piece for each non-file
 * or unopenable item, and for each file a Begin piece, one or more Block pieces already submitted
 * to the pool, and an End piece. writeFront pops pieces from the front and hands them to the
 * writer, waiting for each block's deflate to finish, so the archive order matches the queue order
 * however the pool schedules its work. The in-flight counters bound how far reading may run ahead
 * of writing. Files at or above largestDeflated bypass the queue and go through the writer's own
 * add once the queue is drained.
 */
#include "archiver/ParallelPacker.h"

#include "archiver/FileIo.h"
#include "archiver/ProgressPipe.h"
#include "archiver/Reporter.h"
#include "archiver/Selection.h"
#include "archiver/StopRequest.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace stowline::archiver {

namespace {

// Larger files keep the writer's own path, whose records can take ZIP64 sizes.
constexpr std::int64_t largestDeflated = std::int64_t{0xF0000000};

} // namespace

// The limits grow with threads: 4 threads allow min(256, 1024) = 256 blocks in flight, while 32
// threads are capped at 1024. The byte budget leaves room for two blocks per thread plus two more,
// and one whole-file piece.
ParallelPacker::ParallelPacker(EntryWriter& writer, int zlibLevel, unsigned threads,
                               Reporter& reporter, StopRequest& stop, ProgressPipe& progress)
    : writer_(writer), reporter_(reporter), stop_(stop), progress_(progress),
      pool_(zlibLevel, threads),
      maxInFlight_(std::min<std::size_t>(64 * std::size_t{threads}, 1024)),
      maxBytesInFlight_((2 * std::size_t{threads} + 2) * blockSize + wholeLimit) {}

ParallelPacker::~ParallelPacker() = default;

void ParallelPacker::add(const std::vector<SourceItem>& items,
                         const std::vector<std::size_t>& order, const Done& done) {
    // writeFront uses these pointers, which are valid only during this call. The final drain
    // empties the queue before add returns, so no queued piece outlives items or done.
    items_ = &items;
    done_ = &done;
    for (const std::size_t index : order) {
        stop_.check();
        const SourceItem& item = items[index];
        // Non-file items are queued rather than written at once, so they reach the writer after
        // everything read before them.
        if (item.kind != SourceItem::Kind::File) {
            pieces_.push_back({Piece::Kind::Whole, index, {}, {}, {}, {}, {}});
            continue;
        }
        if (item.state.size >= largestDeflated) {
            // Read by the writer itself, which counts its progress: nothing else may be
            // under way then.
            drain();
            progress_.beginItem(static_cast<std::uint64_t>(item.state.size));
            done(index, writer_.add(item));
            progress_.endItem();
            continue;
        }
        readFile(item, index);
    }
    drain();
}

void ParallelPacker::readFile(const SourceItem& item, std::size_t index) {
    FileDescriptor file;
    FileState state = item.state;
    if (std::optional<std::string> warning = openSourceFile(item, file, state)) {
        // The warning travels with the piece and is reported when the piece reaches the front, in
        // the item's place in the order.
        pieces_.push_back({Piece::Kind::Skip, index, {}, {}, AddResult::Skipped, {*warning}, {}});
        return;
    }
    // This tests the size found on opening, which may differ from the size recorded when the item
    // was selected.
    if (state.size >= largestDeflated) {
        // It grew past the limit since it was selected.
        file.close();
        drain();
        progress_.beginItem(static_cast<std::uint64_t>(item.state.size));
        (*done_)(index, writer_.add(item));
        progress_.endItem();
        return;
    }
    progress_.beginItem(static_cast<std::uint64_t>(item.state.size));
    const int descriptor = file.get();
    ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
    pieces_.push_back(
        {Piece::Kind::Begin, index, {}, {}, {}, {}, std::make_shared<const FileState>(state)});

    // An empty file gets a piece size of 1, so the do-while still makes one zero-length last
    // block, and the file gets Begin, Block and End pieces like any other file.
    const std::int64_t declared = state.size;
    // A file up to wholeLimit is one piece, deflated in one call; a larger one is cut
    // into blocks that join into one stream.
    const std::int64_t pieceSize = declared <= static_cast<std::int64_t>(wholeLimit)
                                       ? std::max<std::int64_t>(declared, 1)
                                       : static_cast<std::int64_t>(blockSize);
    std::int64_t done = 0;
    std::string problem;
    std::shared_ptr<DeflateBlock> previous;
    do {
        stop_.check();
        const std::size_t chunk =
            static_cast<std::size_t>(std::min<std::int64_t>(declared - done, pieceSize));
        // Room is made before the block is allocated, so the buffered data stays within the
        // counters' limits.
        makeRoom(chunk);
        auto block = std::make_shared<DeflateBlock>();
        // Each block after the first starts with up to dictionarySize bytes from the end of the
        // previous block's input, marked by dictionaryLength. This lets the pool deflate it as a
        // continuation of one stream.
        if (previous) {
            const std::size_t keep = std::min(previous->size(), dictionarySize);
            block->dictionaryLength = keep;
            block->input.reserve(keep + chunk);
            block->input.assign(previous->input.end() - static_cast<std::ptrdiff_t>(keep),
                                previous->input.end());
        }
        block->input.resize(block->dictionaryLength + chunk);
        std::size_t filled = 0;
        // Once a read fails, problem stays set, so this block and every later block get no more
        // reads and are sent as zeros up to the declared size.
        while (filled < chunk && problem.empty()) {
            const ssize_t got = ::read(
                descriptor, block->input.data() + block->dictionaryLength + filled, chunk - filled);
            // An interrupted read is retried without counting as a failure.
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                problem = got < 0 ? errorText(errno) : "the file became shorter while it was read";
                break;
            }
            filled += static_cast<std::size_t>(got);
            progress_.advance(static_cast<std::uint64_t>(got));
        }
        // The header promised `declared` bytes: what could not be read is zeros, so the
        // archive stays sound, and the damage is reported.
        std::fill(block->input.begin() +
                      static_cast<std::ptrdiff_t>(block->dictionaryLength + filled),
                  block->input.end(), 0);
        done += static_cast<std::int64_t>(chunk);
        block->last = done == declared;
        // The future from submit is kept in the piece, and writeFront waits on it. The counters
        // raised here are lowered there.
        Piece piece{Piece::Kind::Block, index, block, pool_.submit(block), {}, {}, {}};
        ++inFlight_;
        bytesInFlight_ += chunk;
        pieces_.push_back(std::move(piece));
        previous = std::move(block);
    } while (done < declared);

    Piece end{Piece::Kind::End, index, {}, {}, AddResult::Written, {}, {}};
    if (!problem.empty()) {
        end.result = AddResult::Changed;
        end.warnings.push_back("\"" + item.path + "\" could not be read whole (" + problem +
                               "); its archived copy is incomplete");
    } else {
        // A full read still counts as Changed, without a warning, when fstat fails or the size or
        // modification time differs from what was seen on opening.
        struct stat after {};
        if (::fstat(descriptor, &after) != 0 || after.st_size != declared ||
            after.st_mtim.tv_sec != state.modified ||
            after.st_mtim.tv_nsec != state.modifiedNanoseconds)
            end.result = AddResult::Changed;
    }
    pieces_.push_back(std::move(end));
    progress_.endItem();
}

// Writes what is ready until another block of `size` bytes may be read.
void ParallelPacker::makeRoom(std::size_t size) {
    // The inFlight_ > 0 test ends the loop once no block is queued, so a single chunk larger than
    // the byte budget is still allowed.
    while (inFlight_ >= maxInFlight_ ||
           (inFlight_ > 0 && bytesInFlight_ + size > maxBytesInFlight_))
        writeFront();
}

void ParallelPacker::drain() {
    while (!pieces_.empty())
        writeFront();
}

void ParallelPacker::writeFront() {
    Piece piece = std::move(pieces_.front());
    pieces_.pop_front();
    const SourceItem& item = (*items_)[piece.index];
    switch (piece.kind) {
    case Piece::Kind::Whole:
        (*done_)(piece.index, writer_.add(item));
        break;
    case Piece::Kind::Skip:
        for (const std::string& warning : piece.warnings)
            reporter_.warning(warning);
        (*done_)(piece.index, AddResult::Skipped);
        break;
    case Piece::Kind::Begin:
        writer_.beginDeflated(item, *piece.state);
        // The running totals restart for each file, because Begin always comes before that file's
        // blocks.
        crc_ = 0;
        compressed_ = 0;
        size_ = 0;
        break;
    case Piece::Kind::Block: {
        --inFlight_;
        bytesInFlight_ -= piece.block->size();
        // This waits for the pool to finish deflating the block before its output is written.
        piece.finished.get();
        const DeflateBlock& block = *piece.block;
        writer_.appendDeflated(block.output.data(), block.output.size());
        // crc32_combine joins this block's CRC, which covers only its own bytes, to the running
        // CRC using the block's size as the length. These totals are passed to endDeflated.
        crc_ = static_cast<std::uint32_t>(
            crc32_combine(crc_, block.crc, static_cast<z_off_t>(block.size())));
        compressed_ += block.output.size();
        size_ += block.size();
        break;
    }
    case Piece::Kind::End:
        // endDeflated closes the entry with the totals gathered from its blocks. Then the End
        // piece's warnings and result are reported.
        writer_.endDeflated(item, crc_, compressed_, size_);
        for (const std::string& warning : piece.warnings)
            reporter_.warning(warning);
        (*done_)(piece.index, piece.result);
        break;
    }
}

} // namespace stowline::archiver
