#pragma once

#include "ButtonEdit.h"

// A folder field: a text edit with a button that opens the system's folder
// picker.
class DirectoryEdit : public ButtonEdit
{
    Q_OBJECT
public:
    explicit DirectoryEdit(QWidget *parent = nullptr);

    void chooseFolder();
};
