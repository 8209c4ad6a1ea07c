#pragma once

#include <QString>

class TfrmPrincipal;

// What a user does to get working: sign in through the real login window,
// then choose a company through the main window's list.
namespace Session {

// True when the session opened.
bool signIn(const QString &login, const QString &password);

// Opens the list, picks the company by its tax number (the first one when
// empty) and closes the list, which runs the choice.
void chooseCompany(TfrmPrincipal *main, const QString &cnpj = {});

} // namespace Session
