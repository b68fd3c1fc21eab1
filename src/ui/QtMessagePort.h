#pragma once

#include "bus/Messages.h"

class QWidget;

// Message boxes as modal QMessageBoxes over a parent window.
class QtMessagePort : public MessagePort {
public:
    explicit QtMessagePort(QWidget* parent) : parent(parent) {}
    MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                              MessageButtons buttons) override;

private:
    QWidget* parent;
};
