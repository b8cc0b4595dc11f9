// TfrmConfiguracoes: the settings dialog, the only writer of the configuration file. Three
// pages edit the three server connections; the upper area holds the server name and the two
// module switches.
#pragma once

#include <QPointer>
#include <array>

#include "config/groups.h"
#include "gui/key_preview.h"

class QCheckBox;
class QLineEdit;
class QTabWidget;

namespace zelvo::gui {

class TeBitBtn2;
class TfrmPrincipal;

class TfrmConfiguracoes : public Form {
    Q_OBJECT

  public:
    // The configuration file is the one of `frmPrincipal`'s program folder; closing by
    // confirm, close button or Esc disables its "Configurações" (and with it "Situação").
    // Loads the fields at once.
    explicit TfrmConfiguracoes(TfrmPrincipal& frmPrincipal, QWidget* parent = nullptr);

    // The controls of one connection's page.
    struct Pagina {
        QLineEdit* edtDataBase = nullptr;
        QLineEdit* edtUserName = nullptr;
        QLineEdit* edtSenha = nullptr;
        QLineEdit* edtOrigem = nullptr;
        QLineEdit* edtDestino = nullptr;
        // Indexed by config::Group. On page 3 only the accounting-entries box is shown and
        // used; the others are there hidden.
        std::array<QCheckBox*, config::kGroupCount> checks{};

        QCheckBox* check(config::Group group) const {
            return checks[static_cast<std::size_t>(group)];
        }
    };

    QLineEdit* edtServerName = nullptr;
    QCheckBox* CheckExp = nullptr;
    QCheckBox* CheckImp = nullptr;
    QTabWidget* pgcConexoes = nullptr;
    std::array<Pagina, 3> paginas;  // [0] is "Conexão 1"
    TeBitBtn2* btnConfirmar = nullptr;
    TeBitBtn2* btnFechar = nullptr;

  public slots:
    // Writes every field into the configuration file, tells the user, disables the settings
    // command and closes. A refused save shows the error and leaves the dialog open.
    void btnConfirmarClick();
    // Closes without saving and disables the settings command.
    void btnFecharClick();

  protected:
    void FormKeyDown(QKeyEvent* key) override;

  private:
    void buildPage(int number);
    void FormCreate();

    TfrmPrincipal& frmPrincipal_;
};

// The "Configurações" command: opens a fresh settings dialog modally through AbreFormulario.
void abreConfiguracoes(TfrmPrincipal& frmPrincipal);

}  // namespace zelvo::gui
