#pragma once

#include <QString>

// The document of the single-document program: it holds no data, has no file
// and is never modified, so closing never asks to save.
class CTalbusDoc {
public:
    bool OnNewDocument() { return true; }
    QString Title() const { return QStringLiteral("Unbenannt"); }
};
