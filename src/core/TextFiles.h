#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QFile;

namespace stowline::core {

// Whole-file text access shared by every stored format: lines are written with CR LF
// line ends, and read with CR LF or LF. Text is UTF-8 (the locale's encoding here).

// The lines of `bytes` without their line ends (CR LF or LF); text after the last line
// end is a line too. The views point into `bytes`.
QList<QByteArrayView> splitLineBytes(QByteArrayView bytes);

// Every file the program loads is small: one larger than this is damaged or hostile,
// and reading it whole would cost memory and time out of all proportion.
inline constexpr qint64 kMaxTextFileBytes = 32 * 1024 * 1024;

// The one way a file is opened for reading: it is opened without blocking and checked
// to be a regular file before anything is read, so a FIFO or a device named where a file
// is expected can neither hold the program nor feed it without end. On failure `error`
// (when given) says why.
bool openForReading(QFile& file, const QString& path, QString* error = nullptr);

// The whole file, when it is a regular file of at most `maxBytes` bytes.
std::optional<QByteArray> readFileBytes(const QString& path, qint64 maxBytes,
                                        QString* error = nullptr);

// All lines of the file, or nothing when it cannot be read, is not a regular file or
// holds more than `maxBytes` bytes.
std::optional<QStringList> readTextLines(const QString& path, QString* error = nullptr,
                                         qint64 maxBytes = kMaxTextFileBytes);

// The last lines of the file, at most `maxLines` of them, read from at most its last
// `maxTailBytes` bytes, so that showing the end of a long log costs no more than the end.
// A line cut by that bound at the front is left out.
std::optional<QStringList> readLastTextLines(const QString& path, qsizetype maxLines,
                                             qint64 maxTailBytes, QString* error = nullptr);

// Like readTextLines, but a line longer than `maxLineBytes` is cut at a character
// boundary and `cutMark` appended; the rest of it is skipped without being held in
// memory, so a file of a few huge lines costs no more than its lines at that length.
// `cutLines` (when given) receives the number of lines cut. Nothing when the file is not
// a regular file or cannot be read.
std::optional<QStringList> readCappedTextLines(const QString& path, qsizetype maxLineBytes,
                                               const QString& cutMark, int* cutLines = nullptr,
                                               QString* error = nullptr);

// Shortens a log file to its last `maxLines` lines (0: no limit), lines longer than
// `maxLineBytes` cut as readCappedTextLines cuts them. The shortened copy is written to
// `scratchPath` and renamed over the file, so a crash at any point leaves either the old
// or the new file, never none. The number of lines kept when the file was rewritten;
// nothing when it was left as it was (missing, short enough, or on failure, then with
// `error` set).
std::optional<qsizetype> shortenLogFile(const QString& path, const QString& scratchPath,
                                        qsizetype maxLines, qsizetype maxLineBytes,
                                        const QString& cutMark, QString* error = nullptr);

// The first line of the file, or nothing when it cannot be read or is empty.
std::optional<QString> readFirstLine(const QString& path);

// Replaces the file with `lines` through a new file renamed over the old one, so a
// crash or a full disk never leaves a half-written file. On failure the old file is
// kept and `error` (when given) says why.
bool writeTextLinesAtomically(const QString& path, const QStringList& lines,
                              QString* error = nullptr);
// The same for bytes written as they are (line ends included).
bool writeBytesAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Appends one line (and CR LF), creating the file when needed.
bool appendTextLine(const QString& path, const QString& line, QString* error = nullptr);

// Moves a file onto `target`, replacing an existing target in one step.
bool replaceFile(const QString& source, const QString& target, QString* error = nullptr);

} // namespace stowline::core
