#pragma once

#include "Settings.h"

#include <QDialog>

#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class TBusyAnimation;

// "Configuração da Conexão": the database server, its account and its CA,
// pre-filled from the settings file. Accepted once the values are saved;
// rejected by "Cancelar", Esc or closing the window.
class TfrmConexao : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmConexao(QWidget *parent = nullptr);

    QLabel *lblServidor;
    QLineEdit *edtServidor;
    QLabel *lblPorta;
    QLineEdit *edtPorta;
    QLabel *lblBanco;
    QLineEdit *edtBanco;
    QLabel *lblUsuario;
    QLineEdit *edtUsuario;
    QLabel *lblSenha;
    QLineEdit *edtSenha; // the stored password, masked; what it holds is used
    QLabel *lblCertificadoCA;
    QLineEdit *edtCertificadoCA;
    QPushButton *btnCertificadoCA;
    QPushButton *btnTestar;
    QPushButton *btnSalvar;
    QPushButton *btnCancelar;
    QFrame *Panel1;
    TBusyAnimation *RxGIFAnimator1;

    void btnCertificadoCAClick();
    void btnTestarClick();
    void btnSalvarClick();
    void btnCancelarClick();

    // True while a test or a save waits; a close asked meanwhile waits too.
    bool isWorking() const { return m_working; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The values as typed over the file's other ones; nothing, after its
    // message and with the focus on the field, when one is refused.
    std::optional<Settings> typedValues();
    void setWorking(bool working);

    Settings m_file; // what the file held when the window opened
    bool m_working = false;
    bool m_closePending = false;
};
