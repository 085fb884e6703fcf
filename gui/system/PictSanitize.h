#pragma once

#include <QWidget>

class FuncSystemAdmin;
class Ui_PictSanitize;

// The sanitize page of the administration screen: its text, and on "Execute..." a question
// (Cancel by default); OK commits the sanitize value (1203), which wipes the stored data and
// restarts the unit, then "System restarting ..." shows. A commit that fails shows its error.
class PictSanitize : public QWidget
{
    Q_OBJECT

public:
    PictSanitize(FuncSystemAdmin *funcSystemAdmin, QWidget *parent = nullptr);
    ~PictSanitize() override;

public Q_SLOTS:
    void onSanitize();

private:
    Ui_PictSanitize *ui;
};
