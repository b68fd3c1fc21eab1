#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <map>

class QWidget;
class TransferLogModel;

// Form 101's controls, made from its template, and where they stand as the
// client area changes: each moves and grows by its template's rule, never
// below the template's size, and labels take the room their text needs.
class FormLayout {
public:
    // Makes the controls as children of `form`, measured in `fontSource`'s
    // font, in tab order; the log view shows `model`.
    FormLayout(const QWidget* fontSource, QWidget* form, TransferLogModel* model);

    QWidget* Control(int id) const;
    QWidget* ControlNamed(const char* objectName) const;
    QSize TemplateSize() const;
    // Sizes the form to `client` (at least the template) and places every control.
    void Place(QSize client);
    // Shrinks the main window around `view` (which shows the form) to the
    // template's size; it never grows to fit.
    void FitFrame(QWidget* view) const;
    // What the template does not say: the log's column widths, the button
    // icons, the write entry's hex filter and the version text.
    void Dress();

private:
    const QWidget* fontSource;
    QWidget* form;
    std::map<int, QWidget*> controls;  // by control number
};

// "Software version: %X.%X.%X.%X" of a file version's two double words.
QString VersionText(uint32_t mostSignificant, uint32_t leastSignificant);
