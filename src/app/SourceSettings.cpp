#include "app/SourceSettings.h"

#include <QFile>
#include <QSettings>
#include <iterator>

#include "app/CMainFrame.h"
#include "ui/AdapterSource.h"

namespace {

// Stable words in the settings file, whatever the list's order.
const char* const kKindKeys[] = {"quorvex", "i2c-dev", "sim", "bench"};
static_assert(std::size(kKindKeys) == std::size(kSourceKinds));

QSettings Settings() {
    return QSettings(QString::fromLatin1(kSettingsOrganisation),
                     QString::fromLatin1(kSettingsApplication));
}

QString FileKey(SourceKind kind) {
    return kind == SourceKind::BenchFile ? QStringLiteral("Source/benchFile")
                                         : QStringLiteral("Source/libraryFile");
}

}  // namespace

std::optional<Source> RememberedSource() {
    const QSettings settings = Settings();
    const QString key = settings.value(QStringLiteral("Source/kind")).toString();
    for (size_t i = 0; i < std::size(kKindKeys); ++i) {
        if (key == QLatin1String(kKindKeys[i])) {
            return Source{
                kSourceKinds[i],
                QFile::encodeName(settings.value(QStringLiteral("Source/path")).toString())
                    .toStdString()};
        }
    }
    return std::nullopt;
}

std::string RememberedFile(SourceKind kind) {
    return QFile::encodeName(Settings().value(FileKey(kind)).toString()).toStdString();
}

void RememberSource(const AdapterSource& sources) {
    if (!sources.Known() || !sources.Rememberable()) {
        return;
    }
    QSettings settings = Settings();
    const Source& source = sources.CurrentSource().source;
    const auto* kind = std::find(std::begin(kSourceKinds), std::end(kSourceKinds), source.kind);
    settings.setValue(QStringLiteral("Source/kind"),
                      QString::fromLatin1(kKindKeys[kind - std::begin(kSourceKinds)]));
    settings.setValue(QStringLiteral("Source/path"), QFile::decodeName(source.path.c_str()));
    for (const SourceKind picked : {SourceKind::QuorvexLibrary, SourceKind::BenchFile}) {
        const std::string path = sources.PickedFile(picked);
        if (!path.empty()) {
            settings.setValue(FileKey(picked), QFile::decodeName(path.c_str()));
        }
    }
}
