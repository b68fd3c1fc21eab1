/*
 * Shows a message as a modal box and turns the button pressed into a MessageAnswer. The call
 * blocks in the box's own event loop until the user answers.
 */
#include "ui/QtMessagePort.h"

#include <QMessageBox>
#include <QPushButton>

MessageAnswer QtMessagePort::ShowMessage(const std::string& text, const std::string& caption,
                                         MessageIcon icon, MessageButtons buttons) {
    const QMessageBox::Icon boxIcon = icon == MessageIcon::Error         ? QMessageBox::Critical
                                      : icon == MessageIcon::Information ? QMessageBox::Information
                                      : icon == MessageIcon::Warning     ? QMessageBox::Warning
                                                                         : QMessageBox::NoIcon;
    // The box belongs to the top-level window around the parent widget; with no parent it stands
    // alone.
    QMessageBox box(boxIcon, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::NoButton, parent != nullptr ? parent->window() : nullptr);
    box.setObjectName(QStringLiteral("messageBox"));
    switch (buttons) {
        case MessageButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case MessageButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        // This case runs the box itself and returns, because exec() gives no standard code for a
        // button added by text and role. The clicked button is compared instead, and Escape counts
        // as Cancel, so it answers No.
        case MessageButtons::WriteCancel: {
            // Named for what it does, and never the default.
            QPushButton* write = box.addButton(QStringLiteral("&Write"), QMessageBox::AcceptRole);
            write->setObjectName(QStringLiteral("writeButton"));
            QPushButton* cancel = box.addButton(QMessageBox::Cancel);
            box.setDefaultButton(cancel);
            box.setEscapeButton(cancel);
            box.exec();
            return box.clickedButton() == write ? MessageAnswer::Yes : MessageAnswer::No;
        }
    }
    const int answer = box.exec();
    if (buttons == MessageButtons::Ok) {
        return MessageAnswer::Ok;
    }
    // Whatever is not a plain Yes counts as No.
    return answer == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}
