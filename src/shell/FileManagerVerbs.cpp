/*
 * Installs and withdraws the keeper, recycle and restore verbs in three file managers.
 * `RegisterBinVerbs` writes or removes one Nautilus script per verb and a single Dolphin service
 * menu that holds every enabled verb. It then rewrites Thunar's uca.xml: this program's actions
 * are cut out and the enabled ones are inserted before the last </actions>. Each generated command
 * starts the program once per selected item, with the verb's switch and an absolute path.
 * Withdrawal is the same call with every flag off, which turns every write into a removal.
 */
#include "shell/FileManagerVerbs.h"

#include "core/TextFiles.h"
#include "shell/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace stowline::shell {

namespace {

// One verb's identifiers. `name` is both the menu label and the Nautilus script's file name,
// `thunarId` is what `mergeThunarActions` recognises as this program's action, and `dolphinAction`
// names the service-menu action group.
struct Verb {
    const char* name;   // as shown in the menus
    const char* option; // the program's switch
    const char* thunarId;
    const char* dolphinAction;
};

constexpr Verb kKeeper{"SWL-KEEPER", "/SWL-KEEPER", "stowline-swl-keeper", "SwlKeeper"};
constexpr Verb kRecycle{"SWL-RECYCLE", "/SWL-RECYCLE", "stowline-swl-recycle", "SwlRecycle"};
constexpr Verb kRestore{"Restore previous version...", "/SWL-RESTORE", "stowline-swl-restore",
                        "SwlRestore"};

// `text` as one word for /bin/sh (and for the shell-like parsing of Thunar's commands).
QString shellWord(const QString& text) {
    QString word = text;
    // A single quote closes the quoted word, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'. Inside single quotes no other character is special.
    word.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + word + QLatin1Char('\'');
}

QString xmlEscaped(const QString& text) {
    return text.toHtmlEscaped();
}

// Nautilus passes the selected items as arguments, relative to the folder it runs the
// script in when they are local.
QString nautilusScript(const QString& program, const Verb& verb) {
    // The program is shell-quoted. The switch goes in unquoted because it is one of the fixed verb
    // options.
    return QStringLiteral("#!/bin/sh\n"
                          "# Added by Stowline while it runs; removed when it ends.\n"
                          "for item do\n"
                          "    case \"$item\" in\n"
                          "    /*) ;;\n"
                          "    *) item=\"$PWD/$item\" ;;\n"
                          "    esac\n"
                          "    %1 %2 \"$item\"\n"
                          "done\n")
        .arg(shellWord(program), QLatin1String(verb.option));
}

// Needs at least one flag set: the entry's own Exec uses the first enabled verb.
QString dolphinServiceMenu(const QString& program, bool keeper, bool recycle, bool restore) {
    QList<const Verb*> verbs;
    if (keeper)
        verbs << &kKeeper;
    if (recycle)
        verbs << &kRecycle;
    if (restore)
        verbs << &kRestore;
    QString actions;
    for (const Verb* verb : verbs)
        actions += QLatin1String(verb->dolphinAction) + QLatin1Char(';');
    // Dolphin reads the MimeType and Actions keys of any entry in its service menu
    // folder; as a hidden application entry it is also a valid desktop entry.
    QString text =
        QStringLiteral("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=SWL-BIN\n"
                       "NoDisplay=true\n"
                       "Exec=%2\n"
                       "MimeType=application/octet-stream;inode/directory;\n"
                       "Actions=%1\n")
            .arg(actions, desktopExecValue(program, {QLatin1String(verbs.first()->option)},
                                           QStringLiteral("%f")));
    for (const Verb* verb : verbs) {
        // %f: one process per selected item.
        text += QStringLiteral("\n[Desktop Action %1]\nName=%2\nIcon=stowline\nExec=%3\n")
                    .arg(QLatin1String(verb->dolphinAction), QLatin1String(verb->name),
                         desktopExecValue(program, {QLatin1String(verb->option)},
                                          QStringLiteral("%f")));
    }
    return text;
}

// The program path reaches the inline script as $1 rather than being spliced into it, so its only
// quoting is `shellWord`. The whole command is XML-escaped because it becomes element text.
QString thunarAction(const QString& program, const Verb& verb) {
    // Thunar hands all selected items to one command (%F); the shell starts the program
    // once per item.
    const QString command =
        QStringLiteral("sh -c 'program=$1; shift; for item do \"$program\" %1 \"$item\"; "
                       "done' sh %2 %F")
            .arg(QLatin1String(verb.option), shellWord(program));
    return QStringLiteral("<action>\n"
                          "\t<icon>stowline</icon>\n"
                          "\t<name>%1</name>\n"
                          "\t<unique-id>%2</unique-id>\n"
                          "\t<command>%3</command>\n"
                          "\t<description>%1</description>\n"
                          "\t<patterns>*</patterns>\n"
                          "\t<startup-notify/>\n"
                          "\t<directories/>\n"
                          "\t<audio-files/>\n"
                          "\t<image-files/>\n"
                          "\t<other-files/>\n"
                          "\t<text-files/>\n"
                          "\t<video-files/>\n"
                          "</action>\n")
        .arg(QLatin1String(verb.name), QLatin1String(verb.thunarId), xmlEscaped(command));
}

// Adds "path: reason" to `errors` when the file cannot be written.
void writeOrRemove(const QString& path, const QString& text, bool executable, QStringList& errors) {
    // Empty text means the verb is off. The file is removed, and a file that was never there
    // reports no error.
    if (text.isEmpty()) {
        QFile::remove(path);
        return;
    }
    QString error;
    // Scripts and service menus go through `writeDesktopFile`, which makes them executable.
    // uca.xml is written as a plain file.
    if (executable) {
        error = writeDesktopFile(path, text);
    } else if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        error =
            QStringLiteral("cannot create the folder \"%1\"").arg(QFileInfo(path).absolutePath());
    } else {
        core::writeFileAtomically(path, text.toUtf8(), &error);
    }
    if (!error.isEmpty())
        errors << path + QLatin1String(": ") + error;
}

} // namespace

