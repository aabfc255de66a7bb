#pragma once

#include <QStringList>

namespace stowline::testing {

// Event-log lines without their "[yyyy.mm.dd hh:nn:ss] " time stamps.
inline QStringList withoutTimeStamps(const QStringList& lines) {
    QStringList messages;
    messages.reserve(lines.size());
    for (const QString& line : lines)
        messages << line.mid(line.indexOf(QLatin1String("] ")) + 2);
    return messages;
}

// The last line of a run of `preset` that wrote `errorLines` error lines before it.
inline QString runEnd(int errorLines, const QString& preset = QStringLiteral("Docs")) {
    if (errorLines == 0)
        return preset + QStringLiteral(": Done.");
    return QStringLiteral("%1: Finished with %2 error(s). [!]").arg(preset).arg(errorLines);
}

// The same for a run whose lines before its end are `before` (all its error lines
// among them).
inline QString runEndAfter(const QStringList& before,
                           const QString& preset = QStringLiteral("Docs")) {
    return runEnd(int(before.filter(QStringLiteral("[!]")).size()), preset);
}

} // namespace stowline::testing
