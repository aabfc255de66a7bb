/*
 * Resolves language names to files in the program folder and applies them: the message table gets
 * a file's STRINGS texts, windows get its FORMS captions, and the settings dialog gets its INFO
 * lines and its list of choices. Every reader goes through readLanguage. ChooseLanguage runs the
 * steps in a fixed order: store and save the name, recaption the windows, load the messages, then
 * log.
 */
#include "core/Language.h"

#include "core/MessageTable.h"
#include "core/Options.h"

#include <QDir>
#include <QFileInfo>

namespace stowline::core {

namespace {
// Lines of LanguageInformation are joined with carriage returns only, not CR LF.
const QChar kLineBreak = QLatin1Char('\r');

// Gives nothing only for the built-in name. A name rejected by languageFilePath reads as an empty
// file, so every section is empty and `error` stays untouched.
std::optional<LanguageFile> readLanguage(const QString& programFolder, const QString& name,
                                         QString* error = nullptr) {
    if (isBuiltInLanguage(name))
        return std::nullopt;
    const QString path = languageFilePath(programFolder, name);
    return path.isEmpty() ? LanguageFile() : LanguageFile::read(path, error);
}
} // namespace

bool isBuiltInLanguage(const QString& name) {
    return name == QLatin1String(kBuiltInLanguage);
}

// For example, folder "/opt/swl" and "de.lng" give "/opt/swl/de.lng", while "../de.lng" or
// "sub\de.lng" give an empty path.
QString languageFilePath(const QString& programFolder, const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return {};
    return programFolder + QLatin1Char('/') + name;
}

void LoadMessages(MessageTable& messages, const QString& programFolder, const QString& name,
                  const std::function<void(const QString& message)>& writeLog) {
    QString reason;
    const std::optional<LanguageFile> file = readLanguage(programFolder, name, &reason);
    if (!reason.isEmpty() && writeLog)
        writeLog(fileReadError(messages, languageFilePath(programFolder, name), reason));
    if (!file)
        return;
    const LanguageSection& strings = file->section(u"STRINGS");
    // Walks the table's keys rather than the file's, so keys the table lacks are skipped and
    // replace never fails. Keys the file lacks keep whatever text they had, including one from a
    // language loaded earlier.
    for (const QString& key : MessageTable::keys())
        if (const std::optional<QString> text = strings.value(key))
            messages.replace(key, *text);
}

std::optional<LanguageSection> FormCaptions(const QString& programFolder, const QString& name) {
    const std::optional<LanguageFile> file = readLanguage(programFolder, name);
    if (!file)
        return std::nullopt;
    return file->section(u"FORMS");
}

LanguageInfo readLanguageInfo(const LanguageFile& file) {
    const LanguageSection& info = file.section(u"INFO");
    return {
        info.value(u"language", QStringLiteral("Unknown Language")),
        info.value(u"developer", QStringLiteral("Unknown Developer")),
        info.value(u"contacts", QStringLiteral("Unknown E-mail")),
        info.value(u"updated", QStringLiteral("Unknown update date")),
        info.value(u"compatibility", QStringLiteral("Unknown SWL version")),
    };
}

QString LanguageInformation(const MessageTable& messages, const QString& programFolder,
                            const QString& name) {
    const std::optional<LanguageFile> file = readLanguage(programFolder, name);
    // The built-in credit is a fixed English text, not one from the message table.
    if (!file)
        return kLineBreak + QStringLiteral("English (default): the texts built into Stowline.") +
               kLineBreak;
    const LanguageInfo info = readLanguageInfo(*file);
    return kLineBreak + messages.text(u"lngname") + info.language + kLineBreak +
           messages.text(u"lngdev") + info.developer + kLineBreak + messages.text(u"lngemail") +
           info.contacts + kLineBreak + messages.text(u"lngdate") + info.updated + kLineBreak +
           messages.text(u"lngswl") + info.compatibility + kLineBreak + kLineBreak +
           messages.text(u"lngreportmisprints") + kLineBreak;
}

QStringList availableLanguages(const QString& programFolder) {
    return QStringList{QString::fromLatin1(kBuiltInLanguage)} +
           QDir(programFolder).entryList({QStringLiteral("*.lng")}, QDir::Files, QDir::Unsorted);
}

// Calls writeLog on both paths, and saveOptions and changeWindowCaptions on success, so each hook
// must be set; an empty std::function throws when called.
bool ChooseLanguage(const QString& name, topt& options, MessageTable& messages,
                    const QString& programFolder, const LanguageChoiceHooks& hooks) {
    const bool builtIn = isBuiltInLanguage(name);
    const QString path = languageFilePath(programFolder, name);
    // A folder named like a language file fails QFileInfo::isFile and is refused like a missing
    // file.
    if (!builtIn && (path.isEmpty() || !QFileInfo(path).isFile())) {
        hooks.writeLog(errorMessage(formatMessage(messages.text(u"langdoesntexist"), {name})));
        return false;
    }
    options.lng = name;
    hooks.saveOptions(options);
    hooks.changeWindowCaptions(name);
    // For the built-in name LoadMessages changes nothing, so texts of a previously loaded language
    // stay until a restart. The log line below is then fixed English rather than a table text.
    LoadMessages(messages, programFolder, name, hooks.writeLog);
    hooks.writeLog(
        builtIn
            ? QStringLiteral("Default English language was set. Please restart to apply changes.")
            : messages.text(u"langwassetto") + name + QLatin1Char('.'));
    return true;
}

} // namespace stowline::core