// The XDG data and config homes, from which every verb path is derived.
VerbFolders userVerbFolders() {
    return {QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)};
}

QString nautilusScriptPath(const VerbFolders& folders, bool recycle) {
    return folders.dataHome + QLatin1String("/nautilus/scripts/") +
           QLatin1String(recycle ? kRecycle.name : kKeeper.name);
}

QString nautilusRestoreScriptPath(const VerbFolders& folders) {
    return folders.dataHome + QLatin1String("/nautilus/scripts/") + QLatin1String(kRestore.name);
}

QString dolphinServiceMenuPath(const VerbFolders& folders) {
    return folders.dataHome + QLatin1String("/kio/servicemenus/stowline-swl-bin.desktop");
}

QString thunarActionsPath(const VerbFolders& folders) {
    return folders.configHome + QLatin1String("/Thunar/uca.xml");
}

QString mergeThunarActions(const QString& existing, const QString& actions) {
    QString text = existing;
    // Matches one whole <action> element that carries one of this program's unique ids, together
    // with its leading blanks and trailing newline, so no empty line is left behind. The
    // (?!</action>) guard stops a match from starting in an earlier, user-owned action and running
    // on into ours.
    static const QRegularExpression ours(
        QStringLiteral("[ \\t]*<action>(?:(?!</action>).)*<unique-id>stowline-swl-"
                       "(?:keeper|recycle|restore)</unique-id>.*?</action>[ \\t]*\\n?"),
        QRegularExpression::DotMatchesEverythingOption);
    text.remove(ours);
    // Actions are inserted before the last </actions>. Without one, a new document is built only
    // when there are actions to add; otherwise the text is returned unchanged.
    const qsizetype end = text.lastIndexOf(QLatin1String("</actions>"));
    if (end < 0) {
        if (actions.isEmpty())
            return text;
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n") + actions +
               QLatin1String("</actions>\n");
    }
    text.insert(end, actions);
    return text;
}

QStringList RegisterBinVerbs(const VerbFolders& folders, const QString& program, bool keeper,
                             bool recycle, bool restore) {
    QStringList errors;
    writeOrRemove(nautilusScriptPath(folders, false),
                  keeper ? nautilusScript(program, kKeeper) : QString(), true, errors);
    writeOrRemove(nautilusScriptPath(folders, true),
                  recycle ? nautilusScript(program, kRecycle) : QString(), true, errors);
    writeOrRemove(nautilusRestoreScriptPath(folders),
                  restore ? nautilusScript(program, kRestore) : QString(), true, errors);
    writeOrRemove(dolphinServiceMenuPath(folders),
                  keeper || recycle || restore
                      ? dolphinServiceMenu(program, keeper, recycle, restore)
                      : QString(),
                  true, errors);

    const QString ucaPath = thunarActionsPath(folders);
    QString existing;
    if (QFileInfo::exists(ucaPath)) {
        // A file that cannot be read is left as it is: rewriting it would drop the user's
        // own actions.
        const std::optional<QByteArray> bytes =
            core::readFileBytes(ucaPath, core::kMaxTextFileBytes);
        if (!bytes)
            return errors;
        existing = QString::fromUtf8(*bytes);
    }
    // No file and nothing to add: uca.xml is not created, so a user without Thunar gets no file.
    if (existing.isEmpty() && !keeper && !recycle && !restore)
        return errors;
    QString actions;
    if (keeper)
        actions += thunarAction(program, kKeeper);
    if (recycle)
        actions += thunarAction(program, kRecycle);
    if (restore)
        actions += thunarAction(program, kRestore);
    const QString merged = mergeThunarActions(existing, actions);
    // The file is rewritten only when the merge changed it.
    if (merged != existing)
        writeOrRemove(ucaPath, merged, false, errors);
    return errors;
}

} // namespace stowline::shell
