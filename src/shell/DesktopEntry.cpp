/*
 * Builds the text of desktop entry files and writes them. `desktopExecValue` turns a program and
 * its arguments into an Exec value: each word is double-quoted only when it holds a special
 * character, percent signs are doubled, the caller's field codes are appended, and the whole line
 * is escaped as a desktop-entry string. `writeDesktopFile` creates the target folder and writes
 * the file atomically as executable.
 */
#include "shell/DesktopEntry.h"

#include "core/TextFiles.h"

#include <QDir>
#include <QFileInfo>

namespace stowline::shell {

namespace {

// Characters that force an argument into double quotes.
bool needsQuotes(const QString& argument) {
    // An empty argument has to be quoted, or it would vanish from the command line instead of
    // arriving as an empty word.
    if (argument.isEmpty())
        return true;
    for (const QChar c : argument) {
        if (c.isSpace() || QStringView(u"\"'\\><~|&;$*?#()`=").contains(c))
            return true;
    }
    return false;
}

// Only the four characters that stay special inside double quotes get a backslash. Example: a b"c
// becomes "a b\"c".
QString quotedArgument(const QString& argument) {
    if (!needsQuotes(argument))
        return argument;
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

} // namespace

// Escapes string values: a backslash becomes two, and newline, carriage return and tab become \n,
// \r and \t.
QString desktopEntryString(const QString& value) {
    QString escaped;
    escaped.reserve(value.size());
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            escaped += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            escaped += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            escaped += QLatin1String("\\r");
        else if (c == QLatin1Char('\t'))
            escaped += QLatin1String("\\t");
        else
            escaped += c;
    }
    return escaped;
}

QString desktopExecValue(const QString& program, const QStringList& arguments,
                         const QString& fieldCodes) {
    QStringList parts{quotedArgument(program)};
    for (const QString& argument : arguments)
        parts << quotedArgument(argument);
    QString line = parts.join(QLatin1Char(' '));
    // Percent signs in the program or an argument are doubled before the field codes are appended,
    // so %f stays a field code and a literal % does not. The final string escaping then doubles
    // the quoting backslashes too: an argument a"b ends up as "a\\"b" in the file.
    line.replace(QLatin1Char('%'), QLatin1String("%%"));
    if (!fieldCodes.isEmpty())
        line += QLatin1Char(' ') + fieldCodes;
    return desktopEntryString(line);
}

// Returns an empty string on success, else the reason. When the writer reports no reason of its
// own, a generic one is used.
QString writeDesktopFile(const QString& path, const QString& text) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QStringLiteral("cannot create the folder \"%1\"")
            .arg(QFileInfo(path).absolutePath());
    QString error;
    if (!core::writeFileAtomically(path, text.toUtf8(), &error, core::FileMode::Executable))
        return error.isEmpty() ? QStringLiteral("cannot write \"%1\"").arg(path) : error;
    return QString();
}

} // namespace stowline::shell
