// Scripts run from the window: File > Run Script... and Tools > Replay Log...
#include <QPointer>
#include <memory>

#include "script/BusScriptHost.h"
#include "script/ScriptEngine.h"
#include "ui/CTalbusView.h"
#include "ui/ScriptPanel.h"
#include "ui/TransferLogModel.h"
#include "ui/TransferLogView.h"

namespace {

// A script's messages: listed in its panel, never a box that stops the run.
class PanelMessages : public MessagePort {
public:
    // `place` is kept by reference on purpose: the run rewrites that string before each command,
    // so a message carries the place of the command then running. The string must outlive this
    // object.
    PanelMessages(CommandRunner& runner, QPointer<ScriptPanel> panel, const std::string& place)
        : runner(runner), panel(std::move(panel)), place(place) {}
    MessageAnswer ShowMessage(const std::string& text, const std::string&, MessageIcon,
                              MessageButtons buttons) override {
        // The line is put together now, while `place` still fits; the panel is touched only in the
        // posted step, where the QPointer is null if the panel has been destroyed meanwhile.
        runner.Post([panel = panel, line = QString::fromStdString(place + text)] {
            if (panel) {
                panel->AddMessage(line);
            }
        });
        // Answered at once, without waiting for anybody. A question gets No, so whatever asks for
        // a confirmation is declined during a script.
        return AsksQuestion(buttons) ? MessageAnswer::No : MessageAnswer::Ok;
    }

private:
    CommandRunner& runner;
    QPointer<ScriptPanel> panel;
    const std::string& place;
};

// What the run leaves for its end on the window's thread.
struct ScriptRun {
    std::vector<Command> commands;
    std::string name;
    CommandOutcome total;
    bool cancelled = false;
};

}  // namespace

std::string CTalbusView::CheckScriptCommand(const Command& command) const {
    ScriptContext context;
    context.kernelBuses =
        sources.Known() && sources.CurrentSource().source.kind == SourceKind::LinuxBuses;
    // With no known source the context keeps its own default range for the probed addresses.
    if (sources.Known()) {
        const ProbedRange probed = ProbedRangeOf(sources.CurrentSource().source.kind);
        context.firstProbed = probed.first;
        context.lastProbed = probed.last;
    }
    context.addresses = AddressForm::EightBit;  // as the slave list shows them
    return CheckWindowCommand(command, context);
}

void CTalbusView::SelectLogRows(int first, int count) {
    logModel->Flush();
    reportList->SelectRows(first, count);
    reportList->setFocus();
}

bool CTalbusView::RunScript(std::vector<Command> commands, const QString& name,
                            ScriptPanel* target) {
    if (IsBusy() || !connection.IsConnected()) {
        return false;
    }
    // The panel must exist for the call to Start below; from then on it may be closed at any time,
    // so later steps test the pointer first.
    QPointer<ScriptPanel> panel(target);
    panel->Start(name);
    // Both steps of the command own this: the worker fills in the totals and the end step reads
    // them.
    auto run = std::make_shared<ScriptRun>();
    run->commands = std::move(commands);
    run->name = name.toStdString();
    const DeviceNaming naming = sources.Known() ? sources.CurrentSource().naming : DeviceNaming{};
    // Starts at the log's present end, so a check that fails before the script has read anything
    // does not point at rows from before the run.
    scriptMark = logModel->Log().RowCount();
    // The rows of a check: from the mark of its read to the log's end now.
    const auto postCheck = [this, panel](const std::string& place, const CheckResult& check) {
        // A check that passed has an empty failure text and adds nothing to the panel.
        if (check.failure.empty()) {
            return;
        }
        runner.Post([this, panel, text = QString::fromStdString(place + check.failure)] {
            if (panel) {
                const size_t end = logModel->Log().RowCount();
                // The mark can lie past the end if the log was cleared after it was set. Mark 120
                // and end 125 give 5 rows; mark 120 and end 20 give 20 - 20 = 0, where a plain
                // subtraction would wrap around.
                panel->AddFailure(text, static_cast<int>(scriptMark),
                                  static_cast<int>(end - std::min(scriptMark, end)));
            }
        });
    };
    RunCommand(
        [this, run, panel, naming, postCheck] {
            // Declared before the messages and the host, which both refer to it.
            std::string place;
            PanelMessages messages(runner, panel, place);
            // For the length of the run the bus commands report to the panel instead of the view's
            // message boxes.
            bus.SetMessagePort(messages);
            BusScriptHost host(
                {adapter, relayedForm, messages, bus,
                 [this, panel](const std::string& line) {
                     runner.Post([panel, text = QString::fromStdString(line)] {
                         if (panel) {
                             panel->AddOutput(text);
                         }
                     });
                 },
                 [this] { runner.Post([this] { scriptMark = logModel->Log().RowCount(); }); },
                 [&](const CheckResult& check) { postCheck(place, check); }, naming.firstProbed,
                 naming.lastProbed, false, ScriptContext{}});
            const auto placeOf = [&](const Command& command) {
                return command.line > 0 ? run->name + " line " + std::to_string(command.line) + ": "
                                        : std::string();
            };
            ScriptEngine engine(
                {[&](const Command& command) {
                     // Set before the dispatch, because messages and checks raised while the
                     // command runs read it.
                     place = placeOf(command);
                     relayedForm.ShowProgress(
                         {command.line > 0 ? run->name + " line " + std::to_string(command.line)
                                           : run->name});
                     return Dispatch(host, command);
                 },
                 [&](const Command& command, const CheckResult& check) {
                     // The engine names the command a check belongs to, so the place is worked out
                     // from that command and not from the one dispatched last.
                     postCheck(placeOf(command), check);
                 },
                 [this](const CommandOutcome&) { return !adapter.CancelAsked(); }, placeOf});
            engine.Run(run->commands);
            // `messages` is a local of this task, so the bus must be pointed away from it before
            // the task returns.
            bus.SetMessagePort(relayedMessages);
            run->total = engine.Total();
            run->cancelled = adapter.CancelAsked();
        },
        [this, run, panel] {
            // The script may have scanned the bus, so the map is refreshed even when the panel is
            // gone.
            UpdateMap();
            if (panel) {
                panel->Finish(run->total.checksPassed, run->total.checksFailed, run->total.messages,
                              run->cancelled);
            }
        });
    // True means only that the run was handed over; its results reach the panel later.
    return true;
}
