#include "app/SourceSettings.h"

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
            return Source{kSourceKinds[i],
                          settings.value(QStringLiteral("Source/path")).toString().toStdString()};
        }
    }
    return std::nullopt;
}

std::string RememberedFile(SourceKind kind) {
    return Settings().value(FileKey(kind)).toString().toStdString();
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
    settings.setValue(QStringLiteral("Source/path"), QString::fromStdString(source.path));
    for (const SourceKind picked : {SourceKind::QuorvexLibrary, SourceKind::BenchFile}) {
        const std::string path = sources.PickedFile(picked);
        if (!path.empty()) {
            settings.setValue(FileKey(picked), QString::fromStdString(path));
        }
    }
}
