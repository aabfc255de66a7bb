// Compression on worker threads: the blocks of one file join into a sound deflate stream,
// and archives made on several threads hold exactly what the one-thread path stores.
// Testing and extraction on worker threads: what they give back is byte for byte what was
// packed, and a damaged entry ends them in the same way, with the same log, whatever the
// number of threads.

#include "ProcessHarness.h"

#include "archiver/DeflatePool.h"
#include "archiver/ParallelPacker.h"

#include <cstring>
#include <fstream>
#include <zlib.h>

namespace stowline::archiver::testing {
namespace {

// Inflates a raw deflate stream that must end exactly where `data` ends.
std::string inflateRaw(const std::vector<unsigned char>& data) {
    z_stream stream{};
    // A negative window size makes zlib read raw deflate, with no header or trailer.
    EXPECT_EQ(inflateInit2(&stream, -MAX_WBITS), Z_OK);
    std::string out;
    std::vector<unsigned char> buffer(1 << 16);
    stream.next_in = const_cast<unsigned char*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    int status = Z_OK;
    // Each pass appends what fits in the 64 KiB buffer. The loop stops on the first status other
    // than Z_OK, which must be Z_STREAM_END.
    while (status == Z_OK) {
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - stream.avail_out);
    }
    EXPECT_EQ(status, Z_STREAM_END);
    // No input may remain: the joined blocks must end exactly with the final block.
    EXPECT_EQ(stream.avail_in, 0u) << "bytes after the end of the stream";
    inflateEnd(&stream);
    return out;
}

TEST(DeflateBlocks, PiecesJoinIntoOneStreamWithTheWholeCrc) {
    // Text that repeats across the block borders, then noise that does not compress (its
    // output outgrows the input).
    std::string input;
    // About 700000 bytes of text whose 977 distinct lines repeat across block borders. A linear
    // congruential generator then supplies the top byte of each step as noise, up to 1000000
    // bytes.
    for (int line = 0; input.size() < 700000; ++line)
        input += "line " + std::to_string(line % 977) + " of the log\n";
    std::uint32_t seed = 7;
    while (input.size() < 1000000) {
        seed = seed * 1103515245u + 12345u;
        input += static_cast<char>(seed >> 24);
    }
    struct Case {
        const char* what;
        std::vector<std::size_t> pieces;
    };
    const Case cases[] = {
        {"one piece", {input.size()}},
        {"even pieces", {250000, 250000, 250000, 250000}},
        {"a border inside the noise", {100, 800000, 199900}},
        {"an empty file", {}},
    };
    for (const Case& c : cases) {
        // A fresh pool per case, so no work from an earlier case is still queued.
        DeflatePool pool(6, 3);
        std::vector<std::shared_ptr<DeflateBlock>> blocks;
        std::vector<std::future<void>> done;
        std::size_t at = 0;
        // The empty file still submits one zero-length block flagged last, which must produce a
        // complete, empty stream.
        std::vector<std::size_t> pieces = c.pieces.empty() ? std::vector<std::size_t>{0} : c.pieces;
        for (std::size_t index = 0; index < pieces.size(); ++index) {
            auto block = std::make_shared<DeflateBlock>();
            // Each block is given up to 32768 bytes of the data before it as a dictionary. For the
            // second even piece, at is 250000, so input runs from 217232 to 500000. At 100, the
            // dictionary is only those 100 bytes.
            block->dictionaryLength = std::min<std::size_t>(at, 32768);
            block->input.assign(input.begin() +
                                    static_cast<std::ptrdiff_t>(at - block->dictionaryLength),
                                input.begin() + static_cast<std::ptrdiff_t>(at + pieces[index]));
            block->last = index + 1 == pieces.size();
            at += pieces[index];
            done.push_back(pool.submit(block));
            blocks.push_back(block);
        }
        std::vector<unsigned char> stream;
        uLong crc = crc32(0, nullptr, 0);
        for (std::size_t index = 0; index < blocks.size(); ++index) {
            // Results are awaited and joined in submission order, whichever thread finishes first.
            done[index].get();
            stream.insert(stream.end(), blocks[index]->output.begin(), blocks[index]->output.end());
            // The combined CRC equals the whole file's CRC only if each block's crc and size()
            // cover its own piece, not the dictionary bytes in front of it.
            crc =
                crc32_combine(crc, blocks[index]->crc, static_cast<z_off_t>(blocks[index]->size()));
        }
        const std::string whole = input.substr(0, at);
        EXPECT_EQ(inflateRaw(stream), whole) << c.what;
        EXPECT_EQ(crc, crc32(0, reinterpret_cast<const Bytef*>(whole.data()),
                             static_cast<uInt>(whole.size())))
            << c.what;
    }
}

class Threads : public ArchiverProcess {
protected:
    // The fixture builds a tree with a multi-block log, a file of exactly 1 << 20 bytes, 1500000
    // bytes of noise, an empty file, notes of 0 to 39 * 37 = 1443 bytes, an empty folder and a
    // relative link.
    void SetUp() override {
        ArchiverProcess::SetUp();
        std::string log;
        for (int line = 0; log.size() < 2600000; ++line)
            log += "2025.03.07 backup step " + std::to_string(line % 1231) + " done\n";
        write("src/big.log", log);                         // three blocks, the last one short
        write("src/exact.txt", std::string(1 << 20, 'x')); // exactly one full block
        writeNoise("src/media/noise.bin", 1500000);
        write("src/empty.txt", "");
        for (int index = 0; index < 40; ++index)
            write("src/notes/n" + std::to_string(index) + ".txt",
                  std::string(static_cast<std::size_t>(index * 37), 'a' + index % 26));
        fs::create_directories(path("src/hollow"));
        fs::create_symlink("big.log", path("src/link"));
    }

