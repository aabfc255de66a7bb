// The restore window's reading of archives:
//   list <archive>                  seconds to read the central directory and build the tree
//   search <query> <archive>...     seconds of a cold search across the archives, then of
//                                   a warm one (listings kept in memory), and the hits
//   extract <archive> <name> <dir>  bytes read from the archive to extract one entry, with
//                                   the entry's size and the archive's
#include "archiver/CommandLine.h"
#include "archiver/Extract.h"
#include "archiver/ProgressPipe.h"
#include "archiver/Reporter.h"
#include "archiver/StopRequest.h"
#include "archiver/Volumes.h"
#include "backup/ArchiveListing.h"
#include "backup/ArchiveTreeModel.h"
#include "backup/BackupSearch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>

#include <cstdio>

using namespace stowline;

namespace {

// Bytes this process has read through read() and its kin so far.
qint64 bytesRead() {
    // Reads the rchar line of the Linux /proc/self/io file, -1 when the file cannot be opened or
    // has no such line; rchar counts bytes handed to read calls, whether they came from disk or
    // the page cache.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// Times reading the listing and building the tree; exits 1 when the listing reports an error.
int list(const QString& archive) {
    QElapsedTimer timer;
    timer.start();
    const auto listing =
        std::make_shared<backup::ArchiveListing>(backup::readArchiveListing(archive));
    backup::ArchiveTreeModel tree;
    tree.setListing(listing);
    std::printf("list: %lld entries, %d top-level rows, %.3f s\n",
                static_cast<long long>(listing->items.size()), tree.rowCount(),
                timer.nsecsElapsed() / 1e9);
    return listing->error.isEmpty() ? 0 : 1;
}

// A new BackupSearch each time but the cache passed in, so a second call on the same cache finds
// the listings already read; a local event loop runs until finished.
double searchOnce(backup::ListingCache& cache, const QList<backup::SearchSource>& sources,
                  const QString& query, int& hits) {
    backup::BackupSearch search(cache);
    QEventLoop loop;
    hits = 0;
    // found may arrive several times; hits, reset to 0 above, adds up the items of each.
    QObject::connect(&search, &backup::BackupSearch::found,
                     [&hits](int, const QList<backup::ArchiveItem>& items) {
                         hits += static_cast<int>(items.size());
                     });
    QObject::connect(&search, &backup::BackupSearch::finished, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    search.start(sources, query);
    loop.exec();
    return timer.nsecsElapsed() / 1e9;
}

int searchArchives(const QString& query, const QStringList& archives) {
    QList<backup::SearchSource> sources;
    for (const QString& archive : archives)
        sources << backup::SearchSource{QStringLiteral("2016.03.03 10:00:00"),
                                        QStringLiteral("4-COPY"), archive};
    backup::ListingCache cache;
    int hits = 0;
    const double cold = searchOnce(cache, sources, query, hits);
    // hits is overwritten by the warm search, so the printed count is that run's; the result is 0
    // whatever was found.
    const double warm = searchOnce(cache, sources, query, hits);
    std::printf("search: %lld archives, %d hits, cold %.3f s, warm %.3f s\n",
                static_cast<long long>(archives.size()), hits, cold, warm);
    return 0;
}

int extractOne(const QString& archive, const QString& name, const QString& folder) {
    const std::string wanted = name.toStdString();
    std::uint64_t entrySize = 0;
    // The entry's size from the listing, 0 when no item has that path; with duplicates the last
    // one wins.
    for (const backup::ArchiveItem& item : backup::readArchiveListing(archive).items)
        if (item.path == name)
            entrySize = static_cast<std::uint64_t>(item.size);
    // Taken before the archive files are opened, so the difference covers opening, reading and
    // extracting.
    const qint64 before = bytesRead();
    archiver::PartedInput input(archiver::findArchiveFiles(archive.toStdString()));
    archiver::Reporter reporter(true, std::nullopt);
    archiver::StopRequest stop;
    archiver::ProgressPipe progress;
    const archiver::ExtractionResult result = archiver::extractArchive(
        input, folder.toStdString(), std::nullopt, archiver::ExistingFiles::Replace,
        [&wanted](std::string_view entry) { return entry == wanted; }, reporter, stop, progress);
    const qint64 read = bytesRead() - before;
    std::printf("extract: %zu file(s); read %lld bytes for an entry of %llu bytes in an archive "
                "of %llu bytes (%.2f%% of it)\n",
                result.files, static_cast<long long>(read),
                static_cast<unsigned long long>(entrySize),
                static_cast<unsigned long long>(input.size()),
                100.0 * static_cast<double>(read) / static_cast<double>(input.size()));
    // Exit 0 only when exactly one file came out.
    return result.files == 1 ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // list and extract need an exact argument count, search at least one archive after the query.
    if (arguments.size() == 3 && arguments[1] == QLatin1String("list"))
        return list(arguments[2]);
    if (arguments.size() >= 4 && arguments[1] == QLatin1String("search"))
        return searchArchives(arguments[2], arguments.mid(3));
    if (arguments.size() == 5 && arguments[1] == QLatin1String("extract"))
        return extractOne(arguments[2], arguments[3], arguments[4]);
    std::fprintf(stderr, "usage: stowline_bench_restore list <archive> | search <query> "
                         "<archive>... | extract <archive> <name> <folder>\n");
    return 2;
}
