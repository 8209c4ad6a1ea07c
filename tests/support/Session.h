#pragma once

#include <QString>
#include <QStringList>

class TfrmPrincipal;

// What a user does to get working: sign in through the real login window,
// then choose a company through the main window's list.
namespace Session {

// True when the session opened.
bool signIn(const QString &login, const QString &password);

// Opens the list and clicks the company's row (the first one when the tax
// number is empty; Esc when it is not listed), then waits for the choice to
// run. False when it did not.
bool chooseCompany(TfrmPrincipal *main, const QString &cnpj = {});

// Signs JOAO / S1 in and shows the main window, exposed. Null when a step
// failed.
TfrmPrincipal *showMainForJoao();
// Signs JOAO / S1 in, shows the main window, chooses the company and sets
// the period to the year 2026: where the fault suites start. Null when a
// step failed.
TfrmPrincipal *openMainForYear2026(const QString &cnpj = {});

// The statements that give the accountant JOAO / S1 (id 1, active) the one
// company `cnpj` named `name`: what most window suites start from.
QStringList joaoWithCompany(const QString &cnpj, const QString &name);

} // namespace Session