    // zipinfo's line per entry (permissions, size, kind, method, exact time, name),
    // without the archive's name and size and the summary, which holds the compressed sizes.
    std::string entryLines(const std::string& archive) const {
        // -T prints each entry's time as one exact decimal value.
        const ProcessResult info = tool({"/usr/bin/zipinfo", "-T", archive});
        EXPECT_EQ(info.exitCode, 0) << info.err;
        std::string lines;
        std::size_t start = 0;
        while (start < info.out.size()) {
            const std::size_t end = info.out.find('\n', start);
            const std::string line = info.out.substr(start, end - start);
            // The header lines and the summary line, found by " files, ", are dropped, because
            // they hold sizes that may vary.
            if (line.rfind("Archive:", 0) != 0 && line.rfind("Zip file size:", 0) != 0 &&
                line.find(" files, ") == std::string::npos)
                lines += line + "\n";
            start = end + 1;
        }
        return lines;
    }

    // The archive as one file: a volume set is joined first.
    std::string whole(const std::string& folder, const std::string& name) {
        // A single file is used as it is. Otherwise the volume parts are joined in filesIn's
        // sorted name order into a file beside the folder.
        if (fs::exists(path(folder + "/" + name)))
            return path(folder + "/" + name);
        std::string joined;
        for (const std::string& part : filesIn(path(folder)))
            joined += read(path(folder + "/" + part));
        return write(folder + "-joined.zip", joined);
    }

    // Every file below `folder` with its contents and time.
    std::map<std::string, std::pair<std::string, long>> tree(const std::string& folder) const {
        std::map<std::string, std::pair<std::string, long>> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            const std::string name = entry.path().lexically_relative(folder).string();
            // lstat reads a link's own time, not its target's. Contents are read only for regular
            // files. Folders get time 0, since writing into a folder changes its time.
            struct stat status {};
            ::lstat(entry.path().c_str(), &status);
            files[name] = {entry.is_regular_file() && !entry.is_symlink() ? read(entry.path())
                                                                          : std::string(),
                           entry.is_directory() ? 0L : static_cast<long>(status.st_mtime)};
        }
        return files;
    }
};

