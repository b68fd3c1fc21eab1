/*
 * Keeps the source of adapters and the picked files in the settings, the source as a word for its
 * kind and a path. QFile's encodeName and decodeName stand between the two sides: the settings
 * hold text, the callers byte strings in the file system's encoding. Reading and saving must use
 * the same keys, and the backend table supplies both the kind words and the file keys.
 */
#include "app/SourceSettings.h"

#include <QFile>
#include <QSettings>
#include <iterator>

#include "app/CMainFrame.h"
#include "ui/AdapterSource.h"

namespace {

QSettings Settings() {
    return QSettings(QString::fromLatin1(kSettingsOrganisation),
                     QString::fromLatin1(kSettingsApplication));
}

QString FileKey(SourceKind kind) {
    const char* key = BackendOf(kind).fileSetting;
    return key != nullptr ? QString::fromLatin1(key) : QString();
}

}  // namespace

std::optional<Source> RememberedSource() {
    const QSettings settings = Settings();
    const QString key = settings.value(QStringLiteral("Source/kind")).toString();
    // Stable words in the settings file, whatever the list's order.
    for (const Backend& backend : Backends()) {
        if (key == QLatin1String(backend.settingsKey)) {
            return Source{
                backend.kind,
                QFile::encodeName(settings.value(QStringLiteral("Source/path")).toString())
                    .toStdString()};
        }
    }
    // A word that matches no backend gives no source, whatever path is stored beside it.
    return std::nullopt;
}

std::string RememberedFile(SourceKind kind) {
    const QString key = FileKey(kind);
    return key.isEmpty() ? std::string()
                         : QFile::encodeName(Settings().value(key).toString()).toStdString();
}

void RememberSource(const AdapterSource& sources) {
    // This leaves the settings untouched as a whole, picked files included.
    if (!sources.Known() || !sources.Rememberable()) {
        return;
    }
    QSettings settings = Settings();
    const Source& source = sources.CurrentSource().source;
    settings.setValue(QStringLiteral("Source/kind"),
                      QString::fromLatin1(BackendOf(source.kind).settingsKey));
    settings.setValue(QStringLiteral("Source/path"), QFile::decodeName(source.path.c_str()));
    for (const Backend& backend : Backends()) {
        const std::string path = sources.PickedFile(backend.kind);
        // An empty pick is skipped, so a file saved earlier for that backend stays.
        if (backend.fileSetting != nullptr && !path.empty()) {
            settings.setValue(FileKey(backend.kind), QFile::decodeName(path.c_str()));
        }
    }
}
