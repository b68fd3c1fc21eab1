#pragma once

#include <string>

#include "bus/MemoryBusForm.h"
#include "bus/RelayedForm.h"

// The terminal's form as a command on the worker sees it: what the command
// reads (the texts, the slave list) is answered from a copy taken as the
// command starts and kept up to date with its own changes, which are relayed
// as ever. On a terminal nothing but the command changes the form while it
// runs, so the copy is exact, and a read of the form costs no trip to the
// serving thread and back.
class MirroredForm : public RelayedBusForm {
public:
    MirroredForm(MemoryBusForm& target, CommandRunner& runner)
        : RelayedBusForm(target, runner), target(target) {}

    // Serving thread, before a command starts and once it has ended: between
    // commands the form is read as it is.
    void Take() {
        mirror.writeText = target.writeText;
        mirror.countText = target.countText;
        mirror.slaves = target.slaves;
        mirror.slaveSelection = target.slaveSelection;
        running = true;
    }
    void Release() { running = false; }

    std::string WriteText() const override { return Read().WriteText(); }
    std::string CountText() const override { return Read().CountText(); }
    int SlaveSelection() const override { return Read().SlaveSelection(); }
    std::string SlaveText(int index) const override { return Read().SlaveText(index); }
    void ClearSlaves() override {
        mirror.ClearSlaves();
        RelayedBusForm::ClearSlaves();
    }
    void AddSlave(const std::string& text) override {
        mirror.AddSlave(text);
        RelayedBusForm::AddSlave(text);
    }
    void SelectSlave(int index) override {
        mirror.SelectSlave(index);
        RelayedBusForm::SelectSlave(index);
    }

private:
    const MemoryBusForm& Read() const { return running ? mirror : target; }

    const MemoryBusForm& target;
    bool running = false;
    MemoryBusForm mirror;  // its texts and slave list only
};
