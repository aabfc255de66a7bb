#include "core/TextFiles.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stowline::core {

namespace {
QByteArray joinedWithCrLf(const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    return bytes;
}

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}
} // namespace

QList<QByteArrayView> splitLineBytes(QByteArrayView bytes) {
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        const qsizetype next = end < 0 ? bytes.size() : end + 1;
        if (end < 0)
            end = bytes.size();
        if (end > start && bytes.at(end - 1) == '\r')
            --end;
        lines << bytes.sliced(start, end - start);
        start = next;
    }
    return lines;
}

bool openForReading(QFile& file, const QString& path, QString* error) {
    // Non-blocking: opening a FIFO without a writer, or some devices, would otherwise wait
    // for ever. The flag makes no difference to reading a regular file.
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        setError(error, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        setError(error, S_ISDIR(status.st_mode) ? QStringLiteral("it is a folder")
                                                : QStringLiteral("it is not a regular file"));
        ::close(descriptor);
        return false;
    }
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        setError(error, file.errorString());
        ::close(descriptor);
        return false;
    }
    return true;
}

namespace {
QString tooLargeText(qint64 maxBytes) {
    return QStringLiteral("it is larger than %1 bytes").arg(maxBytes);
}

// Reads to the end, or to one byte past `maxBytes`; the size the file claims is not
// trusted (it may grow, or be a pseudo-file that reports 0).
std::optional<QByteArray> readBounded(QFile& file, qint64 maxBytes, QString* error) {
    QByteArray bytes;
    bytes.reserve(std::min<qint64>(std::max<qint64>(file.size(), 0), maxBytes + 1));
    char chunk[65536];
    while (bytes.size() <= maxBytes) {
        const qint64 read =
            file.read(chunk, std::min<qint64>(sizeof chunk, maxBytes + 1 - bytes.size()));
        if (read < 0) {
            setError(error, file.errorString());
            return std::nullopt;
        }
        if (read == 0)
            break;
        bytes.append(chunk, read);
    }
    if (bytes.size() > maxBytes) {
        setError(error, tooLargeText(maxBytes));
        return std::nullopt;
    }
    return bytes;
}

QStringList decodedLines(QByteArrayView bytes) {
    QStringList lines;
    for (const QByteArrayView line : splitLineBytes(bytes))
        lines << QString::fromUtf8(line);
    return lines;
}
} // namespace

std::optional<QByteArray> readFileBytes(const QString& path, qint64 maxBytes, QString* error) {
    QFile file;
    if (!openForReading(file, path, error))
        return std::nullopt;
    if (file.size() > maxBytes) {
        setError(error, tooLargeText(maxBytes));
        return std::nullopt;
    }
    return readBounded(file, maxBytes, error);
}

std::optional<QStringList> readTextLines(const QString& path, QString* error, qint64 maxBytes) {
    const std::optional<QByteArray> bytes = readFileBytes(path, maxBytes, error);
    if (!bytes)
        return std::nullopt;
    return decodedLines(*bytes);
}

std::optional<QStringList> readLastTextLines(const QString& path, qsizetype maxLines,
                                             qint64 maxTailBytes, QString* error) {
    QFile file;
    if (!openForReading(file, path, error))
        return std::nullopt;
    const qint64 start = std::max<qint64>(0, file.size() - maxTailBytes);
    if (start > 0 && !file.seek(start)) {
        setError(error, file.errorString());
        return std::nullopt;
    }
    const std::optional<QByteArray> tail = readBounded(file, maxTailBytes, error);
    if (!tail)
        return std::nullopt;
    QByteArrayView bytes = *tail;
    // The bytes before the first line end belong to a line that began before the tail.
    if (start > 0) {
        const qsizetype firstEnd = bytes.indexOf('\n');
        bytes = firstEnd < 0 ? QByteArrayView() : bytes.sliced(firstEnd + 1);
    }
    QStringList lines = decodedLines(bytes);
    if (lines.size() > maxLines)
        lines.remove(0, lines.size() - maxLines);
    return lines;
}

