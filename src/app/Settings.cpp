/*
 * Carries settings from the old organisation name over to the current one and deletes the old file
 * only once the copy is written.
 */
#include "app/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

void MoveOldSettings() {
    QSettings old(QString::fromLatin1(kOldSettingsOrganisation),
                  QString::fromLatin1(kSettingsApplication));
    QSettings now(QString::fromLatin1(kSettingsOrganisation),
                  QString::fromLatin1(kSettingsApplication));
    const QStringList keys = old.allKeys();
    if (keys.isEmpty() || !now.allKeys().isEmpty()) {
        return;
    }
    for (const QString& key : keys) {
        now.setValue(key, old.value(key));
    }
    // Writes may be held back until sync, so only the status after it tells whether the copy was
    // kept.
    now.sync();
    if (now.status() != QSettings::NoError) {
        return;  // the old file stays until they are kept
    }
    const QString oldFile = old.fileName();
    old.clear();
    old.sync();
    QFile::remove(oldFile);
    QDir().rmdir(QFileInfo(oldFile).absolutePath());  // only when empty
}
