#pragma once

#include <QWidget>

class FuncSystemAdmin;
namespace vek {
class LoadState;
}
class PictDateTime;
class PictSanitize;
class PictUpdate;
class QStackedWidget;

// The administration page held by the main window: the date and time (stack index 0), sanitize
// (1) and firmware update (2) pages behind one soft-key panel, whose first three keys switch
// the page and whose action key follows the shown one ("Apply" or "Execute...").
class PictAdmin : public QWidget
{
    Q_OBJECT

public:
    // load: the load state the update page checks (may be null: the load reads as off).
    explicit PictAdmin(const vek::LoadState *load = nullptr, QWidget *parent = nullptr);

    QStackedWidget *m_stackedWidget;
    PictSanitize *m_pictSanitize;
    PictUpdate *m_pictUpdate;
    PictDateTime *m_pictDateTime;
    FuncSystemAdmin *m_funcSystemAdmin;

private:
    void createWidgets(const vek::LoadState *load);
    void createLayout();
    void createConnections();
};
