// TfrmConexao: the server connection dialog. The user chooses one of the three configured
// connections and confirms; the dialog logs the data module's server connection on to that
// connection's database, records which connection is open, and makes the export and import
// commands of the main window available as the configuration's module switches allow. A refused
// log-on ends the program.
#pragma once

#include <QPointer>
#include <functional>

#include "gui/key_preview.h"

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QRadioButton;

namespace zelvo::gui {

class TeBitBtn2;
class TfrmPrincipal;

class TfrmConexao : public Form {
    Q_OBJECT

  public:
    // Works on `frmPrincipal`'s data module (flags, SQLConnection1), its program folder's
    // configuration file and its commands. Opens with no connection chosen.
    explicit TfrmConexao(TfrmPrincipal& frmPrincipal, QWidget* parent = nullptr);

    // rgConexao: "Conexão 1", "Conexão 2", "Conexão 3" in three columns.
    QGroupBox* rgConexao = nullptr;
    QLineEdit* edtOrigem = nullptr;
    QLineEdit* edtDestino = nullptr;
    TeBitBtn2* btnConfirmar = nullptr;
    TeBitBtn2* btnFechar = nullptr;

    // The chosen item: 0, 1 or 2 for connection 1, 2 or 3; -1 when none is chosen.
    int itemIndex() const;
    void setItemIndex(int index);

    // How the program is asked to end after a refused log-on: by default the application's
    // event loops are told to exit, which also ends this modal dialog. Returns the one that was
    // in place; tests put a recorder in.
    using Terminate = std::function<void()>;
    static Terminate setTerminate(Terminate terminate);

    // The two messages of the confirm.
    static const QString kSucesso;
    static const QString kFalha;
    // Said when Confirm is pressed with no connection chosen.
    static QString kEscolha();

  public slots:
    // Shows the chosen connection's origin and destination companies.
    void rgConexaoClick();
    void btnConfirmarClick();
    void btnFecharClick();

  protected:
    void FormKeyDown(QKeyEvent* key) override;

  private:
    TfrmPrincipal& frmPrincipal_;
    QButtonGroup* items_ = nullptr;
};

// The command "Conectar Servidor": a fresh dialog shown modally through AbreFormulario.
void abreConexao(TfrmPrincipal& frmPrincipal);

}  // namespace zelvo::gui
