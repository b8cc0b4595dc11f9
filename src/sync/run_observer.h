// How an export or import run talks to the person watching it. The dialogs, the command line
// and the tests each implement this; the runs never touch a window themselves.
//
// Texts are UTF-8 (the messages of the program carry accented letters); data values that a run
// shows are converted from the files' Windows-1252 before they get here.
#pragma once

#include <string>
#include <vector>

namespace zelvo::sync {

// Panel 2 of the main window while an export or import runs and after it has ended.
inline constexpr char kWaitingPanel[] = "Aguarde ... os dados estão sendo sincronizados!";
inline constexpr char kSyncedPanel[] = "Dados sincronizados com sucesso!";
inline constexpr char kSyncedWithRefusalsPanel[] = "Dados sincronizados com registros recusados!";

class RunObserver {
  public:
    virtual ~RunObserver() = default;

    // The dialog's status label (`Lab`).
    virtual void setLabel(const std::string& text) = 0;

    // The dialog's progress bar (`ProgressBar`). The position may run past the maximum.
    virtual void setProgressMaximum(int maximum) = 0;
    virtual void setProgressPosition(int position) = 0;
    virtual int progressPosition() const = 0;

    // Panel 2 of the main window's status bar.
    virtual void setStatusPanel(const std::string& text) = 0;

    // A message box with an OK button; returns when the user has closed it.
    virtual void showMessage(const std::string& text) = 0;

    // Lets the window repaint and handle pending input during a long run.
    virtual void processEvents() = 0;
};

// Observer that remembers what it was told; for the command line and for tests.
class RecordingObserver : public RunObserver {
  public:
    void setLabel(const std::string& text) override { label = text; }
    void setProgressMaximum(int maximum) override { progressMaximum = maximum; }
    void setProgressPosition(int position) override {
        this->position = position;
        positions.push_back(position);
    }
    int progressPosition() const override { return position; }
    void setStatusPanel(const std::string& text) override { statusPanel = text; }
    void showMessage(const std::string& text) override { messages.push_back(text); }
    void processEvents() override {}

    std::string label;
    std::string statusPanel;
    int progressMaximum = 0;
    int position = 0;
    std::vector<int> positions;
    std::vector<std::string> messages;
};

}  // namespace zelvo::sync
