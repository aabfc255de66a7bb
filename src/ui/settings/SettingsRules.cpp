/*
 * Checks and conversions the settings dialog uses on OK and on the SWL-BIN tab; each takes values
 * and returns a result without changing the options it is given.
 */
#include "ui/settings/SettingsRules.h"

#include "core/Language.h"

#include <algorithm>

namespace stowline::ui {

std::optional<QString> settingsCheckFailure(const core::topt& edited) {
    // Checked first, so when both checks fail only "specsmtpdata" is returned.
    if (edited.ser && (edited.ssr.isEmpty() || edited.sfm.isEmpty() || edited.sto.isEmpty()))
        return QStringLiteral("specsmtpdata");
    if (edited.rae && (edited.rlo.isEmpty() || edited.rpa.isEmpty()))
        return QStringLiteral("specremotelogin");
    return std::nullopt;
}

int storedPresetListHeight(int typed) {
    return std::clamp(typed, kPresetListHeightMin, kPresetListHeightMax);
}

QString storedTemporaryFolder(const QString& typed) {
    QString folder = typed;
    // The size test keeps a lone separator: "/tmp/x//" becomes "/tmp/x", while "/" stays "/".
    while (folder.size() > 1 &&
           (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))))
        folder.chop(1);
    return folder;
}

bool needsRestartForLanguage(const QString& atOpening, const QString& chosen) {
    // With reloadsLanguage below, at most one is true for a changed language, and both are false
    // when it is unchanged.
    return core::isBuiltInLanguage(chosen) && chosen != atOpening;
}

bool reloadsLanguage(const QString& atOpening, const QString& chosen) {
    return !core::isBuiltInLanguage(chosen) && chosen != atOpening;
}

bool isCleanAge(int days) {
    return days > 0;
}

BinWindow binWindowFor(const core::topt& options) {
    // obt 1 needs obk and obt 2 needs obr; any other obt value gives Off.
    if (options.obt == 1 && options.obk)
        return BinWindow::Keeper;
    if (options.obt == 2 && options.obr)
        return BinWindow::Recycle;
    return BinWindow::Off;
}

} // namespace stowline::ui
