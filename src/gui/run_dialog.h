// What the export and the import dialogs share: the nine group boxes, the run's label, progress
// bar and summary memo, the Confirm and Close buttons, and the observer that shows a run's
// reports in those widgets. A close asked for while a run is going on waits for the run to end.
#pragma once

#include <QStringList>
#include <array>
#include <string>

#include "config/groups.h"
#include "gui/key_preview.h"
#include "sync/run_observer.h"

class QCheckBox;
class QCloseEvent;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;

namespace zelvo::gui {

class TeBitBtn2;

class RunDialog : public Form, public sync::RunObserver {
    Q_OBJECT

  public:
    QGroupBox* grpDados = nullptr;
    QCheckBox* CheckClientes = nullptr;
    QCheckBox* CheckForneced = nullptr;
    QCheckBox* CheckContabil = nullptr;
    QCheckBox* CheckPagar = nullptr;
    QCheckBox* CheckReceber = nullptr;
    QCheckBox* CheckCobranca = nullptr;
    QCheckBox* CheckSaidas = nullptr;
    QCheckBox* CheckEntradas = nullptr;
    QCheckBox* CheckBancos = nullptr;
    QLabel* Lab = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPlainTextEdit* MemoRetorno = nullptr;
    TeBitBtn2* btnConfirmar = nullptr;
    TeBitBtn2* btnFechar = nullptr;

    // The box of a group.
    QCheckBox* check(config::Group group) const { return checks_[static_cast<std::size_t>(group)]; }
    // Panel 2's text after a run that an error stopped.
    static QString runFailedText();
    // True while a run is going on.
    bool running() const { return running_; }
    // Where the progress bar's run stands (it may pass the bar's maximum).
    int progressPosition() const override { return position_; }

  protected:
    explicit RunDialog(QWidget* parent);

    // Where the boxes go inside grpDados: three columns of three, the top-left box at
    // (left, top), each box width x height.
    struct CheckGrid {
        int left, top, columnStep, rowStep, width, height;
    };
    // Creates the nine boxes in grpDados (which must exist), checked, in tab order: the first
    // column, then the second, then the third. Returns the last one, for the tab order after.
    QWidget* createGroupChecks(const CheckGrid& grid);
    // Each box checked and enabled as its group is on.
    void setGroupChecks(const config::GroupFlags& groups);
    config::GroupFlags checkedGroups() const;

    // Creates Lab and ProgressBar (range 0 to 100, at 0) in `parent`, at the given rectangles.
    void createProgress(QWidget* parent, const QRect& label, const QRect& bar);
    // Creates the two buttons in `parent`, 90 x `height`, at the given top-left corners, next
    // in the tab order after `before`, and connects them to the handlers.
    void createButtons(QWidget* parent, QPoint confirm, QPoint close, int height, QWidget* before);
    virtual void btnConfirmarClick() = 0;
    virtual void btnFecharClick() = 0;

    // Shows the summary lines in the memo over the upper part of the window.
    void showSummary(const QStringList& lines);

    void closeEvent(QCloseEvent* event) override;

    // RunObserver: the run's reports go to the widgets. Panel 2 is each dialog's own.
    void setLabel(const std::string& text) override;
    void setProgressMaximum(int maximum) override;
    void setProgressPosition(int position) override;
    void showMessage(const std::string& text) override;
    void processEvents() override;

    bool running_ = false;
    // A close was asked for during the run; the dialog closes when the run has ended.
    bool closeAsked_ = false;

  private:
    std::array<QCheckBox*, config::kGroupCount> checks_{};
    int position_ = 0;
};

}  // namespace zelvo::gui