TEST_F(Threads, ArchivesListAndExtractAsOnOneThread) {
    struct Case {
        const char* what;
        std::vector<std::string> switches;
        std::string password;
    };
    // Each case is archived with 1, 2 and 7 threads. All three listings must match the first
    // (-mt1). Unencrypted bytes are compared only between -mt2 and -mt7, which must match each
    // other.
    const Case cases[] = {
        {"default level", {}, {}},
        {"best", {"-m5"}, {}},
        {"fastest, in volumes", {"-m1", "-v400k"}, {}},
        {"encrypted", {"-hpSecret1"}, "Secret1"},
    };
    const auto source = tree(path("src"));
    for (const Case& c : cases) {
        std::string reference;
        std::string referenceBytes;
        for (const char* threads : {"-mt1", "-mt2", "-mt7"}) {
            // &c - cases is the case index, giving folders such as "out-mt2-1".
            const std::string folder =
                std::string("out") + threads + "-" + std::to_string(&c - cases);
            std::vector<std::string> line{"a", "-r", "-ep1", threads};
            line.insert(line.end(), c.switches.begin(), c.switches.end());
            line.push_back(path(folder + "/docs.zip"));
            // path("src") has no trailing slash, so with -ep1 the entries keep "src" as their top
            // folder, and extractions are read from target/src.
            line.push_back(path("src"));
            const ProcessResult result = stowarc(line);
            ASSERT_EQ(result.exitCode, 0) << c.what << threads << result.err;
            const std::string archive = whole(folder, "docs.zip");
            // unzip reads no AES: the encrypted archives are read by bsdtar alone.
            const bool unzipReads = c.password.empty();
            if (unzipReads) {
                EXPECT_EQ(tool({"/usr/bin/unzip", "-tq", archive}).exitCode, 0)
                    << c.what << threads;
            }
            const std::string lines = entryLines(archive);
            if (reference.empty())
                reference = lines;
            EXPECT_EQ(lines, reference) << c.what << threads;
            // The number of threads does not change a single byte of what is written
            // (encryption salts every archive anew).
            if (c.password.empty() && std::string(threads) != "-mt1") {
                if (referenceBytes.empty())
                    referenceBytes = read(archive);
                EXPECT_TRUE(read(archive) == referenceBytes) << c.what << threads;
            }
            for (const bool withUnzip : {false, true}) {
                if (withUnzip && !unzipReads)
                    continue;
                const std::string target = path(folder + (withUnzip ? "-unzip" : "-bsdtar"));
                fs::create_directories(target);
                const ProcessResult extract =
                    withUnzip ? tool({"/usr/bin/unzip", "-q", archive, "-d", target})
                              : tool({"/usr/bin/bsdtar", "-xf", archive, "-C", target,
                                      "--passphrase", c.password.empty() ? "x" : c.password});
                ASSERT_EQ(extract.exitCode, 0) << c.what << threads << extract.err;
                const auto files = tree(target + "/src");
                std::string differing;
                for (const auto& [name, file] : source)
                    // unzip here is seen to leave links behind as empty files at times;
                    // links are checked in bsdtar's extraction.
                    if (!(withUnzip && name == "link") &&
                        (!files.count(name) || files.at(name) != file))
                        differing += " " + name;
                // Equal counts rule out extra entries; differing names any file whose contents or
                // time changed.
                EXPECT_TRUE(files.size() == source.size() && differing.empty())
                    << c.what << threads << (withUnzip ? " unzip:" : " bsdtar:") << differing;
            }
        }
    }
}

// Text of many short lines that compresses, different for every `seed`.
std::string wordText(std::size_t size, unsigned seed) {
    static const char* const words[] = {"backup", "volume", "archive", "preset", "upload",
                                        "retry",  "done",   "error",   "copy",   "schedule"};
    std::string text;
    text.reserve(size + 64);
    // Multiplying the seed spreads nearby seeds apart; seed 0 starts the state at 1. About one
    // word in seven ends a line, and about one step in thirteen adds a number.
    std::uint32_t state = seed * 2654435761u + 1;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        text += words[(state >> 16) % 10];
        text += (state >> 8) % 7 == 0 ? '\n' : ' ';
        if ((state >> 4) % 13 == 0)
            text += std::to_string(state % 100000);
    }
    // Cut to exactly size bytes, so a size of limit gives a file of exactly limit bytes.
    text.resize(size);
    return text;
}

class ParallelUnpack : public ArchiverProcess {};

TEST_F(ParallelUnpack, SizesAroundTheWholeFileLimitComeBackByteForByte) {
    const std::size_t limit = ParallelPacker::wholeLimit;
    struct Size {
        const char* name;
        std::size_t bytes;
    };
    // Sizes sit on both sides of wholeLimit and at it. The last one spans two further blocks plus
    // 12345 bytes. Each text is seeded by its own size, so no two are alike.
    const Size sizes[] = {
        {"empty", 0},         {"one", 1},
        {"below", limit - 1}, {"at", limit},
        {"above", limit + 1}, {"blocks", limit + 2 * ParallelPacker::blockSize + 12345},
    };
    for (const Size& size : sizes)
        write(std::string("src/") + size.name,
              wordText(size.bytes, static_cast<unsigned>(size.bytes)));
    // Incompressible bytes at the limit too: their deflate output outgrows the input.
    writeNoise("src/noise-at", limit);
    struct Case {
        const char* what;
        std::vector<std::string> switches;
    };
    const Case cases[] = {
        {"default level", {}},
        {"encrypted", {"-hpSecret1"}},
    };
    for (const Case& c : cases) {
        // &c - cases numbers the folders case0 and case1.
        const std::string folder = "case" + std::to_string(&c - cases);
        const std::string archive = path(folder + "/docs.zip");
        std::vector<std::string> line{"a", "-ep1", "-mt2"};
        line.insert(line.end(), c.switches.begin(), c.switches.end());
        line.push_back(archive);
        line.push_back(path("src/"));
        const ProcessResult packed = stowarc(line);
        ASSERT_EQ(packed.exitCode, 0) << c.what << packed.err;
        // unzip checks only the unencrypted archive.
        if (c.switches.empty())
            EXPECT_EQ(tool({"/usr/bin/unzip", "-tq", archive}).exitCode, 0) << c.what;
        std::vector<std::string> test{"t", "-mt3"};
        std::vector<std::string> extract{"x", "-mt3"};
        test.insert(test.end(), c.switches.begin(), c.switches.end());
        extract.insert(extract.end(), c.switches.begin(), c.switches.end());
        test.push_back(archive);
        extract.push_back(archive);
        extract.push_back(path(folder + "/out/"));
        const ProcessResult tested = stowarc(test);
        EXPECT_EQ(tested.exitCode, 0) << c.what << tested.err;
        const ProcessResult extracted = stowarc(extract);
        ASSERT_EQ(extracted.exitCode, 0) << c.what << extracted.err;
        std::set<std::string> expected;
        for (const Size& size : sizes)
            expected.insert(size.name);
        expected.insert("noise-at");
        // The exact name set shows that no temporary file is left beside the extracted files.
        EXPECT_EQ(filesIn(path(folder + "/out")), expected) << c.what;
        for (const std::string& name : expected)
            EXPECT_TRUE(read(path(folder + "/out/" + name)) == read(path("src/" + name)))
                << c.what << ": " << name;
    }
}

