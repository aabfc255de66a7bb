#pragma once

#include "archiver/DeflatePool.h"
#include "archiver/EntryWriter.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace stowline::archiver {

class ProgressPipe;
class Reporter;
class StopRequest;
struct FileState;
struct SourceItem;

// Adds files deflated on worker threads. Files are read in order on the calling thread.
// A file of up to `wholeLimit` bytes is one piece, deflated in one call by the faster
// whole-buffer compressor; files of many such entries are thus packed side by side on all
// cores. A larger file is cut into blocks of `blockSize` bytes, deflated by zlib as raw
// deflate pieces that join into one stream (each primed with the 32 KiB in front of it),
// so that one large file is still packed on all cores. The one writer puts entries and
// pieces into the archive in the original order, so the archive is the same whatever the
// number of threads.
//
// Memory stays bounded whatever the input: at most (2 × threads + 2) × blockSize +
// wholeLimit bytes of input are read and not yet written; each piece holds its input and
// its output (about as much). With 8 threads that is under 100 MiB. Up to `blocksInFlight`
// pieces (64 per thread) may be under way: many small files then keep the workers busy
// without the reading thread waiting for each of them, which on a busy machine costs a
// wake-up every time.
//
// Folders, links and files too large for records without ZIP64 go through the writer's
// own path, in their place. Warnings come out in the order of the entries too.
class ParallelPacker {
public:
    static constexpr std::size_t blockSize = std::size_t{1} << 20;
    static constexpr std::size_t dictionarySize = std::size_t{32} << 10;
    // Files up to this size are one piece. Measured on the benchmark's mixed corpus on two
    // cores, CPU time of -m3 with whole pieces up to 1, 4 and 16 MiB: 5.6, 4.9 and 4.1 s
    // (zlib blocks for everything: 6.0 s). Larger pieces would gain little more (few files
    // are larger) while the memory a piece needs grows with it.
    static constexpr std::size_t wholeLimit = std::size_t{16} << 20;

    using Done = std::function<void(std::size_t index, AddResult result)>;

    ParallelPacker(EntryWriter& writer, int zlibLevel, unsigned threads, Reporter& reporter,
                   StopRequest& stop, ProgressPipe& progress);
    ~ParallelPacker();
    ParallelPacker(const ParallelPacker&) = delete;
    ParallelPacker& operator=(const ParallelPacker&) = delete;

    // Adds `items[index]` for every index in `order`, in that order; `done` learns how
    // each fared once it is written.
    void add(const std::vector<SourceItem>& items, const std::vector<std::size_t>& order,
             const Done& done);

    std::size_t blocksInFlight() const { return maxInFlight_; }

private:
    struct Piece {
        enum class Kind { Whole, Begin, Block, End, Skip } kind;
        std::size_t index = 0;
        std::shared_ptr<DeflateBlock> block;
        std::future<void> finished;
        AddResult result = AddResult::Written;
        std::vector<std::string> warnings;
        std::shared_ptr<const FileState> state; // Begin: the file as it was opened
    };

    void readFile(const SourceItem& item, std::size_t index);
    void makeRoom(std::size_t size);
    void writeFront();
    void drain();

    EntryWriter& writer_;
    Reporter& reporter_;
    StopRequest& stop_;
    ProgressPipe& progress_;
    DeflatePool pool_;
    std::size_t maxInFlight_;
    std::size_t maxBytesInFlight_;
    std::size_t inFlight_ = 0;
    std::size_t bytesInFlight_ = 0;
    std::deque<Piece> pieces_;
    const std::vector<SourceItem>* items_ = nullptr;
    const Done* done_ = nullptr;
    // The entry being written.
    std::uint32_t crc_ = 0;
    std::uint64_t compressed_ = 0;
    std::uint64_t size_ = 0;
};

} // namespace stowline::archiver
