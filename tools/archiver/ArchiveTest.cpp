#include "archiver/ArchiveTest.h"

#include "archiver/ExitCode.h"
#include "archiver/StopRequest.h"
#include "archiver/UnpackPool.h"
#include "archiver/Volumes.h"
#include "archiver/ZipDirectory.h"
#include "archiver/ZipReader.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <new>
#include <vector>

namespace stowline::archiver {

std::size_t testArchive(const PartedInput& input, const std::optional<std::string>& password,
                        const std::function<bool(std::string_view)>& wanted, StopRequest& stop,
                        unsigned threads) {
    // The directory lets most entries be read without libarchive; one it cannot read
    // leaves all of them to libarchive, which reports the damage as it always has.
    ZipDirectory directory;
    try {
        directory = readZipDirectory(input);
    } catch (const ArchiverError&) {
    }
    const std::vector<const ZipEntry*> records = entriesInReaderOrder(directory);
    ZipSource source(input);
    ReaderHandle reader = openZipReader(source, password);
    // Entries are tested on all threads; their results are taken in order, so the first
    // damaged entry in the archive is the one reported, as on one thread.
    UnpackPool pool(input, password, threads);
    std::deque<std::future<void>> pending;
    // Many entries under way: the walk then rarely waits for a worker (each wait costs a
    // wake-up, which on a busy machine is dear); only the workers hold buffers.
    const std::size_t window = std::min<std::size_t>(64 * std::size_t{std::max(threads, 1u)}, 1024);
    const auto takeFront = [&] {
        std::future<void> done = std::move(pending.front());
        pending.pop_front();
        waitFor(done, stop);
    };
    const auto takeAll = [&] {
        while (!pending.empty())
            takeFront();
    };
    std::size_t tested = 0;
    for (std::size_t index = 0;; ++index) {
        stop.check();
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN) {
            takeAll();
            throw ArchiverError(ExitCode::Checksum,
                                "the archive is damaged: " + reasonOf(reader.get()));
        }
        const char* name = archive_entry_pathname_utf8(entry);
        if (!wanted(name ? name : ""))
            continue;
        if (archive_entry_is_data_encrypted(entry) > 0 && !password) {
            takeAll();
            throw ArchiverError(ExitCode::Password,
                                std::string("\"") + (name ? name : "") +
                                    "\" is encrypted and no password was given");
        }
        pending.push_back(pool.submit(index, recordOf(records, index, name), {}));
        ++tested;
        while (pending.size() >= window)
            takeFront();
    }
    takeAll();
    return tested;
}

bool passwordOpens(const PartedInput& input, const std::string& password, const std::string& name,
                   StopRequest& stop) {
    ZipSource source(input);
    ReaderHandle reader = openZipReader(source, password);
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            return true;
        if (status < ARCHIVE_WARN)
            throw ArchiverError(ExitCode::Checksum,
                                "the archive is damaged: " + reasonOf(reader.get()));
        const char* entryName = archive_entry_pathname_utf8(entry);
        if (!entryName || name != entryName)
            continue;
        try {
            // The first block proves the password.
            readEntryBlocks(reader.get(), entry, stop,
                            [](const void*, std::size_t, la_int64_t) { return false; });
            return true;
        } catch (const ArchiverError& error) {
            if (error.code() == ExitCode::Password)
                return false;
            throw;
        }
    }
}

} // namespace stowline::archiver