namespace {
// Reads the rest of a line that did not fit, up to and with its line end.
bool skipRestOfLine(QFile& file) {
    char scratch[4096];
    while (!file.atEnd()) {
        const qint64 read = file.readLine(scratch, sizeof scratch);
        if (read < 0)
            return false;
        if (read > 0 && scratch[read - 1] == '\n')
            break;
    }
    return true;
}

// The length of the first `length` bytes of UTF-8 text, shortened so that no character
// is split.
qsizetype utf8Boundary(QByteArrayView text, qsizetype length) {
    while (length > 0 && length < text.size() &&
           (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    return length;
}
} // namespace

std::optional<QStringList> readCappedTextLines(const QString& path, qsizetype maxLineBytes,
                                               const QString& cutMark, int* cutLines,
                                               QString* error) {
    QFile file;
    if (!openForReading(file, path, error))
        return std::nullopt;
    // Room for a whole line of the largest length, its CR LF and readLine's terminator.
    QByteArray buffer(maxLineBytes + 3, Qt::Uninitialized);
    QStringList lines;
    int cut = 0;
    while (!file.atEnd()) {
        const qint64 read = file.readLine(buffer.data(), buffer.size());
        if (read < 0)
            return std::nullopt;
        QByteArrayView line(buffer.constData(), read);
        if (line.endsWith('\n'))
            line.chop(1);
        else if (!file.atEnd() && !skipRestOfLine(file))
            return std::nullopt;
        if (line.endsWith('\r'))
            line.chop(1);
        // A line that filled the buffer is longer than the limit even without its CR.
        if (line.size() > maxLineBytes) {
            ++cut;
            lines << QString::fromUtf8(line.first(utf8Boundary(line, maxLineBytes))) + cutMark;
        } else {
            lines << QString::fromUtf8(line);
        }
    }
    if (file.error() != QFileDevice::NoError) {
        setError(error, file.errorString());
        return std::nullopt;
    }
    if (cutLines)
        *cutLines = cut;
    return lines;
}

std::optional<qsizetype> shortenLogFile(const QString& path, const QString& scratchPath,
                                        qsizetype maxLines, qsizetype maxLineBytes,
                                        const QString& cutMark, QString* error) {
    if (maxLines <= 0 || !QFile::exists(path))
        return std::nullopt;
    int cutLines = 0;
    const std::optional<QStringList> lines =
        readCappedTextLines(path, maxLineBytes, cutMark, &cutLines, error);
    if (!lines)
        return std::nullopt;
    // Lines cut on reading are cut in the file too: the log shrinks by size as well.
    if (lines->size() <= maxLines && cutLines == 0)
        return std::nullopt;
    const qsizetype kept = std::min(lines->size(), maxLines);
    if (!writeTextLinesAtomically(scratchPath, lines->mid(lines->size() - kept), error) ||
        !replaceFile(scratchPath, path, error)) {
        QFile::remove(scratchPath);
        return std::nullopt;
    }
    return kept;
}

std::optional<QString> readFirstLine(const QString& path) {
    const std::optional<QStringList> lines = readTextLines(path);
    if (!lines || lines->isEmpty())
        return std::nullopt;
    return lines->first();
}

bool writeTextLinesAtomically(const QString& path, const QStringList& lines, QString* error) {
    return writeBytesAtomically(path, joinedWithCrLf(lines), error);
}

bool writeBytesAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, file.errorString());
        return false;
    }
    // QSaveFile::commit() does not notice a write that fails while its buffer is
    // flushed (a full disk): it would rename the truncated file over the old one. An
    // explicit flush reports that failure first.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        setError(error, file.errorString());
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        setError(error, file.errorString());
        return false;
    }
    return true;
}

bool appendTextLine(const QString& path, const QString& line, QString* error) {
    QFile file(path);
    // Unbuffered: what did not reach the file must not be written later, when the file
    // closes, after a torn line has been cut off.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        setError(error, file.errorString());
        return false;
    }
    const qint64 sizeBefore = file.size();
    const QByteArray bytes = joinedWithCrLf({line});
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        setError(error, file.errorString());
        // A full disk takes part of the line: cut it off again, so that the next line
        // does not continue a torn one.
        file.resize(sizeBefore);
        return false;
    }
    return true;
}

bool replaceFile(const QString& source, const QString& target, QString* error) {
    if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) !=
        0) {
        setError(error, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

} // namespace stowline::core