TEST_F(ParallelUnpack, ADamagedEntryEndsTheRunAsOnOneThread) {
    // Twelve files; the seventh is damaged. One before it already exists, so a warning
    // comes before the error in the log.
    for (int index = 0; index < 12; ++index)
        write("src/f" + std::to_string(10 + index), wordText(300000, static_cast<unsigned>(index)));
    const std::string archive = path("docs.zip");
    ASSERT_EQ(stowarc({"a", "-ep1", "-mt2", archive, path("src/")}).exitCode, 0);
    std::string bytes = read(archive);
    // The first occurrence of "f16" is taken as the start of its entry. The byte 5000 bytes
    // further on is flipped to damage that entry's data.
    const std::size_t name = bytes.find("f16");
    ASSERT_NE(name, std::string::npos);
    bytes[name + 5000] = static_cast<char>(bytes[name + 5000] ^ 0x55);
    write("docs.zip", bytes);

    std::string referenceLog;
    std::set<std::string> referenceFiles;
    // -mt4 runs three times so that differing thread timings get a chance to change the outcome.
    // Every run is compared with the -mt1 run.
    const char* const runs[] = {"-mt1", "-mt4", "-mt4", "-mt4", "-mt2"};
    for (const char* const& threads : runs) {
        const std::string folder = "out" + std::to_string(&threads - runs) + "/";
        const std::string out = path(folder);
        // A pre-existing f12 makes extraction log a warning before the checksum error.
        write(folder + "f12", "kept");
        std::vector<std::string> line{"x", threads, archive, out};
        const std::string log = withErrorLog(line, 0);
        // All runs use log index 0, so the previous run's log is removed before each run.
        fs::remove(log);
        const ProcessResult result = stowarc(line);
        EXPECT_EQ(result.exitCode, 3) << threads << result.err;
        const std::string text = read(log);
        EXPECT_NE(text.find("f12"), std::string::npos) << text;
        EXPECT_LT(text.find("f12"), text.find("checksum error in \"f16\"")) << text;
        // The log's lines without their time stamps.
        std::string lines;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            // Drops the 20-character stamp "NNNN.NN.NN NN:NN:NN " at the start of each line.
            lines += text.substr(at + 20, end - at - 20) + "\n";
            at = end == std::string::npos ? text.size() : end + 1;
        }
        // The files before the damaged one, and nothing half written.
        const std::set<std::string> files = filesIn(out);
        if (referenceLog.empty()) {
            referenceLog = lines;
            referenceFiles = files;
            // Only the six files before f16 come out. f16 is not left half written, and the run
            // stops before f17.
            EXPECT_EQ(files, (std::set<std::string>{"f10", "f11", "f12", "f13", "f14", "f15"}));
        }
        EXPECT_EQ(lines, referenceLog) << threads;
        EXPECT_EQ(files, referenceFiles) << threads;
        // The existing f12 is not replaced without -o+.
        EXPECT_EQ(read(out + "f12"), "kept");
        EXPECT_TRUE(read(out + "f15") == read(path("src/f15")));

        // Testing also ends with 3 and names f16, whatever the thread count.
        const ProcessResult tested = stowarc({"t", threads, archive});
        EXPECT_EQ(tested.exitCode, 3) << threads;
        EXPECT_NE(tested.err.find("checksum error in \"f16\""), std::string::npos)
            << threads << tested.err;
    }
}

} // namespace
} // namespace stowline::archiver::testing
