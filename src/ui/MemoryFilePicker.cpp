/*
 * Asks for a file to save to or open, and pairs the path with the format that the picker's chosen
 * type stands for. Both functions hand the dialog a list of types, get the chosen one back as
 * text, and map it through FormatOf.
 */
#include "ui/MemoryFilePicker.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

namespace {

// The file picker's types; the one chosen says how the file is read or written.
const QString kMemoryFiles =
    QStringLiteral("Memory files, HEX by content (*.bin *.hex *.ihx *.ihex *.eep)");
const QString kHexFiles = QStringLiteral("Intel HEX files (*.hex *.ihx *.ihex *.eep)");
const QString kRawFiles = QStringLiteral("Raw binary files (*.bin)");
const QString kAllFiles = QStringLiteral("All files (*)");

// Compares the whole filter text, so the dialog must be given these same constants. Both "Memory
// files" and "All files" give Auto.
MemoryFormat FormatOf(const QString& type) {
    return type == kHexFiles   ? MemoryFormat::IntelHex
           : type == kRawFiles ? MemoryFormat::Raw
                               : MemoryFormat::Auto;
}

}  // namespace

std::optional<PickedMemoryFile> PickFileToSave(QWidget* parent, const QString& folder) {
    QString type;
    QString path = QFileDialog::getSaveFileName(
        parent, QStringLiteral("Read to File"), folder,
        QStringList{kRawFiles, kHexFiles, kAllFiles}.join(QStringLiteral(";;")), &type);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    // Only a bare name gets a suffix: "dump" saved as raw becomes "dump.bin", while "dump.rom"
    // stays. A typed suffix does not alter the format, which follows the type alone.
    if (QFileInfo(path).suffix().isEmpty() && type != kAllFiles) {
        path += type == kHexFiles ? QStringLiteral(".hex") : QStringLiteral(".bin");
    }
    return PickedMemoryFile{path, FormatOf(type)};
}

std::optional<PickedMemoryFile> PickFileToOpen(QWidget* parent, const QString& title,
                                               const QString& folder) {
    QString type;
    const QString path = QFileDialog::getOpenFileName(
        parent, title, folder,
        QStringList{kMemoryFiles, kHexFiles, kRawFiles, kAllFiles}.join(QStringLiteral(";;")),
        &type);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return PickedMemoryFile{path, FormatOf(type)};
}
